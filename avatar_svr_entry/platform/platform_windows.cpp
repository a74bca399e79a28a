#include "platform/platform.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <psapi.h>

namespace QX_AVATAR_RC {
namespace platform {

uint32_t CurrentThreadId() {
    return static_cast<uint32_t>(GetCurrentThreadId());
}

bool UtcTime(std::time_t seconds, std::tm* out) {
    return gmtime_s(out, &seconds) == 0;
}

void TrimWorkingSet() {
    K32EmptyWorkingSet(GetCurrentProcess());
}

}  // namespace platform
}  // namespace QX_AVATAR_RC
