/*
 * Collects the records the entry logs, splits them into fields, and builds the raw init and frame
 * records the entry is called with. Records arrive through CaptureRecord into one list behind a
 * mutex; readers get a copy and split it with SplitRecord. EntryTest ties this to one instance per
 * test: SetUp resets the double, registers the callback and then calls Init, and TearDown releases
 * the instance before it reads the double's fault count, so a fault during release fails the test
 * too.
 */
#include "entry_fixture.h"

#include <cstdio>
#include <cstring>
#include <mutex>

namespace qx_test {

namespace {

std::mutex g_records_mutex;
std::vector<CapturedRecord> g_records;

}  // namespace

const EntryApi& Entry() { return EntryBesideProgram(); }

void CaptureRecord(int32_t level, const char* record) {
    // Built before the lock is taken: the text is copied, so `record` need not outlive the call,
    // and the id is that of the logging thread.
    CapturedRecord captured{level, record, ThisThreadId()};
    std::lock_guard<std::mutex> lock(g_records_mutex);
    g_records.push_back(std::move(captured));
}

std::vector<CapturedRecord> CapturedRecords() {
    std::lock_guard<std::mutex> lock(g_records_mutex);
    return g_records;
}

void ClearCapturedRecords() {
    std::lock_guard<std::mutex> lock(g_records_mutex);
    g_records.clear();
}

RecordFields SplitRecord(const std::string& record) {
    RecordFields f;
    // The time text takes 25 characters with its newline at index 24, and a bar follows at 25. The
    // size test comes first so that both indexes exist.
    if (record.size() < 26 || record[24] != '\n' || record[25] != '|') return f;
    f.time_text = record.substr(0, 25);
    std::string rest = record.substr(26);
    f.ends_with_crlf = rest.size() >= 2 && rest.compare(rest.size() - 2, 2, "\r\n") == 0;
    std::string* fields[] = {&f.tag, &f.thread, &f.file, &f.function};
    std::size_t pos = 0;
    // Only the first four bars separate fields: "T|12|a.cpp:7|F|x|y" gives the message "x|y". A
    // missing bar returns early with `ok` false and the fields found so far.
    for (std::string* field : fields) {
        const std::size_t bar = rest.find('|', pos);
        if (bar == std::string::npos) return f;
        *field = rest.substr(pos, bar - pos);
        pos = bar + 1;
    }
    f.message = rest.substr(pos);
    if (f.ends_with_crlf) f.message.resize(f.message.size() - 2);
    // "file:line": the line follows the last colon.
    const std::size_t colon = f.file.rfind(':');
    // The message is already set here, so CapturedMessages shows it even for a record without a
    // line number.
    if (colon == std::string::npos) return f;
    f.line = f.file.substr(colon + 1);
    f.file.resize(colon);
    f.ok = true;
    return f;
}

std::vector<std::string> CapturedMessages() {
    std::vector<std::string> messages;
    for (const CapturedRecord& r : CapturedRecords()) messages.push_back(SplitRecord(r.text).message);
    return messages;
}

std::vector<char> MakeInitRecord(const std::string& custom_param) {
    // The filler is not zero, so a text read from too early an offset does not look empty. The
    // extra byte holds the NUL.
    std::vector<char> record(QX_AVATAR_INIT_CUSTOM_PARAM_OFFSET + custom_param.size() + 1, 'x');
    std::memcpy(record.data() + QX_AVATAR_INIT_CUSTOM_PARAM_OFFSET, custom_param.c_str(), custom_param.size() + 1);
    return record;
}

FrameRecord::FrameRecord(int32_t shape0, int32_t shape1, int32_t shape2, std::size_t frame_bytes)
    : storage_(QX_AVATAR_FRAME_BYTES_OFFSET + frame_bytes, 0) {
    std::memcpy(storage_.data() + QX_AVATAR_FRAME_SHAPE0_OFFSET, &shape0, 4);
    std::memcpy(storage_.data() + QX_AVATAR_FRAME_SHAPE1_OFFSET, &shape1, 4);
    std::memcpy(storage_.data() + QX_AVATAR_FRAME_SHAPE2_OFFSET, &shape2, 4);
    // Points into `storage_`, so hand the record on by reference; a copy would still point at the
    // first one's bytes.
    frames_[0] = storage_.data();
    frames_[1] = nullptr;
}

void FrameRecord::Fill(uint8_t value) { std::memset(bytes(), value, byte_count()); }

bool FrameRecord::AllBytesAre(uint8_t value) const {
    // Starts past the shape words, which Fill leaves alone too.
    for (std::size_t i = QX_AVATAR_FRAME_BYTES_OFFSET; i < storage_.size(); ++i) {
        if (storage_[i] != value) return false;
    }
    return true;
}

std::string JsonEscape(const std::string& text) {
    std::string out;
    for (const char c : text) {
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                out += c;
        }
    }
    return out;
}

std::string ParamText(const std::string& model, const std::string& mesh, const std::string& pendant) {
    return "{\"model_dir\":\"" + JsonEscape(model) + "\",\"mesh_dir\":\"" + JsonEscape(mesh) + "\",\"pendant_dir\":\"" +
           JsonEscape(pendant) + "\"}";
}

void EntryTest::SetUp() {
    qxd_reset();
    Entry().SetLogCallback(&CaptureRecord);
    const std::vector<char> init = MakeInitRecord("test");
    ASSERT_EQ(0, Entry().Init(init.data(), &handle_));
    ASSERT_NE(nullptr, handle_);
    // The renderer calls of the Init stay recorded; its records go.
    ClearCapturedRecords();
}

void EntryTest::TearDown() {
    // Null when the test released the instance itself, or when Init failed.
    if (handle_ != nullptr) {
        EXPECT_EQ(0, Entry().Uninit(handle_));
        handle_ = nullptr;
    }
    EXPECT_EQ(0, qxd_fault_count()) << "the entry misused the renderer";
    Entry().SetLogCallback(nullptr);
}

void EntryTest::SetDirs(const std::string& model, const std::string& mesh, const std::string& pendant) {
    // A failed ASSERT leaves only this helper; the calling test runs on.
    ASSERT_EQ(0, Update(ParamText(model, mesh, pendant)));
}

void EntryTest::ForgetSoFar() {
    // Also clears queued results and switches: tests set them afterwards.
    ClearCapturedRecords();
    qxd_reset();
}

std::vector<qxd_call> EntryTest::Calls(int32_t kind) const {
    std::vector<qxd_call> calls;
    const int32_t n = qxd_call_count();
    for (int32_t i = 0; i < n; ++i) {
        qxd_call c{};
        // With a kind given, positions in the result differ from the double's own call indexes,
        // which qxd_call_dir and its like take.
        if (qxd_get_call(i, &c) == 0 && (kind == 0 || c.kind == kind)) calls.push_back(c);
    }
    return calls;
}

std::vector<int32_t> EntryTest::CallKinds() const {
    std::vector<int32_t> kinds;
    for (const qxd_call& c : Calls()) kinds.push_back(c.kind);
    return kinds;
}

}  // namespace qx_test
