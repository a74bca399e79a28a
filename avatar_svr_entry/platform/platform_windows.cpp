#include "platform/platform.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>
// K32EmptyWorkingSet: kernel32 exports it itself (since Windows 7), so the
// library imports it from KERNEL32.dll and needs no psapi.dll.
#include <psapi.h>

namespace QX_AVATAR_RC {
namespace platform {

// Read from the thread's own environment block: no system call, so unlike
// Linux there is nothing worth caching.
uint32_t CurrentThreadId() {
    return static_cast<uint32_t>(GetCurrentThreadId());
}

bool UtcTime(std::time_t seconds, std::tm* out) {
    return gmtime_s(out, &seconds) == 0;
}

// The host's whole working set, as the renderer's creation leaves it; the
// result is of no use to the caller.
void TrimWorkingSet() {
    K32EmptyWorkingSet(GetCurrentProcess());
}

}  // namespace platform
}  // namespace QX_AVATAR_RC
