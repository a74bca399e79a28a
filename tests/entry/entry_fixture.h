// What the entry suites share: the entry library loaded by path as a host
// loads it (with the recording renderer double beside it), a capturing log
// callback, and small builders for init records, frames and parameter texts.
#ifndef QX_ENTRY_FIXTURE_H
#define QX_ENTRY_FIXTURE_H

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "entry_api.h"
#include "qx_avatar_rc_entry.h"
#include "renderer_double.h"
#include "test_platform.h"

namespace qx_test {

// Loads the entry library beside the double once per process.
const EntryApi& Entry();

struct CapturedRecord {
    int32_t level;
    std::string text;
    uint32_t thread_id;  // the thread the callback ran on
};

// The capturing callback and what it received. Thread-safe.
void CaptureRecord(int32_t level, const char* record);
std::vector<CapturedRecord> CapturedRecords();
void ClearCapturedRecords();

// A record split into its fields.
struct RecordFields {
    bool ok = false;  // the text had all fields
    std::string time_text, tag, thread, file, line, function, message;
    bool ends_with_crlf = false;
};
RecordFields SplitRecord(const std::string& record);

// The message parts of the captured records, in order.
std::vector<std::string> CapturedMessages();

// An init record with custom_param at its offset.
std::vector<char> MakeInitRecord(const std::string& custom_param);

// A frame record: shape words at 0, 4, 8 and the frame bytes from 12.
class FrameRecord {
public:
    FrameRecord(int32_t shape0, int32_t shape1, int32_t shape2, std::size_t frame_bytes);
    void** frames() { return frames_; }
    uint8_t* bytes() { return storage_.data() + QX_AVATAR_FRAME_BYTES_OFFSET; }
    std::size_t byte_count() const { return storage_.size() - QX_AVATAR_FRAME_BYTES_OFFSET; }
    void Fill(uint8_t value);
    bool AllBytesAre(uint8_t value) const;

private:
    std::vector<uint8_t> storage_;
    void* frames_[2];
};

// Escapes a text as a JSON string body.
std::string JsonEscape(const std::string& text);
std::string ParamText(const std::string& model, const std::string& mesh, const std::string& pendant);

// Every test: a fresh double, the capturing callback registered, one entry
// instance; the instance is released at the end when the test left it.
class EntryTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Sets all three directories (the model and mesh ones non-empty).
    void SetDirs(const std::string& model = "/assets/model", const std::string& mesh = "/assets/mesh",
                 const std::string& pendant = "/assets/pendant");
    int32_t Update(const std::string& text) { return Entry().UpdateRuntimeParam(handle_, text.c_str()); }
    int32_t Process(FrameRecord& frame) { return Entry().DoProcess(handle_, nullptr, frame.frames()); }
    // Drops the calls and records of the set-up so far.
    void ForgetSoFar();

    // The recorded renderer calls, by kind (0 for every kind).
    std::vector<qxd_call> Calls(int32_t kind = 0) const;
    std::vector<int32_t> CallKinds() const;

    void* handle_ = nullptr;
};

}  // namespace qx_test

#endif
