// qx3d_signalled_host: a host that holds a drawing handle while its process
// group gets SIGINT, as a terminal sends Ctrl-C to its foreground group. Its
// parent starts it in a session of its own, so the signal reaches nothing
// else. It ignores the signal, as a host does that finishes its frame before
// it stops, and must then still draw.
//
// Standard output, one line per step:
//   "ready <worker pid>"  the first frame is drawn; send the signal now
//   "drew"                after the signal, the next frame has the avatar
//   "failed <what>"       anything else (the renderer's lines on standard error)
//   "no-egl"              no EGL display here
// After "drew" it waits until standard input closes, so that its parent can
// kill it instead and see the worker end with its host.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "qx_avatar3d.h"
#include "test_support.h"

namespace {

volatile sig_atomic_t g_interrupted = 0;
int g_worker_pid = 0;

void OnInterrupt(int) { g_interrupted = 1; }

void OnLine(const char* line) {
    std::fprintf(stderr, "%s\n", line);
    const char* drawing = std::strstr(line, "drawing in render worker ");
    if (drawing != nullptr) std::sscanf(drawing, "drawing in render worker %d", &g_worker_pid);
}

int Say(const std::string& line, int status) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
    return status;
}

// Draws the sample over the background; "" when the avatar is there.
std::string DrawFrame(void* handle) {
    constexpr int kWidth = 96, kHeight = 72, kChannels = 3;
    const std::vector<uint8_t> background = qx3d_test::Background(kWidth, kHeight, kChannels);
    std::vector<uint8_t> frame = background;
    const int32_t code = qx_avatar3d_render(handle, frame.data(), frame.data(), 7, kHeight, kWidth, kChannels);
    if (code != 0) return "render gave " + std::to_string(code);
    if (frame == background) return "the frame came back without the avatar";
    return "";
}

}  // namespace

int main() {
    // Whatever the parent's environment says, the handle draws in a worker.
    setenv("QX3D_RENDER_PROCESS", "worker", 1);
    qx_avatar3d_set_log_callback(&OnLine, 4);

    struct sigaction action {};
    action.sa_handler = &OnInterrupt;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    // Held back until the program waits for it, so that it cannot be missed.
    sigset_t interrupt, previous;
    sigemptyset(&interrupt);
    sigaddset(&interrupt, SIGINT);
    sigprocmask(SIG_BLOCK, &interrupt, &previous);

    const AvatarCreateParam param = qx3d_test::SampleParam();
    void* handle = nullptr;
    const int32_t created = qx_avatar3d_create_handle(&handle, &param);
    if (created == 9) return Say("no-egl", 0);
    if (created != 0) return Say("failed create_handle gave " + std::to_string(created), 1);
    std::string failure = DrawFrame(handle);
    if (!failure.empty()) return Say("failed before the signal: " + failure, 1);
    if (g_worker_pid <= 0) return Say("failed: the handle draws without a worker", 1);

    Say("ready " + std::to_string(g_worker_pid), 0);
    while (g_interrupted == 0) sigsuspend(&previous);

    failure = DrawFrame(handle);
    if (!failure.empty()) return Say("failed after the signal: " + failure, 1);
    Say("drew", 0);
    char byte;
    while (read(0, &byte, 1) > 0) {
    }
    qx_avatar3d_destroy_handle(handle);
    return 0;
}
