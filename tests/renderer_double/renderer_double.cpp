// The recording renderer double: the five renderer functions and the control
// interface of renderer_double.h.
#define QX3D_BUILDING_RENDERER 1
#include "renderer_double.h"

#include <atomic>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "test_platform.h"

namespace {

// One entry of the call log. The strings and the parameter block are copies owned by the entry, so
// a test can read them after the caller has freed or reused its own buffers.
struct RecordedCall {
    qxd_call call{};
    std::string dir;
    std::string file_name;
    // Tells a load whose texts were null, stored here as empty strings, from a call that has no
    // texts. The text accessors return null for the latter.
    bool has_texts = false;
    std::vector<uint8_t> create_block;
};

// Length of the tables indexed by call kind. The control functions accept kinds 1 to 5 and ignore
// 0, negative values and anything from 6 up.
constexpr int kKinds = 6;

// Everything here is read and written under the mutex. The atomics below sit outside it so that
// counting, the quick render path and log delivery need no lock.
struct DoubleState {
    std::mutex mutex;
    bool recording = true;
    std::deque<RecordedCall> calls;  // deque: stable addresses for the text accessors
    // Results to hand out once each, in the order they were pushed, before the default of that
    // kind applies again.
    std::deque<int32_t> queued[kKinds];
    int32_t default_result[kKinds] = {0, 0, 0, 0, 0, 0};
    bool create_writes_handle = true;
    bool render_marks_frame = true;
    std::set<void*> live;
    std::set<void*> destroyed;
    // Handles are plain numbers that are not dereferenced here: 0x1000, then 0x1010, and so on.
    // The counter survives a reset, so a stale handle from an earlier test doesn't match a new
    // one.
    uintptr_t next_handle = 0x1000;
    int32_t faults = 0;
};

DoubleState& State() {
    static DoubleState* state = new DoubleState();  // never destroyed: threads may outlive main
    return *state;
}

std::atomic<int64_t> g_counts[kKinds];
std::atomic<qx_avatar3d_log_callback> g_log_callback{nullptr};
std::atomic<int32_t> g_log_level{0};
std::atomic<int32_t> g_log_registrations{0};
// The steady-state render needs no lock when nothing is recorded or queued.
std::atomic<bool> g_render_fast{false};

// Call with the mutex held after changing any of the four inputs. Taking the last queued render
// result doesn't recompute the flag, so renders stay on the locked path until the next control
// call. They return the same results there, just more slowly.
void UpdateFastRender(DoubleState& s) {
    g_render_fast.store(
        !s.recording && s.queued[QXD_RENDER].empty() && !s.render_marks_frame && s.default_result[QXD_RENDER] == 0,
        std::memory_order_relaxed);
}

// Takes the oldest queued result, else the default. With 3 and 11 queued and a default of 0,
// successive calls give 3, 11, 0, 0. Needs the mutex held.
int32_t NextResult(DoubleState& s, int kind) {
    auto& queue = s.queued[kind];
    if (queue.empty()) return s.default_result[kind];
    const int32_t result = queue.front();
    queue.pop_front();
    return result;
}

// Returns null while recording is off, which is why callers test the pointer before filling in the
// entry. The mutex must stay held until they finish, because a reset clears the log.
RecordedCall* Record(DoubleState& s, int kind) {
    if (!s.recording) return nullptr;
    s.calls.emplace_back();
    RecordedCall& r = s.calls.back();
    r.call.kind = kind;
    r.call.thread_id = qx_test::ThisThreadId();
    return &r;
}

// Counts a null or unknown handle as a fault instead of stopping, so the call still returns its
// scripted result and the test reads the total afterwards.
void CheckHandle(DoubleState& s, void* handle) {
    if (handle == nullptr || s.live.count(handle) == 0) ++s.faults;
}

}  // namespace

extern "C" {

QX3D_API int32_t qx_avatar3d_create_handle(void** handle, const AvatarCreateParam* param) {
    g_counts[QXD_CREATE].fetch_add(1);
    DoubleState& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    const int32_t result = NextResult(s, QXD_CREATE);
    void* made = nullptr;
    // A scripted failure, or writing switched off, leaves the caller's slot untouched and adds no
    // live handle.
    if (result == 0 && s.create_writes_handle && handle != nullptr) {
        made = reinterpret_cast<void*>(s.next_handle);
        s.next_handle += 0x10;
        s.live.insert(made);
        *handle = made;
    }
    if (handle == nullptr || param == nullptr) ++s.faults;
    if (RecordedCall* r = Record(s, QXD_CREATE)) {
        r->call.result = result;
        r->call.handle = made;
        r->call.handle_slot = handle;
        if (param != nullptr) {
            const uint8_t* bytes = reinterpret_cast<const uint8_t*>(param);
            r->create_block.assign(bytes, bytes + sizeof(AvatarCreateParam));
        }
    }
    return result;
}

QX3D_API int32_t qx_avatar3d_load_asset(void* handle, const char* dir, const char* file_name) {
    g_counts[QXD_LOAD_ASSET].fetch_add(1);
    DoubleState& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    CheckHandle(s, handle);
    const int32_t result = NextResult(s, QXD_LOAD_ASSET);
    if (RecordedCall* r = Record(s, QXD_LOAD_ASSET)) {
        r->call.result = result;
        r->call.handle = handle;
        r->has_texts = true;
        r->dir = dir != nullptr ? dir : "";
        r->file_name = file_name != nullptr ? file_name : "";
    }
    return result;
}

QX3D_API int32_t qx_avatar3d_render(void* handle, const uint8_t* input, uint8_t* output, int32_t format, int32_t shape0,
                                    int32_t shape1, int32_t shape2) {
    // Counted before the quick return, so the total includes renders that take no lock.
    g_counts[QXD_RENDER].fetch_add(1, std::memory_order_relaxed);
    // This path skips the handle check as well as the log, so a bad handle adds no fault while it
    // is active.
    if (g_render_fast.load(std::memory_order_relaxed)) return 0;

    DoubleState& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    CheckHandle(s, handle);
    const int32_t result = NextResult(s, QXD_RENDER);
    // Marks the frame by adding one to each byte, with 255 wrapping to 0. Input and output may be
    // the same buffer, since each byte is read before its own position is written.
    if (result == 0 && s.render_marks_frame && input != nullptr && output != nullptr && shape0 > 0 && shape1 > 0 &&
        shape2 > 0) {
        // Widened before multiplying: 65536 x 65536 x 1 is 2^32, which doesn't fit in 32 bits.
        const uint64_t bytes =
            static_cast<uint64_t>(shape0) * static_cast<uint64_t>(shape1) * static_cast<uint64_t>(shape2);
        // Shapes above 2^28 bytes (268,435,456) are left unmarked, yet the call still returns its
        // result and is recorded. A 321 x 181 x 3 frame is 174,303 bytes.
        if (bytes <= (uint64_t{1} << 28)) {
            for (uint64_t i = 0; i < bytes; ++i) output[i] = static_cast<uint8_t>(input[i] + 1);
        }
    }
    if (RecordedCall* r = Record(s, QXD_RENDER)) {
        r->call.result = result;
        r->call.handle = handle;
        r->call.input = input;
        r->call.output = output;
        r->call.format = format;
        r->call.shape0 = shape0;
        r->call.shape1 = shape1;
        r->call.shape2 = shape2;
    }
    return result;
}

QX3D_API int32_t qx_avatar3d_destroy_handle(void* handle) {
    g_counts[QXD_DESTROY].fetch_add(1);
    DoubleState& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    // Must come before the erase, which would make a valid handle look unknown. A second destroy
    // of the same handle is then counted as a fault.
    CheckHandle(s, handle);
    s.live.erase(handle);
    s.destroyed.insert(handle);
    // The handle has already left the live set, so a scripted failure changes the return value but
    // doesn't keep it alive.
    const int32_t result = NextResult(s, QXD_DESTROY);
    if (RecordedCall* r = Record(s, QXD_DESTROY)) {
        r->call.result = result;
        r->call.handle = handle;
    }
    return result;
}

QX3D_API int32_t qx_avatar3d_set_log_callback(qx_avatar3d_log_callback callback, int32_t level) {
    g_counts[QXD_SET_LOG_CALLBACK].fetch_add(1);
    // Kept apart from the per-kind count because a reset clears that one and leaves this running
    // total alone.
    g_log_registrations.fetch_add(1);
    // Stored whatever result is scripted, so a registration that reports failure still receives
    // emitted lines.
    g_log_callback.store(callback);
    g_log_level.store(level);
    DoubleState& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    const int32_t result = NextResult(s, QXD_SET_LOG_CALLBACK);
    if (RecordedCall* r = Record(s, QXD_SET_LOG_CALLBACK)) {
        r->call.result = result;
        r->call.log_callback = callback;
        r->call.log_level = level;
    }
    return result;
}

// Returns scripting, log, counts and faults to their starting values. Live handles, the handle
// counter and the registered log callback stay, so handles a test leaves undestroyed still show in
// the next test's live count.
QXD_API void qxd_reset(void) {
    DoubleState& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.calls.clear();
    for (auto& q : s.queued) q.clear();
    for (auto& r : s.default_result) r = 0;
    for (auto& c : g_counts) c.store(0);
    s.recording = true;
    s.create_writes_handle = true;
    s.render_marks_frame = true;
    s.faults = 0;
    UpdateFastRender(s);
}

QXD_API void qxd_set_recording(int32_t on) {
    DoubleState& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.recording = on != 0;
    UpdateFastRender(s);
}

QXD_API int32_t qxd_call_count(void) {
    DoubleState& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    return static_cast<int32_t>(s.calls.size());
}

QXD_API int32_t qxd_get_call(int32_t index, qxd_call* out) {
    DoubleState& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (index < 0 || static_cast<size_t>(index) >= s.calls.size() || out == nullptr) return -1;
    *out = s.calls[static_cast<size_t>(index)].call;
    return 0;
}

// The pointer outlives the lock because later calls don't move existing entries. It is valid until
// the next reset.
QXD_API const char* qxd_call_dir(int32_t index) {
    DoubleState& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (index < 0 || static_cast<size_t>(index) >= s.calls.size()) return nullptr;
    const RecordedCall& r = s.calls[static_cast<size_t>(index)];
    return r.has_texts ? r.dir.c_str() : nullptr;
}

QXD_API const char* qxd_call_file_name(int32_t index) {
    DoubleState& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (index < 0 || static_cast<size_t>(index) >= s.calls.size()) return nullptr;
    const RecordedCall& r = s.calls[static_cast<size_t>(index)];
    return r.has_texts ? r.file_name.c_str() : nullptr;
}

// Null for an entry without a block, which includes a create call that was given a null parameter.
// The bytes stay valid until the next reset.
QXD_API const uint8_t* qxd_call_create_block(int32_t index) {
    DoubleState& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (index < 0 || static_cast<size_t>(index) >= s.calls.size()) return nullptr;
    const RecordedCall& r = s.calls[static_cast<size_t>(index)];
    return r.create_block.empty() ? nullptr : r.create_block.data();
}

// Includes calls made while recording was off, unlike the length of the log.
QXD_API int64_t qxd_count_of(int32_t kind) {
    if (kind <= 0 || kind >= kKinds) return 0;
    return g_counts[kind].load();
}

QXD_API void qxd_push_result(int32_t kind, int32_t result) {
    if (kind <= 0 || kind >= kKinds) return;
    DoubleState& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.queued[kind].push_back(result);
    UpdateFastRender(s);
}

QXD_API void qxd_set_default_result(int32_t kind, int32_t result) {
    if (kind <= 0 || kind >= kKinds) return;
    DoubleState& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.default_result[kind] = result;
    UpdateFastRender(s);
}

QXD_API void qxd_set_create_writes_handle(int32_t on) {
    DoubleState& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.create_writes_handle = on != 0;
}

QXD_API void qxd_set_render_marks_frame(int32_t on) {
    DoubleState& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.render_marks_frame = on != 0;
    UpdateFastRender(s);
}

QXD_API int32_t qxd_live_handle_count(void) {
    DoubleState& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    return static_cast<int32_t>(s.live.size());
}

QXD_API int32_t qxd_fault_count(void) {
    DoubleState& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.faults;
}

QXD_API int32_t qxd_log_registrations_in_process(void) { return g_log_registrations.load(); }

QXD_API qx_avatar3d_log_callback qxd_registered_log_callback(void) { return g_log_callback.load(); }

// Runs the callback on the calling thread without holding the mutex, so the callback can itself
// call into this double without deadlocking.
QXD_API int32_t qxd_emit_log(const char* line) {
    const qx_avatar3d_log_callback callback = g_log_callback.load();
    if (callback == nullptr) return -1;
    callback(line);
    return 0;
}

QXD_API int32_t qxd_emit_log_on_own_thread(const char* line, uint32_t* thread_id) {
    const qx_avatar3d_log_callback callback = g_log_callback.load();
    if (callback == nullptr) return -1;
    std::string copy = line != nullptr ? line : "";
    uint32_t id = 0;
    std::thread worker([&] {
        id = qx_test::ThisThreadId();
        callback(copy.c_str());
    });
    // The join makes the plain id safe to read here, and keeps the captured locals alive for as
    // long as the thread uses them.
    worker.join();
    if (thread_id != nullptr) *thread_id = id;
    return 0;
}

QXD_API uint32_t qxd_current_thread_id(void) { return qx_test::ThisThreadId(); }

}  // extern "C"
