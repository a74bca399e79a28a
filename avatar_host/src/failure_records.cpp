/*
 * Counts the failure messages of a run under one mutex and turns the counts into report lines.
 * add() reads the message out of a record and merges it into a short list searched in order;
 * clear() starts the counts over. The level test stands apart: add() counts whatever it is given,
 * so a caller has to pick the records with effective_level() first.
 */
#include "failure_records.h"

#include "entry_loader/record_fields.h"
#include "wording.h"

std::string record_message(const char* record) {
    return std::string(entry_loader::read_record(record).message);
}

int32_t effective_level(int32_t level, const char* record) {
    // A level of 3 or more stays as it is, and so does that of a null record, which has no text to
    // read.
    if (level >= kLogFailure || record == nullptr) return level;
    using entry_loader::RendererLevel;
    const RendererLevel renderer = entry_loader::read_record(record).renderer_level;
    return renderer == RendererLevel::error || renderer == RendererLevel::warning ? kLogFailure
                                                                                  : level;
}

void FailureRecords::add(const char* record) {
    // Read before the lock is taken, so that parsing does not hold up another thread.
    std::string message = record_message(record);
    std::lock_guard<std::mutex> guard(lock_);
    ++total_;
    for (FailureCount& known : counts_) {
        if (known.message == message) {
            ++known.count;
            return;
        }
    }
    // Once 50 messages are kept, a 51st new one only raises other_records_, while repeats of the
    // 50 still count by message. total_ is the sum of both.
    if (counts_.size() < kMaxDistinct) {
        counts_.push_back(FailureCount{std::move(message), 1});
    } else {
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
