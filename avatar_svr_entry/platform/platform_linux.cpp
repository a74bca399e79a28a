#include "platform/platform.h"

#include <malloc.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace QX_AVATAR_RC {
namespace platform {

uint32_t CurrentThreadId() {
    return static_cast<uint32_t>(gettid());
}

bool UtcTime(std::time_t seconds, std::tm* out) {
    return gmtime_r(&seconds, out) != nullptr;
}

void TrimWorkingSet() {
    malloc_trim(0);
}

}  // namespace platform
}  // namespace QX_AVATAR_RC
