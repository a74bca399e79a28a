// Reads its input as a program of host calls on up to two entry instances
// (parameter texts, frames with chosen shape words, result codes for the
// renderer double to return, Uninit and a new Init, renderer log lines) and
// checks after every call, from the calls the double recorded:
//   - the renderer never receives a 0 handle, nor one that is not the live
//     handle of the calling instance (so never renders without one);
//   - a create happens only when the instance holds no handle;
//   - every render uses the frame's shape words, which are the words the
//     live handle was created for, with the frame bytes as input and output;
//   - the frame bytes change only as the renderer changed them (the double
//     adds one to each byte of the shape), and the shape words not at all;
//   - results are 0 or -1 (frames), 0 or 12 (texts), 0 (Init, Uninit), and a
//     frame's result agrees with what the renderer answered;
//   - by the end every handle created has been destroyed exactly once.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "entry_harness.h"
#include "fuzz_check.h"

namespace {

using qx_fuzz::Entry;

// The input, read a byte at a time; zeros once it is used up.
class Program {
public:
    Program(const uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    bool done() const { return pos_ >= size_; }
    uint8_t Byte() { return pos_ < size_ ? data_[pos_++] : 0; }
    std::string Text(std::size_t max) {
        const std::size_t n = Byte() % (max + 1);
        std::string text;
        for (std::size_t i = 0; i < n && !done(); ++i) text += static_cast<char>(Byte());
        return text;
    }

private:
    const uint8_t* data_;
    std::size_t size_;
    std::size_t pos_ = 0;
};

const char* const kTexts[] = {
    "{\"model_dir\":\"/m/a\",\"mesh_dir\":\"/mesh\",\"pendant_dir\":\"/p/1\"}",
    "{\"model_dir\":\"/m/b\",\"mesh_dir\":\"/mesh\",\"pendant_dir\":\"/p/2\"}",
    "{\"model_dir\":\"/m/a\"}",
    "{\"mesh_dir\":\"/mesh/other\"}",
    "{\"pendant_dir\":\"/p/3\"}",
    "{\"pendant_dir\":\"\"}",
    "{\"model_dir\":\"\"}",
    "{\"mesh_dir\":\"\"}",
    "{\"model_dir\": nope}",
    "null",
    "[1, 2]",
    "",
};
constexpr std::size_t kTextCount = sizeof(kTexts) / sizeof(kTexts[0]);

const int32_t kShapeWords[] = {0, 1, 2, 3, 4, -1, INT32_MIN, INT32_MAX};
const int32_t kResultCodes[] = {0, 1, -1, 12, 7, INT32_MIN, INT32_MAX, 2};

constexpr std::size_t kMarkedMax = 64;  // 4 * 4 * 4
constexpr std::size_t kFrameBytes = kMarkedMax + 16;

struct Instance {
    void* entry = nullptr;   // 0: the slot holds no instance
    void* handle = nullptr;  // the renderer handle it holds, as the calls show
};

class Run {
public:
    Run() : live_before_(qxd_live_handle_count()) {}

    void Step(Program& p) {
        const uint8_t op = p.Byte();
        Instance& in = slots_[op & 1];
        switch ((op >> 1) % 9) {
            case 0:
                Update(in, kTexts[p.Byte() % kTextCount]);
                break;
            case 1:
                Update(in, p.Text(96));
                break;
            case 2:
            case 3: {
                const uint8_t a = p.Byte(), b = p.Byte();
                Frame(in, kShapeWords[a & 7], kShapeWords[(a >> 3) & 7], kShapeWords[b & 7]);
                break;
            }
            case 4: {
                const uint8_t k = p.Byte();
                qxd_push_result(QXD_CREATE + k % 4, kResultCodes[(k >> 2) & 7]);
                break;
            }
            case 5: {
                const uint8_t k = p.Byte();
                qxd_set_default_result(QXD_CREATE + k % 4, kResultCodes[(k >> 2) & 7]);
                break;
            }
            case 6:
                qxd_set_create_writes_handle(p.Byte() & 1);
                break;
            case 7:
                Restart(in);
                break;
            case 8:
                EmitLine(p.Text(64));
                break;
        }
    }

    void Finish() {
        for (Instance& in : slots_) {
            if (in.entry == nullptr) continue;
            const int32_t from = qxd_call_count();
            FUZZ_CHECK(Entry().Uninit(in.entry) == 0, "Uninit failed");
            Observe(in, from, nullptr);
            FUZZ_CHECK(in.handle == nullptr, "Uninit left the renderer handle alive");
            in.entry = nullptr;
        }
        for (const auto& h : destroys_) {
            FUZZ_CHECK(h.second == 1, "handle %p destroyed %d times", h.first, h.second);
        }
        FUZZ_CHECK(destroys_.size() == created_.size(), "%zu handles created, %zu destroyed", created_.size(),
                   destroys_.size());
        FUZZ_CHECK(qxd_live_handle_count() == live_before_, "renderer handles left alive");
        FUZZ_CHECK(qxd_fault_count() == 0, "the double saw a protocol fault");
    }

private:
    struct FrameCall {
        int32_t s0, s1, s2;
        const uint8_t* bytes;
    };

    void Ensure(Instance& in) {
        if (in.entry != nullptr) return;
        const int32_t from = qxd_call_count();
        const std::vector<char> init = qx_fuzz::MakeInitRecord("seq");
        FUZZ_CHECK(Entry().Init(init.data(), &in.entry) == 0 && in.entry != nullptr, "Init failed");
        for (const qxd_call& c : qx_fuzz::CallsSince(from)) {
            FUZZ_CHECK(c.kind == QXD_SET_LOG_CALLBACK, "Init made renderer call kind %d", c.kind);
            FUZZ_CHECK(qxd_log_registrations_in_process() == 1, "the bridge was registered again");
        }
    }

    void Restart(Instance& in) {
        if (in.entry != nullptr) {
            const int32_t from = qxd_call_count();
            FUZZ_CHECK(Entry().Uninit(in.entry) == 0, "Uninit failed");
            Observe(in, from, nullptr);
            FUZZ_CHECK(in.handle == nullptr, "Uninit left the renderer handle alive");
            in.entry = nullptr;
        }
        Ensure(in);
    }

    void Update(Instance& in, const std::string& text) {
        Ensure(in);
        const int32_t from = qxd_call_count();
        const int32_t result = Entry().UpdateRuntimeParam(in.entry, text.c_str());
        FUZZ_CHECK(result == 0 || result == 12, "update result %d", result);
        const auto calls = Observe(in, from, nullptr);
        if (result == 12) FUZZ_CHECK(calls.empty(), "a refused text reached the renderer");
    }

    void Frame(Instance& in, int32_t s0, int32_t s1, int32_t s2) {
        Ensure(in);
        std::vector<uint8_t> record(12 + kFrameBytes);
        const int32_t words[3] = {s0, s1, s2};
        std::memcpy(record.data(), words, sizeof(words));
        uint8_t* bytes = record.data() + 12;
        const uint8_t fill = static_cast<uint8_t>(++frames_ * 13);
        std::memset(bytes, fill, kFrameBytes);

        // The double marks the shape's bytes only where they fit the buffer.
        const bool positive = s0 > 0 && s1 > 0 && s2 > 0;
        const uint64_t product = positive ? static_cast<uint64_t>(s0) * s1 * s2 : 0;
        const bool marks = positive && product <= kMarkedMax;
        qxd_set_render_marks_frame(marks ? 1 : 0);

        void* frames[2] = {record.data(), nullptr};
        const int32_t from = qxd_call_count();
        const int32_t result = Entry().DoProcess(in.entry, nullptr, frames);
        FUZZ_CHECK(result == 0 || result == -1, "frame result %d", result);
        const FrameCall frame{s0, s1, s2, bytes};
        const auto calls = Observe(in, from, &frame);

        const qxd_call* render = nullptr;
        bool created_without_handle = false;
        for (const qxd_call& c : calls) {
            if (c.kind == QXD_RENDER) render = &c;
            if (c.kind == QXD_CREATE && c.result == 0 && c.handle == nullptr) created_without_handle = true;
        }
        if (render != nullptr) {
            FUZZ_CHECK(result == (render->result == 0 ? 0 : -1), "frame result %d after render result %d", result,
                       render->result);
        } else {
            // Without a render the frame is answered 0 only when a create
            // reported success but gave no handle.
            FUZZ_CHECK(result == (created_without_handle ? 0 : -1), "frame result %d without a render", result);
        }

        int32_t header[3];
        std::memcpy(header, record.data(), sizeof(header));
        FUZZ_CHECK(header[0] == s0 && header[1] == s1 && header[2] == s2, "shape words written");
        const bool marked = render != nullptr && render->result == 0 && marks;
        for (std::size_t i = 0; i < kFrameBytes; ++i) {
            const uint8_t want = (marked && i < product) ? static_cast<uint8_t>(fill + 1) : fill;
            FUZZ_CHECK(bytes[i] == want, "frame byte %zu is %u, the renderer left %u", i, bytes[i], want);
        }
    }

    void EmitLine(const std::string& line) {
        const int64_t before = qx_fuzz::Tally().records;
        FUZZ_CHECK(qxd_emit_log(line.c_str()) == 0, "no bridge registered");
        FUZZ_CHECK(qx_fuzz::Tally().records == before + 1, "a renderer line gave no record");
        const std::string visible(line.c_str());
        const std::string& message = qx_fuzz::Tally().last_message;
        FUZZ_CHECK(message == "qx_avatar:" + visible, "renderer line '%s' came out as '%s'", visible.c_str(),
                   message.c_str());
    }

    // Checks the calls recorded since `from`, made by instance `in` (during
    // the frame `frame`, or outside a frame when null), and follows its handle.
    std::vector<qxd_call> Observe(Instance& in, int32_t from, const FrameCall* frame) {
        const auto calls = qx_fuzz::CallsSince(from);
        for (const qxd_call& c : calls) {
            switch (c.kind) {
                case QXD_CREATE:
                    FUZZ_CHECK(frame != nullptr, "create outside a frame");
                    FUZZ_CHECK(in.handle == nullptr, "create while holding handle %p", in.handle);
                    if (c.result == 0 && c.handle != nullptr) {
                        in.handle = c.handle;
                        created_.insert(c.handle);
                        shape_of_[c.handle] = {frame->s0, frame->s1, frame->s2};
                    }
                    break;
                case QXD_LOAD_ASSET:
                    FUZZ_CHECK(c.handle != nullptr && c.handle == in.handle, "load into %p, live is %p", c.handle,
                               in.handle);
                    break;
                case QXD_RENDER: {
                    FUZZ_CHECK(frame != nullptr, "render outside a frame");
                    FUZZ_CHECK(c.handle != nullptr && c.handle == in.handle, "render with %p, live is %p", c.handle,
                               in.handle);
                    const auto found = shape_of_.find(c.handle);
                    FUZZ_CHECK(found != shape_of_.end(), "render with a handle never created");
                    const std::vector<int32_t>& shape = found->second;
                    FUZZ_CHECK(c.shape0 == frame->s0 && c.shape1 == frame->s1 && c.shape2 == frame->s2,
                               "render shape differs from the frame's");
                    FUZZ_CHECK(shape[0] == frame->s0 && shape[1] == frame->s1 && shape[2] == frame->s2,
                               "handle %p was made for other shape words", c.handle);
                    FUZZ_CHECK(c.input == frame->bytes && c.output == frame->bytes && c.format == 7,
                               "render not in place or wrong format");
                    break;
                }
                case QXD_DESTROY:
                    FUZZ_CHECK(c.handle != nullptr && c.handle == in.handle, "destroy of %p, live is %p", c.handle,
                               in.handle);
                    ++destroys_[c.handle];
                    in.handle = nullptr;
                    break;
                default:
                    FUZZ_CHECK(false, "unexpected renderer call kind %d", c.kind);
            }
        }
        return calls;
    }

    Instance slots_[2];
    const int32_t live_before_;
    uint32_t frames_ = 0;
    std::set<void*> created_;
    std::map<void*, int> destroys_;
    std::map<void*, std::vector<int32_t>> shape_of_;
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Entry();
    // The bridge is registered by the first Init of the process.
    const std::vector<char> init = qx_fuzz::MakeInitRecord("warm-up");
    void* entry = nullptr;
    FUZZ_CHECK(Entry().Init(init.data(), &entry) == 0, "Init failed");
    FUZZ_CHECK(Entry().Uninit(entry) == 0, "Uninit failed");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    qxd_reset();
    qx_fuzz::ResetLogTally();
    Program program(data, size);
    Run run;
    for (int steps = 0; !program.done() && steps < 256; ++steps) run.Step(program);
    run.Finish();
    // Drop the recorded calls now: memory still held at the end of an input
    // makes libFuzzer run a full leak scan after it.
    qxd_reset();
    return 0;
}
