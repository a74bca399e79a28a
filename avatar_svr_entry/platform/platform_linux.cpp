#include "platform/platform.h"

#include <malloc.h>
#include <pthread.h>
#include <unistd.h>

namespace QX_AVATAR_RC {
namespace platform {

namespace {

// The id is asked of the kernel once per thread: the system call costs more
// than the rest of a log record. 0 is no thread's id, so it marks "not yet".
thread_local pid_t t_thread_id = 0;

// The thread that calls fork() lives on in the child under a new id; the
// child handler makes it ask again. glibc unregisters the handler when the
// library is unloaded.
void ForgetThreadIdInChild() { t_thread_id = 0; }

// Set-up while the library loads, when no call of it runs on another thread.
struct LoadTimeSetUp {
    LoadTimeSetUp() {
        pthread_atfork(nullptr, nullptr, &ForgetThreadIdInChild);
        // glibc sets its heap up on first use and does not guard that set-up
        // against a second thread. Where another allocator stands in for
        // malloc (a sanitizer, a preloaded allocator), the library's trim
        // may be that first use, and the first creates of two instances on
        // two threads would crash inside malloc_trim. One trim now, before
        // any thread can call the library, sets the heap up.
        malloc_trim(0);
    }
};
const LoadTimeSetUp g_load_time_set_up;

}  // namespace

uint32_t CurrentThreadId() {
    pid_t id = t_thread_id;
    if (__builtin_expect(id == 0, 0)) {
        id = gettid();
        t_thread_id = id;
    }
    return static_cast<uint32_t>(id);
}

bool UtcTime(std::time_t seconds, std::tm* out) {
    return gmtime_r(&seconds, out) != nullptr;
}

void TrimWorkingSet() {
    malloc_trim(0);
}

}  // namespace platform
}  // namespace QX_AVATAR_RC
