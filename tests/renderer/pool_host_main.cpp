// qx3d_pool_host ENDING: a host that holds a drawing handle beside a full
// pool of warm workers, then ends as ENDING says:
//   exit       destroys the handle and returns from main (the idle workers
//              are left to the library's end)
//   _exit      _exit(0), no exit handlers
//   wait       waits until it is killed (its parent sends the signal)
//   fork_exit  forks a child that keeps every inherited descriptor open
//              (the handle's worker socket among them) and sleeps, then
//              _exit(0): the workers must notice their host is gone
//              although their sockets stay open
// Standard output, one line, once the handle has drawn its first frame:
//   "workers <pid> <pid> ..."  the render workers it started (the handle's
//                              and the idle ones), then for fork_exit
//                              "child <pid>"
//   "failed <what>" / "no-egl"
#include <sys/types.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "qx_avatar3d.h"
#include "test_support.h"

namespace {

void Quiet(const char*) {}

// This process's children running the worker program; the pool fills while
// the handle is created, so all of them are there by now.
std::set<int> WorkerChildren() {
    std::set<int> found;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream list(task.path() / "children");
        for (int pid; list >> pid;) {
            std::error_code error;
            const auto exe = std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", error);
            if (!error && exe.filename() == "qx3d_render_worker") found.insert(pid);
        }
    }
    return found;
}

int Say(const std::string& line, int status) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string ending = argc == 2 ? argv[1] : "";
    if (ending != "exit" && ending != "_exit" && ending != "wait" && ending != "fork_exit") {
        return Say("failed usage: qx3d_pool_host exit|_exit|wait|fork_exit", 2);
    }
    setenv("QX3D_RENDER_PROCESS", "worker", 1);
    setenv("QX3D_WARM_WORKERS", "2", 1);
    qx_avatar3d_set_log_callback(&Quiet, 1);
    const AvatarCreateParam param = qx3d_test::SampleParam();
    void* handle = nullptr;
    const int32_t created = qx_avatar3d_create_handle(&handle, &param);
    if (created == 9) return Say("no-egl", 0);
    if (created != 0) return Say("failed create_handle gave " + std::to_string(created), 1);
    std::vector<uint8_t> frame = qx3d_test::Background(96, 72, 4);
    if (qx_avatar3d_render(handle, frame.data(), frame.data(), 7, 72, 96, 4) != 0) return Say("failed render", 1);

    std::string line = "workers";
    for (int pid : WorkerChildren()) line += " " + std::to_string(pid);
    if (ending == "fork_exit") {
        const pid_t child = fork();
        if (child == 0) {
            sleep(120);  // its parent's parent ends it sooner
            _exit(0);
        }
        line += " child " + std::to_string(child);
    }
    Say(line, 0);
    if (ending == "exit") qx_avatar3d_destroy_handle(handle);
    if (ending == "_exit" || ending == "fork_exit") _exit(0);
    if (ending == "wait") {
        char byte;
        while (read(0, &byte, 1) > 0) {
        }
    }
    return 0;
}
