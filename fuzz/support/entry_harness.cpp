/*
 * Puts the entry library under observation. Entry() loads it and hooks in the log callback, which
 * aborts on a malformed record and adds a well-formed one to a single shared tally. A target
 * resets that tally and notes the renderer call count before the call it studies, then reads
 * Tally() and CallsSince() to see what that call caused. Create blocks are looked up by absolute
 * call index, not by position in the returned vector.
 */
#include "entry_harness.h"

#include <cstring>

#include "fuzz_check.h"
#include "test_platform.h"

namespace qx_fuzz {

namespace {

constexpr std::size_t kMaxRecord = 10239;
constexpr std::size_t kTimeText = 25;
constexpr std::size_t kMeshOffset = 0;
constexpr std::size_t kModelOffset = 2048;
constexpr std::size_t kDirField = 2048;

LogTally g_tally;

// A field with no NUL in its 2048 bytes is returned whole, so the scan stops before the next
// field.
std::string FieldText(const uint8_t* block, std::size_t offset) {
    const char* field = reinterpret_cast<const char*>(block + offset);
    std::size_t n = 0;
    while (n < kDirField && field[n] != '\0') ++n;
    return std::string(field, n);
}

}  // namespace

const EntryApi& Entry() {
    // The initialiser runs once, so the callback is in place before a caller first gets the table.
    static const EntryApi api = [] {
        const EntryApi& a = qx_test::EntryBesideProgram();
        a.SetLogCallback(&CheckingLogCallback);
        return a;
    }();
    return api;
}

void CheckingLogCallback(int32_t level, const char* record) {
    FUZZ_CHECK(level == 1 || level == 3, "level %d", level);
    const std::size_t length = std::strlen(record);
    FUZZ_CHECK(length <= kMaxRecord, "record of %zu characters", length);
    FUZZ_CHECK(length > kTimeText && record[kTimeText - 1] == '\n' && record[kTimeText] == '|', "no time text: %.60s",
               record);
    // Tag, thread, place and function: four more bars before the message.
    const char* bar = record + kTimeText;
    // The bar at index 25 is the first, so the message starts after the fifth; later bars belong
    // to the message.
    for (int i = 0; i < 4; ++i) {
        bar = std::strchr(bar + 1, '|');
        FUZZ_CHECK(bar != nullptr, "fields missing: %.200s", record);
    }
    // Only a record of exactly 10239 characters may lack its CR LF, having been cut there.
    const bool closed = length >= 2 && record[length - 2] == '\r' && record[length - 1] == '\n';
    FUZZ_CHECK(closed || length == kMaxRecord, "no closing CR LF: %.200s", record);
    ++g_tally.records;
    if (level == 3) ++g_tally.failures;
    const char* message = bar + 1;
    const char* message_end = record + length - (closed ? 2 : 0);
    g_tally.last_message.assign(message, static_cast<std::size_t>(message_end - message));
}

void ResetLogTally() { g_tally = LogTally(); }
const LogTally& Tally() { return g_tally; }

std::vector<char> MakeInitRecord(const std::string& custom_param) {
    // For "fuzz" this is the offset plus 5 bytes. The filler is not zero, so the first NUL is the
    // parameter's own.
    std::vector<char> record(QX_AVATAR_INIT_CUSTOM_PARAM_OFFSET + custom_param.size() + 1, 'x');
    std::memcpy(record.data() + QX_AVATAR_INIT_CUSTOM_PARAM_OFFSET, custom_param.c_str(), custom_param.size() + 1);
    return record;
}

// Element i of the result is call from + i, the index that the create readers need.
std::vector<qxd_call> CallsSince(int32_t from) {
    std::vector<qxd_call> calls;
    const int32_t n = qxd_call_count();
    for (int32_t i = from; i < n; ++i) {
        qxd_call c{};
        FUZZ_CHECK(qxd_get_call(i, &c) == 0, "call %d not readable", i);
        calls.push_back(c);
    }
    return calls;
}

std::string CreateModelDir(int32_t index) {
    const uint8_t* block = qxd_call_create_block(index);
    FUZZ_CHECK(block != nullptr, "call %d has no create block", index);
    return FieldText(block, kModelOffset);
}

std::string CreateMeshDir(int32_t index) {
    const uint8_t* block = qxd_call_create_block(index);
    FUZZ_CHECK(block != nullptr, "call %d has no create block", index);
    return FieldText(block, kMeshOffset);
}

}  // namespace qx_fuzz
