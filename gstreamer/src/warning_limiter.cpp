/*
 * Looks a cause up in a fixed table and, in the same pass, picks the slot a new one would take,
 * free slots first.
 */
#include "warning_limiter.h"

namespace qxavatar {

bool WarningLimiter::should_post(std::string_view cause, int64_t now_us) {
    Entry* oldest = &entries_[0];
    for (Entry& entry : entries_) {
        if (entry.used && entry.cause == cause) {
            // A refusal leaves posted_us alone: after a post at 0, 999999 is refused and 1000000
            // passes.
            if (now_us - entry.posted_us < kIntervalMicroseconds) return false;
            entry.posted_us = now_us;
            return true;
        }
        if (!entry.used) {
            if (oldest->used) oldest = &entry;
        } else if (oldest->used && entry.posted_us < oldest->posted_us) {
            oldest = &entry;
        }
    }
    oldest->cause.assign(cause.data(), cause.size());
    oldest->posted_us = now_us;
    oldest->used = true;
    return true;
}

void WarningLimiter::clear() {
    for (Entry& entry : entries_) entry = Entry{};
}

}  // namespace qxavatar
