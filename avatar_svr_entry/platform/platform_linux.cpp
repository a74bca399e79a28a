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

struct ForkWatch {
    ForkWatch() { pthread_atfork(nullptr, nullptr, &ForgetThreadIdInChild); }
};
const ForkWatch g_fork_watch;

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
