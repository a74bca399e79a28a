// The log callback that avatar_host registers with the entry library.
#pragma once

#include <cstdint>
#include <cstdio>

#include "failure_records.h"
#include "follow_records.h"

// Records of a level below min_level are dropped; kLogNone drops all. The
// level compared is the effective one (failure_records.h), so the renderer's
// error and warning lines show with the failures.
constexpr int32_t kLogNone = 1000;

// Where records go: stream (standard error, or the --log file, which the
// caller keeps open until the library is done) and from which level on.
// A stream (not null) starts a new run: the failures counted so far are cleared.
void configure_log_sink(std::FILE* stream, int32_t min_level);

// Writes one record as it came, unchanged. A record cut at the library's
// length limit lacks its closing line break; one is added after it so the
// next record still starts on a line of its own.
void write_log_record(int32_t level, const char* record);

// Whether a record could not be written (a full disk under --log); the run
// reports it at the end, as the callback itself has no way to fail.
bool log_sink_failed();

// The failures of the run so far, whatever the level shown.
const FailureRecords& run_failures();

// The frames of the run that had a face followed, whatever the level shown.
FollowRecords& run_following();
