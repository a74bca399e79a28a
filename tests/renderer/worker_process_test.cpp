// Handles that draw in a render worker process: the frames are the ones the
// calling process would draw, through every change that makes the frame
// drawn ahead useless; a worker that dies fails one call and is replaced; a
// worker holds none of the host's files; the environment picks the mode.
#include <gtest/gtest.h>

#include <dirent.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "png_io.h"
#include "renderer_fixture.h"

extern char** environ;

namespace qx3d_test {
namespace {

std::set<int> OpenFds(int pid) {
    std::set<int> fds;
    DIR* dir = opendir(("/proc/" + std::to_string(pid) + "/fd").c_str());
    if (dir == nullptr) return fds;
    while (dirent* entry = readdir(dir)) {
        if (entry->d_name[0] != '.') fds.insert(std::atoi(entry->d_name));
    }
    closedir(dir);
    return fds;
}

class WorkerProcessTest : public RendererTest {
protected:
    // A handle of the sample in the given mode, with the hat.
    void* SampleHandle(const char* mode) {
        ScopedVariable scope("QX3D_RENDER_PROCESS", mode);
        void* handle = nullptr;
        EXPECT_EQ(Create(SampleParam(), &handle), 0) << LogCapture::Joined();
        if (handle != nullptr) {
            EXPECT_EQ(qx_avatar3d_load_asset(handle, (SamplesDir() + "/pendants/hat").c_str(), "params.json"), 0);
        }
        return handle;
    }
};

TEST_F(WorkerProcessTest, DrawsTheFramesTheCallingProcessDraws) {
    void* worker = SampleHandle("worker");
    void* in_process = SampleHandle("inline");
    ASSERT_NE(worker, nullptr);
    ASSERT_NE(in_process, nullptr);
    ASSERT_GT(NewestWorkerPid(), 0) << LogCapture::Joined();
    // Each step either loads pendants or draws a frame of a shape, in place
    // or into another buffer: every change between two frames throws away
    // the frame the worker drew ahead.
    struct Step {
        const char* pendants;  // non-null: load these pendants instead of drawing
        int width, height, channels;
        bool in_place;
    };
    const Step steps[] = {
        {nullptr, 160, 120, 3, true},  {nullptr, 160, 120, 3, true}, {nullptr, 160, 120, 3, false},
        {nullptr, 96, 72, 4, true},    {nullptr, 96, 72, 4, true},   {nullptr, 160, 120, 4, true},
        {nullptr, 321, 181, 3, true},  {"glasses", 0, 0, 0, true},   {nullptr, 321, 181, 3, true},
        {nullptr, 321, 181, 3, false}, {"", 0, 0, 0, true},          {nullptr, 64, 48, 4, true},
        {nullptr, 64, 48, 4, true},
    };
    int index = 0;
    for (const Step& step : steps) {
        SCOPED_TRACE("step " + std::to_string(index++));
        if (step.pendants != nullptr) {
            const std::string dir = *step.pendants ? SamplesDir() + "/pendants/" + step.pendants : "";
            ASSERT_EQ(qx_avatar3d_load_asset(worker, dir.c_str(), "params.json"), 0) << LogCapture::Joined();
            ASSERT_EQ(qx_avatar3d_load_asset(in_process, dir.c_str(), "params.json"), 0);
            continue;
        }
        std::vector<uint8_t> got = Background(step.width, step.height, step.channels);
        std::vector<uint8_t> want = got;
        const std::vector<uint8_t> input = got;
        if (step.in_place) {
            ASSERT_EQ(Render(worker, &got, step.width, step.height, step.channels), 0) << LogCapture::Joined();
            ASSERT_EQ(Render(in_process, &want, step.width, step.height, step.channels), 0);
        } else {
            std::fill(got.begin(), got.end(), 7);
            std::fill(want.begin(), want.end(), 7);
            ASSERT_EQ(
                qx_avatar3d_render(worker, input.data(), got.data(), kFormat, step.height, step.width, step.channels),
                0);
            ASSERT_EQ(qx_avatar3d_render(in_process, input.data(), want.data(), kFormat, step.height, step.width,
                                         step.channels),
                      0);
        }
        EXPECT_TRUE(got == want);
        EXPECT_FALSE(got == input);  // the avatar is there
    }
}

TEST_F(WorkerProcessTest, ALostWorkerFailsOneCallAndIsReplacedWithItsPendants) {
    // Killed while it draws the next frame ahead, and while it waits with
    // nothing asked of it (the next call then writes into a closed socket).
    for (const bool after_pendant_load : {false, true}) {
        SCOPED_TRACE(after_pendant_load ? "killed after a pendant load" : "killed after a frame");
        LogCapture::Clear();
        void* worker = SampleHandle("worker");
        void* in_process = SampleHandle("inline");
        ASSERT_NE(worker, nullptr);
        const int pid = NewestWorkerPid();
        ASSERT_GT(pid, 0);
        std::vector<uint8_t> frame;
        for (int i = 0; i < 2; ++i) {
            frame = Rendered(worker, 120, 90, 4);
            Rendered(in_process, 120, 90, 4);
        }
        if (after_pendant_load) {
            ASSERT_EQ(qx_avatar3d_load_asset(worker, (SamplesDir() + "/pendants/hat").c_str(), "params.json"), 0);
        }
        ASSERT_EQ(kill(pid, SIGKILL), 0);

        // A frame the worker finished ahead before it died is still shown;
        // the call after that finds the worker gone.
        std::vector<uint8_t> untouched = Background(120, 90, 4);
        int32_t code = Render(worker, &untouched, 120, 90, 4);
        if (code == 0 && !after_pendant_load) {
            EXPECT_TRUE(untouched == Rendered(in_process, 120, 90, 4));
            untouched = Background(120, 90, 4);
            code = Render(worker, &untouched, 120, 90, 4);
        }
        EXPECT_EQ(code, 11);
        EXPECT_TRUE(untouched == Background(120, 90, 4));
        EXPECT_TRUE(LogCapture::Contains("QX3DAvatar|ERROR|render|error 11 internal: the render worker (pid " +
                                         std::to_string(pid) +
                                         ") was killed by signal 9; a new one starts with the next call"))
            << LogCapture::Joined();
        EXPECT_NE(kill(pid, 0), 0);  // reaped, not left a zombie

        // The next call starts a new worker with the hat, at the frame the
        // handle had reached.
        const std::vector<uint8_t> again = Rendered(worker, 120, 90, 4);
        const int new_pid = NewestWorkerPid();
        EXPECT_NE(new_pid, pid);
        EXPECT_TRUE(LogCapture::Contains("QX3DAvatar|WARN|render|render worker " + std::to_string(new_pid) +
                                         " started in place of the lost one"))
            << LogCapture::Joined();
        EXPECT_TRUE(again == Rendered(in_process, 120, 90, 4));
        EXPECT_EQ(qx_avatar3d_destroy_handle(worker), 0);
        EXPECT_EQ(qx_avatar3d_destroy_handle(in_process), 0);
        handles_.clear();
        EXPECT_NE(kill(new_pid, 0), 0);  // destroying the handle ends its worker
    }
}

// The host loads pendants once per handle (right after creating it): a
// worker that died while it waited, before the load, must not take the
// pendants with it. The load starts a new worker and succeeds, and the frames
// after it wear them.
TEST_F(WorkerProcessTest, PendantsLoadedIntoAWorkerThatDiedWhileItWaitedAreWorn) {
    LogCapture::Clear();
    void* worker = SampleHandle("worker");
    void* in_process = SampleHandle("inline");
    ASSERT_NE(worker, nullptr);
    ASSERT_NE(in_process, nullptr);
    const int pid = NewestWorkerPid();
    ASSERT_GT(pid, 0);
    ASSERT_EQ(kill(pid, SIGKILL), 0);
    const std::string glasses = SamplesDir() + "/pendants/glasses";
    EXPECT_EQ(qx_avatar3d_load_asset(worker, glasses.c_str(), "params.json"), 0) << LogCapture::Joined();
    ASSERT_EQ(qx_avatar3d_load_asset(in_process, glasses.c_str(), "params.json"), 0);
    EXPECT_NE(NewestWorkerPid(), pid);
    EXPECT_TRUE(Rendered(worker, 120, 90, 4) == Rendered(in_process, 120, 90, 4));
    EXPECT_FALSE(LogCapture::Contains("QX3DAvatar|ERROR")) << LogCapture::Joined();
}

TEST_F(WorkerProcessTest, AWorkerHoldsNoneOfTheHostsFiles) {
    int leaked[2];
    ASSERT_EQ(pipe(leaked), 0);  // without close-on-exec, as careless hosts open files
    // The host's standard output is a pipe of its frames while the handle
    // (and so its worker) is created.
    fflush(stdout);
    const int saved_stdout = dup(1);
    ASSERT_EQ(dup2(leaked[1], 1), 1);
    void* worker = SampleHandle("worker");
    dup2(saved_stdout, 1);
    close(saved_stdout);
    ASSERT_NE(worker, nullptr);
    const int pid = NewestWorkerPid();
    Rendered(worker, 64, 48, 3);
    EXPECT_EQ(OpenFds(pid), (std::set<int>{0, 1, 2, 3, 4}));
    // Nothing of the host's standard input or output, which may carry its
    // frames: input from /dev/null, output where the errors go.
    const auto target = [pid](int fd) {
        return std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/fd/" + std::to_string(fd)).string();
    };
    EXPECT_EQ(target(0), "/dev/null");
    EXPECT_EQ(target(1), target(2));
    EXPECT_NE(target(1), std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(leaked[1])).string());
    close(leaked[0]);
    close(leaked[1]);
}

#if defined(QX3D_TEST_SIGNALLED_HOST_PROGRAM)
// Whether the process has ended (gone, or a zombie nobody reaps yet).
bool ProcessEnded(int pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const size_t paren = text.rfind(')');
    return paren == std::string::npos || text.compare(paren, 4, ") Z ") == 0;
}

// A terminal sends Ctrl-C to its whole foreground process group. A host that
// lets it pass (to finish its frame first) must still have its worker, and a
// worker must still end when its host is killed.
TEST_F(WorkerProcessTest, CtrlCToTheHostsProcessGroupLeavesItsWorkerDrawing) {
    int to_host[2], from_host[2];
    ASSERT_EQ(pipe(to_host), 0);
    ASSERT_EQ(pipe(from_host), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, to_host[0], 0);
    posix_spawn_file_actions_adddup2(&actions, from_host[1], 1);
    for (int fd : {to_host[0], to_host[1], from_host[0], from_host[1]}) posix_spawn_file_actions_addclose(&actions, fd);
    // A session of its own: the signal to its group reaches nothing of ours.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
    char* argv[] = {const_cast<char*>(QX3D_TEST_SIGNALLED_HOST_PROGRAM), nullptr};
    pid_t host = -1;
    const int spawned = posix_spawn(&host, argv[0], &actions, &attributes, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    close(to_host[0]);
    close(from_host[1]);
    ASSERT_EQ(spawned, 0);
    FILE* said = fdopen(from_host[0], "r");
    const auto next_line = [said]() {
        char line[256] = {0};
        if (std::fgets(line, sizeof(line), said) == nullptr) return std::string("(no answer)");
        std::string text = line;
        if (!text.empty() && text.back() == '\n') text.pop_back();
        return text;
    };

    const std::string ready = next_line();
    int worker = 0;
    if (ready == "no-egl") {
        close(to_host[1]);
        std::fclose(said);
        waitpid(host, nullptr, 0);
        GTEST_SKIP() << "no usable EGL display here";
    }
    EXPECT_EQ(std::sscanf(ready.c_str(), "ready %d", &worker), 1) << ready;
    if (worker > 0) {
        ASSERT_EQ(killpg(host, SIGINT), 0);
        EXPECT_EQ(next_line(), "drew");
    }
    kill(host, SIGKILL);
    int status = 0;
    waitpid(host, &status, 0);
    close(to_host[1]);
    std::fclose(said);
    ASSERT_GT(worker, 0);
    // Its socket has closed; it leaves (a generous bound, not a timing check).
    for (int wait_ms = 0; !ProcessEnded(worker) && wait_ms < 60000; wait_ms += 10) usleep(10000);
    EXPECT_TRUE(ProcessEnded(worker)) << "render worker " << worker << " outlived its host";
}
#endif

TEST_F(WorkerProcessTest, TheEnvironmentChoosesWhereAHandleDraws) {
    struct Case {
        const char* mode;
        bool worker;
        bool warning;
    };
    const Case cases[] = {
        {nullptr, true, false}, {"worker", true, false}, {"inline", false, false}, {"in-process", true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode != nullptr ? c.mode : "(unset)");
        LogCapture::Clear();
        SampleHandle(c.mode);
        EXPECT_EQ(NewestWorkerPid() > 0, c.worker) << LogCapture::Joined();
        EXPECT_EQ(LogCapture::Contains("QX3DAvatar|WARN|create_handle|QX3D_RENDER_PROCESS is neither 'worker' nor "
                                       "'inline'; a worker draws"),
                  c.warning);
    }
    // The naive full-frame path is a reference drawn in process.
    LogCapture::Clear();
    ScopedVariable scope("QX3D_RENDER_PROCESS", "worker");
    void* handle = nullptr;
    ASSERT_EQ(Create(SampleParam(kFullFramePath), &handle), 0);
    EXPECT_EQ(NewestWorkerPid(), 0);
}

#if defined(QX3D_TEST_SNAPSHOT_PROGRAM)
// Without the worker program beside the library, handles draw in process
// and say so; the frame is the same.
TEST_F(WorkerProcessTest, WithoutTheWorkerProgramHandlesDrawInProcess) {
    namespace fs = std::filesystem;
    const std::string lonely = ScratchDir();
    ScopedVariable scope("QX3D_RENDER_PROCESS", nullptr);  // the programs run in the default mode
    const fs::path library =
        fs::path(QX3D_TEST_SNAPSHOT_PROGRAM).parent_path().parent_path() / "lib" / "libQX3DAvatar.so";
    fs::copy_file(library, fs::path(lonely) / "libQX3DAvatar.so");
    const auto snapshot = [&](const std::string& library_dir, const std::string& png, const std::string& log) {
        const std::string command = "LD_LIBRARY_PATH='" + library_dir + "' '" QX3D_TEST_SNAPSHOT_PROGRAM "' '" + png +
                                    "' 96 72 4 '" + SamplesDir() + "/pendants/hat' 2>'" + log + "'";
        return std::system(command.c_str());
    };
    ASSERT_EQ(snapshot(lonely, lonely + "/alone.png", lonely + "/alone.log"), 0);
    ASSERT_EQ(snapshot(library.parent_path().string(), lonely + "/beside.png", lonely + "/beside.log"), 0);
    const auto text = [](const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    };
    EXPECT_NE(text(lonely + "/alone.log")
                  .find("QX3DAvatar|INFO|create_handle|no render worker beside the library; drawing in this process"),
              std::string::npos)
        << text(lonely + "/alone.log");
    EXPECT_NE(text(lonely + "/beside.log").find("drawing in render worker"), std::string::npos);
    EXPECT_EQ(text(lonely + "/alone.png"), text(lonely + "/beside.png"));
}
#endif

}  // namespace
}  // namespace qx3d_test
