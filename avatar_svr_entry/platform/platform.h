// The few operating-system services the entry library uses. Everything
// Windows- or Linux-specific lives behind these functions.
#ifndef QX_AVATAR_RC_PLATFORM_H
#define QX_AVATAR_RC_PLATFORM_H

#include <cstdint>
#include <ctime>

namespace QX_AVATAR_RC {
namespace platform {

// The operating system's numeric id of the calling thread.
uint32_t CurrentThreadId();

// Converts seconds since the epoch to UTC, thread-safely. False when the
// value cannot be converted.
bool UtcTime(std::time_t seconds, std::tm* out);

// Returns unused memory of the host process to the system; called after a
// renderer handle was created, since creation is the one allocation-heavy
// step of the library.
void TrimWorkingSet();

}  // namespace platform
}  // namespace QX_AVATAR_RC

#endif
