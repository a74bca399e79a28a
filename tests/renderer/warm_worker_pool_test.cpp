// The pool of warm render workers, as a host sees it: a handle that takes
// a waiting worker draws exactly what a handle with a new worker draws; an
// idle worker that dies is reaped and replaced by the next create; no
// worker outlives its host, however the host ends.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "renderer_fixture.h"

extern char** environ;

namespace qx3d_test {
namespace {

std::string ProcText(int pid, const char* file) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/" + file);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The state letter of a process ('Z' for a zombie), 0 when it is gone.
char ProcessState(int pid) {
    const std::string stat = ProcText(pid, "stat");
    const size_t paren = stat.rfind(')');
    return paren == std::string::npos || paren + 2 >= stat.size() ? 0 : stat[paren + 2];
}

// Whether a killed process has ended all its threads (its leader shows as a
// zombie while the others are still going): only then may its parent reap it.
bool Dead(int pid) {
    if (ProcessState(pid) != 'Z') return false;
    std::error_code error;
    const auto tasks = std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", error);
    return !error && std::distance(tasks, std::filesystem::directory_iterator()) == 1;
}

// This process's children that run the render worker program.
std::set<int> WorkerChildren() {
    std::set<int> found;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream children(task.path() / "children");
        for (int pid; children >> pid;) {
            std::error_code error;
            const auto exe = std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", error);
            if (!error && exe.filename() == "qx3d_render_worker" && ProcessState(pid) != 'Z') found.insert(pid);
        }
    }
    return found;
}

bool Contains(const std::set<int>& set, int value) { return set.count(value) != 0; }

// Waits (a generous bound, not a timing check) until `done` holds.
template <typename Done>
bool Eventually(Done done) {
    for (int waited_ms = 0; waited_ms < 60000; waited_ms += 10) {
        if (done()) return true;
        usleep(10000);
    }
    return done();
}

class WarmWorkerPoolTest : public RendererTest {
protected:
    // A handle of the sample with the hat, drawing in a worker; 0 for the
    // pid when it could not be made.
    void* WorkerHandle(int* pid) {
        ScopedVariable mode("QX3D_RENDER_PROCESS", "worker");
        void* handle = nullptr;
        *pid = 0;
        const int32_t code = Create(SampleParam(), &handle);
        EXPECT_EQ(code, 0) << LogCapture::Joined();
        if (code != 0) return nullptr;
        EXPECT_EQ(qx_avatar3d_load_asset(handle, (SamplesDir() + "/pendants/hat").c_str(), "params.json"), 0);
        *pid = NewestWorkerPid();
        return handle;
    }
    ScopedVariable pool_size_{"QX3D_WARM_WORKERS", "2"};
};

TEST_F(WarmWorkerPoolTest, AHandleFromThePoolDrawsWhatANewWorkerDraws) {
    int first = 0;
    ASSERT_NE(WorkerHandle(&first), nullptr);
    std::set<int> idle = WorkerChildren();
    idle.erase(first);
    ASSERT_EQ(idle.size(), 2u) << "the pool fills after the first handle";

    int pooled = 0;
    void* from_pool = WorkerHandle(&pooled);
    ASSERT_NE(from_pool, nullptr);
    EXPECT_TRUE(Contains(idle, pooled)) << "worker " << pooled << " was not waiting in the pool";

    // With the pool emptied, the next handle starts a worker of its own.
    std::set<int> killed = WorkerChildren();
    killed.erase(first);
    killed.erase(pooled);
    for (int pid : killed) kill(pid, SIGKILL);
    ASSERT_TRUE(Eventually([&] { return std::all_of(killed.begin(), killed.end(), Dead); }));
    const std::set<int> before = WorkerChildren();
    int fresh = 0;
    void* new_worker = WorkerHandle(&fresh);
    ASSERT_NE(new_worker, nullptr);
    EXPECT_FALSE(Contains(before, fresh));
    void* in_process = nullptr;
    {
        ScopedVariable mode("QX3D_RENDER_PROCESS", "inline");
        ASSERT_EQ(Create(SampleParam(), &in_process), 0);
        ASSERT_EQ(qx_avatar3d_load_asset(in_process, (SamplesDir() + "/pendants/hat").c_str(), "params.json"), 0);
    }

    // Frames of several shapes, with a pendant change between them.
    struct Step {
        int width, height, channels;
        const char* pendants;  // non-null: load these before drawing
    };
    const Step steps[] = {{160, 120, 3, nullptr}, {160, 120, 3, nullptr}, {96, 72, 4, nullptr},
                          {96, 72, 4, "glasses"}, {321, 181, 3, nullptr}, {321, 181, 3, nullptr}};
    int index = 0;
    for (const Step& step : steps) {
        SCOPED_TRACE("step " + std::to_string(index++));
        if (step.pendants != nullptr) {
            const std::string dir = SamplesDir() + "/pendants/" + step.pendants;
            for (void* handle : {from_pool, new_worker, in_process}) {
                ASSERT_EQ(qx_avatar3d_load_asset(handle, dir.c_str(), "params.json"), 0) << LogCapture::Joined();
            }
        }
        const std::vector<uint8_t> want = Rendered(in_process, step.width, step.height, step.channels);
        EXPECT_TRUE(Rendered(from_pool, step.width, step.height, step.channels) == want);
        EXPECT_TRUE(Rendered(new_worker, step.width, step.height, step.channels) == want);
        EXPECT_FALSE(want == Background(step.width, step.height, step.channels));
    }
}

TEST_F(WarmWorkerPoolTest, AKilledIdleWorkerIsReapedAndReplaced) {
    int first = 0;
    ASSERT_NE(WorkerHandle(&first), nullptr);
    std::set<int> idle = WorkerChildren();
    idle.erase(first);
    ASSERT_EQ(idle.size(), 2u);
    const int killed = *idle.begin();
    ASSERT_EQ(kill(killed, SIGKILL), 0);
    ASSERT_TRUE(Eventually([&] { return Dead(killed); }));

    // The next handle gets the other idle worker, not the dead one, and the
    // pool is full again.
    int second = 0;
    void* handle = WorkerHandle(&second);
    ASSERT_NE(handle, nullptr);
    EXPECT_NE(second, killed);
    EXPECT_TRUE(Contains(idle, second));
    EXPECT_EQ(ProcessState(killed), 0) << "the killed worker was left a zombie";
    std::set<int> now_idle = WorkerChildren();
    now_idle.erase(first);
    now_idle.erase(second);
    EXPECT_EQ(now_idle.size(), 2u);
    EXPECT_FALSE(Contains(now_idle, killed));
    EXPECT_FALSE(Rendered(handle, 96, 72, 4) == Background(96, 72, 4));
}

TEST_F(WarmWorkerPoolTest, AWorkerStartedUnderAnotherEnvironmentIsNotHandedOut) {
    // The idle workers inherited the environment as it was; a renderer
    // setting changed since must reach the next handle, as it would reach
    // a new worker.
    int first = 0;
    ASSERT_NE(WorkerHandle(&first), nullptr);
    std::set<int> idle = WorkerChildren();
    idle.erase(first);
    ASSERT_EQ(idle.size(), 2u);

    ScopedVariable smoothing("QX3D_EDGE_SMOOTHING", "1");
    int later = 0;
    void* handle = WorkerHandle(&later);
    ASSERT_NE(handle, nullptr);
    EXPECT_FALSE(Contains(idle, later)) << "worker " << later << " from before the change was handed out";
    for (int pid : idle) EXPECT_EQ(ProcessState(pid), 0) << "outdated idle worker " << pid << " was not ended";
    void* in_process = nullptr;
    {
        ScopedVariable mode("QX3D_RENDER_PROCESS", "inline");
        ASSERT_EQ(Create(SampleParam(), &in_process), 0);
        ASSERT_EQ(qx_avatar3d_load_asset(in_process, (SamplesDir() + "/pendants/hat").c_str(), "params.json"), 0);
    }
    EXPECT_TRUE(Rendered(handle, 160, 120, 4) == Rendered(in_process, 160, 120, 4));
}

#if defined(QX3D_TEST_POOL_HOST_PROGRAM)
// A host with a live handle and a full pool ends in each of the ways a
// process ends; every worker it started must end with it, also when a fork
// child of the host keeps the workers' sockets open. This process
// takes in the host's orphans (a child subreaper), so that a worker left
// behind would show here and could not pass for reaped.
TEST_F(WarmWorkerPoolTest, NoWorkerOutlivesItsHost) {
    ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    for (const char* how : {"exit", "sigterm", "_exit", "sigkill", "fork_exit"}) {
        SCOPED_TRACE(how);
        int to_host[2], from_host[2];
        ASSERT_EQ(pipe(to_host), 0);
        ASSERT_EQ(pipe(from_host), 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, to_host[0], 0);
        posix_spawn_file_actions_adddup2(&actions, from_host[1], 1);
        for (int fd : {to_host[0], to_host[1], from_host[0], from_host[1]}) {
            posix_spawn_file_actions_addclose(&actions, fd);
        }
        const std::string ending = std::string(how) == "sigkill" || std::string(how) == "sigterm" ? "wait" : how;
        char* argv[] = {const_cast<char*>(QX3D_TEST_POOL_HOST_PROGRAM), const_cast<char*>(ending.c_str()), nullptr};
        pid_t host = -1;
        const int spawned = posix_spawn(&host, argv[0], &actions, nullptr, argv, environ);
        posix_spawn_file_actions_destroy(&actions);
        close(to_host[0]);
        close(from_host[1]);
        ASSERT_EQ(spawned, 0);
        FILE* said = fdopen(from_host[0], "r");
        char line[512] = {0};
        const std::string first = std::fgets(line, sizeof(line), said) != nullptr ? line : "(no answer)";
        std::fclose(said);
        if (first.rfind("no-egl", 0) == 0) {
            close(to_host[1]);
            waitpid(host, nullptr, 0);
            GTEST_SKIP() << "no usable EGL display here";
        }
        std::istringstream words(first);
        std::string word;
        words >> word;
        EXPECT_EQ(word, "workers") << first;
        std::vector<int> workers;
        for (int pid; words >> pid;) workers.push_back(pid);
        EXPECT_EQ(workers.size(), 3u) << first << "(its own and two idle)";
        int fork_child = 0;
        words.clear();
        if (words >> word && word == "child") words >> fork_child;
        EXPECT_EQ(fork_child > 0, std::string(how) == "fork_exit") << first;

        if (std::string(how) == "sigterm") kill(host, SIGTERM);
        if (std::string(how) == "sigkill") kill(host, SIGKILL);
        int status = 0;
        waitpid(host, &status, 0);
        close(to_host[1]);
        if (ending != "wait") {
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        }
        // Ended and reaped: by the host, or by this process as their new parent.
        for (int pid : workers) {
            EXPECT_TRUE(Eventually([pid] {
                while (waitpid(-1, nullptr, WNOHANG) > 0) {
                }
                return ProcessState(pid) == 0;
            })) << "render worker "
                << pid << " outlived its host (state " << ProcessState(pid) << ")";
        }
        if (fork_child > 0) {
            kill(fork_child, SIGKILL);
            waitpid(fork_child, nullptr, 0);
        }
    }
}
#endif

}  // namespace
}  // namespace qx3d_test
