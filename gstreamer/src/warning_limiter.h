// Lets a warning through once per distinct cause per second, so that a
// failing directory, which fails again on every frame, cannot flood the bus.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace qxavatar {

class WarningLimiter {
public:
    static constexpr int64_t kIntervalMicroseconds = 1000000;
    static constexpr size_t kCauses = 16;

    // Whether a warning for cause may be posted at now_us (a monotonic clock).
    // Remembers up to kCauses recent causes; a new one beyond that replaces
    // the one posted longest ago.
    bool should_post(std::string_view cause, int64_t now_us);

    void clear();

private:
    struct Entry {
        std::string cause;
        int64_t posted_us = 0;
        bool used = false;
    };
    std::array<Entry, kCauses> entries_;
};

}  // namespace qxavatar
