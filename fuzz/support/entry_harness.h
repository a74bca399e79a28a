// What the entry-library fuzz targets share: the entry library loaded by
// path from beside the program, where the recording renderer double sits, so
// that every renderer call it makes is recorded; a log callback that checks
// the form of every record; and readers of the recorded calls.
#ifndef QX_FUZZ_ENTRY_HARNESS_H
#define QX_FUZZ_ENTRY_HARNESS_H

#include <cstdint>
#include <string>
#include <vector>

#include "entry_api.h"
#include "qx_avatar_rc_entry.h"
#include "renderer_double.h"

namespace qx_fuzz {

using qx_test::EntryApi;

// Loads the library once (aborts when it cannot) and registers
// CheckingLogCallback.
const EntryApi& Entry();

// Aborts on a record that is longer than 10239 characters, lacks the time
// text or the field bars, or is not closed by CR LF although it was not cut.
void CheckingLogCallback(int32_t level, const char* record);

// What the callback saw since ResetLogTally.
struct LogTally {
    int64_t records = 0;
    int64_t failures = 0;      // level 3
    std::string last_message;  // the message field of the last record
};
void ResetLogTally();
const LogTally& Tally();

// An init record with custom_param at its offset.
std::vector<char> MakeInitRecord(const std::string& custom_param);

// The recorded renderer calls from index `from` on.
std::vector<qxd_call> CallsSince(int32_t from);
// The model and mesh directories of a recorded create's block, as the
// renderer reads them (up to the first NUL of their fields).
std::string CreateModelDir(int32_t index);
std::string CreateMeshDir(int32_t index);

}  // namespace qx_fuzz

#endif
