/*
 * Takes the library's log records, notes the failures and followed faces in them, and writes those
 * that reach the chosen level. The state is shared by the whole process, so configure_log_sink
 * must set the stream before records can be shown.
 */
#include "log_sink.h"

#include <atomic>
#include <cstring>
#include <string>

#include "console.h"

namespace {
std::atomic<std::FILE*> g_stream{nullptr};
std::atomic<int32_t> g_min_level{1};
std::atomic<bool> g_failed{false};
FailureRecords g_failures;
FollowRecords g_following;
}  // namespace

bool log_sink_failed() { return g_failed.load(); }

const FailureRecords& run_failures() { return g_failures; }

FollowRecords& run_following() { return g_following; }

void configure_log_sink(std::FILE* stream, int32_t min_level) {
    // A null stream stops the output but keeps the finished run's counts readable.
    if (stream != nullptr) {
        g_failed.store(false);
        g_failures.clear();
        g_following.clear();
    }
    g_stream.store(stream);
    g_min_level.store(min_level);
}

void write_log_record(int32_t level, const char* record) {
    if (record == nullptr) return;
    const int32_t shown_level = effective_level(level, record);
    if (shown_level >= kLogFailure) g_failures.add(record);
    g_following.add(record);
    std::FILE* stream = g_stream.load();
    if (stream == nullptr || shown_level < g_min_level.load()) return;
    size_t length = std::strlen(record);
    // The zero test keeps the index from wrapping; an empty record becomes a bare line break.
    if (length == 0 || record[length - 1] != '\n') {
        std::string with_break(record, length);
        with_break += '\n';
        if (!console::write(stream, with_break.data(), with_break.size())) g_failed.store(true);
    } else {
        if (!console::write(stream, record, length)) g_failed.store(true);
    }
}
