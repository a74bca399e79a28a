// The failures a run reports at its end: every record that the library logs
// at level 3, and every line of the renderer that it marks as an error or a
// warning (those reach the host as level-1 "qx_avatar:" records, so they are
// recognised by their text), counted by message.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

constexpr int32_t kLogFailure = 3;

// The level the program treats a record as: kLogFailure for a renderer line
// of level ERROR or WARN, else level.
int32_t effective_level(int32_t level, const char* record);

// The record's message (entry_loader/record_fields.h), as the report counts it.
std::string record_message(const char* record);

struct FailureCount {
    std::string message;
    int64_t count = 0;
};

// Distinct failure messages in the order they first came. Thread-safe: the
// renderer may log from a thread of its own.
class FailureRecords {
public:
    void add(const char* record);
    void clear();
    int64_t total() const;
    std::vector<FailureCount> distinct() const;
    // Records whose message came after kMaxDistinct others (a run failing
    // in countless ways): counted, but not by message.
    int64_t other_records() const;

    static constexpr size_t kMaxDistinct = 50;

private:
    mutable std::mutex lock_;
    std::vector<FailureCount> counts_;
    int64_t total_ = 0;
    int64_t other_records_ = 0;
};

// The lines of the end-of-run report, e.g. "3 times: <message>"; none without failures.
std::vector<std::string> describe_failures(const FailureRecords& failures);
