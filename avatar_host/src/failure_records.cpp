/*
 * Picks the message out of a log record, decides whether the record counts as a failure, and
 * tallies failures by message for a closing report. effective_level() and FailureRecords::add()
 * both rely on record_message(), so they see the same text. The tally is guarded by one mutex.
 */
#include "failure_records.h"

#include <cstring>

#include "wording.h"

namespace {

constexpr char kRendererPrefix[] = "qx_avatar:";

}  // namespace

std::string record_message(const char* record) {
    if (record == nullptr) return "";
    const char* start = record;
    // Time, then "\n|tag|thread|file:line|function|message".
    if (const char* line = std::strchr(record, '\n')) {
        const char* field = line + 1;
        int bars = 0;
        // In "12:00\n|tag|7|a.cpp:9|run|bad | size" the fifth bar is the one after "run", so the
        // message is "bad | size" with its own bar kept. With fewer than five bars, start stays at
        // the beginning of the record.
        while (bars < 5 && (field = std::strchr(field, '|')) != nullptr) {
            ++bars;
            ++field;
        }
        if (bars == 5) start = field;
    }
    size_t length = std::strlen(start);
    while (length > 0 && (start[length - 1] == '\n' || start[length - 1] == '\r')) --length;
    return std::string(start, length);
}

int32_t effective_level(int32_t level, const char* record) {
    if (level >= kLogFailure || record == nullptr) return level;
    const std::string message = record_message(record);
    if (message.compare(0, sizeof kRendererPrefix - 1, kRendererPrefix) != 0) return level;
    // "qx_avatar:<renderer name>|<LEVEL>|<function>|<text>"
    const size_t bar = message.find('|');
    if (bar == std::string::npos) return level;
    // Only the field right after the first bar is compared, so "|ERROR|" further along in the text
    // does not raise the level.
    if (message.compare(bar, 7, "|ERROR|") == 0 || message.compare(bar, 6, "|WARN|") == 0) {
        return kLogFailure;
    }
    return level;
}

void FailureRecords::add(const char* record) {
    std::string message = record_message(record);
    std::lock_guard<std::mutex> guard(lock_);
    ++total_;
    for (FailureCount& known : counts_) {
        if (known.message == message) {
            ++known.count;
            return;
        }
    }
    if (counts_.size() < kMaxDistinct) {
        counts_.push_back(FailureCount{std::move(message), 1});
    } else {
        // Keeps total_ equal to the sum of the counts plus other_records_, while the search above
        // stays within kMaxDistinct entries.
        ++other_records_;
    }
}

void FailureRecords::clear() {
    std::lock_guard<std::mutex> guard(lock_);
    counts_.clear();
    total_ = 0;
    other_records_ = 0;
}

int64_t FailureRecords::total() const {
    std::lock_guard<std::mutex> guard(lock_);
    return total_;
}

std::vector<FailureCount> FailureRecords::distinct() const {
    std::lock_guard<std::mutex> guard(lock_);
    return counts_;
}

int64_t FailureRecords::other_records() const {
    std::lock_guard<std::mutex> guard(lock_);
    return other_records_;
}

std::vector<std::string> describe_failures(const FailureRecords& failures) {
    std::vector<std::string> lines;
    // Each getter locks separately, so the lines agree with one another only when no records are
    // being added meanwhile.
    const int64_t total = failures.total();
    if (total == 0) return lines;
    lines.push_back("the log reported " + counted(total, "failure") + ":");
    for (const FailureCount& failure : failures.distinct()) {
        lines.push_back("  " + counted(failure.count, "time") + ": " + failure.message);
    }
    if (int64_t others = failures.other_records()) {
        lines.push_back("  and " + counted(others, "more record") + " with other messages");
    }
    return lines;
}
