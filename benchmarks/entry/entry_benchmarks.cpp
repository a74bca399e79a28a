// What the entry library adds on top of the work it delegates, each
// measured beside its baseline in one run:
//  - a steady-state frame through QXAvatarEntryDoProcess against the
//    renderer's render called directly (goal: under 2 ns more);
//  - a parameter text whose values are unchanged against a bare JsonCpp
//    parse of the same text (goal: ratio at most 1.1);
//  - one log record delivered to a no-op callback against one snprintf of
//    an equally long text (goal: ratio at most 2).
// The renderer is the recording double with its recording off, so its
// render costs two atomic operations.
#include <benchmark/benchmark.h>
#include <json/json.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "comparison_reporter.h"
#include "entry_api.h"
#include "qx_avatar_rc_entry.h"
#include "renderer_double.h"

namespace {

const qx_test::EntryApi& Entry() { return qx_test::EntryBesideProgram(); }

void NoOpCallback(int32_t, const char* record) { benchmark::DoNotOptimize(record); }

// Length of the last record the capturing callback saw.
std::size_t g_last_record_length = 0;
void MeasuringCallback(int32_t, const char* record) { g_last_record_length = std::strlen(record); }

constexpr char kTypicalParams[] =
    R"({"model_dir":"/opt/avatar/models/default","mesh_dir":"/opt/avatar/meshes/default",)"
    R"("pendant_dir":"/opt/avatar/pendants/hat"})";

constexpr char kRendererLine[] = "loaded pendant hat from /opt/avatar/pendants/hat (2 meshes, 1 texture)";

class LiveEntry {
public:
    LiveEntry() {
        qxd_reset();
        qxd_set_recording(0);
        qxd_set_render_marks_frame(0);
        Entry().SetLogCallback(&NoOpCallback);
        std::vector<char> init(1024, 0);
        Entry().Init(init.data(), &handle_);
        Entry().UpdateRuntimeParam(handle_, kTypicalParams);
        std::memset(frame_, 0, sizeof(frame_));
        const int32_t shape[3] = {4, 4, 3};
        std::memcpy(frame_, shape, sizeof(shape));
        frames_[0] = frame_;
        Entry().DoProcess(handle_, nullptr, frames_);  // creates the handle
    }
    ~LiveEntry() { Entry().Uninit(handle_); }
    void* handle() const { return handle_; }
    void** frames() { return frames_; }
    uint8_t* bytes() { return frame_ + 12; }

private:
    void* handle_ = nullptr;
    alignas(16) uint8_t frame_[12 + 4 * 4 * 3];
    void* frames_[1];
};

void BM_FrameThroughEntry(benchmark::State& state) {
    LiveEntry entry;
    const auto process = Entry().DoProcess;
    void* const handle = entry.handle();
    void** const frames = entry.frames();
    for (auto _ : state) {
        benchmark::DoNotOptimize(process(handle, nullptr, frames));
    }
}
BENCHMARK(BM_FrameThroughEntry);

void BM_FrameRendererDirect(benchmark::State& state) {
    LiveEntry entry;
    void* handle = nullptr;
    AvatarCreateParam param{};
    qx_avatar3d_create_handle(&handle, &param);
    uint8_t* const bytes = entry.bytes();
    for (auto _ : state) {
        benchmark::DoNotOptimize(qx_avatar3d_render(handle, bytes, bytes, 7, 4, 4, 3));
    }
    qx_avatar3d_destroy_handle(handle);
}
BENCHMARK(BM_FrameRendererDirect);

void BM_ParamsUnchangedThroughEntry(benchmark::State& state) {
    LiveEntry entry;
    for (auto _ : state) {
        benchmark::DoNotOptimize(Entry().UpdateRuntimeParam(entry.handle(), kTypicalParams));
    }
}
BENCHMARK(BM_ParamsUnchangedThroughEntry);

void BM_ParamsBareJsonParse(benchmark::State& state) {
    for (auto _ : state) {
        // The host hands a C text; a parse needs it as a standard string.
        const std::string text(kTypicalParams);
        Json::Value root;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
        Json::Reader reader;
#pragma GCC diagnostic pop
        benchmark::DoNotOptimize(reader.parse(text, root, true));
        benchmark::DoNotOptimize(root);
    }
}
BENCHMARK(BM_ParamsBareJsonParse);

void BM_LogRecordToNoOpCallback(benchmark::State& state) {
    LiveEntry entry;  // registers the bridge through the first Init
    for (auto _ : state) {
        qxd_emit_log(kRendererLine);
    }
}
BENCHMARK(BM_LogRecordToNoOpCallback);

void BM_SnprintfOfEqualLength(benchmark::State& state) {
    LiveEntry entry;
    Entry().SetLogCallback(&MeasuringCallback);
    qxd_emit_log(kRendererLine);
    Entry().SetLogCallback(&NoOpCallback);
    const std::string text(g_last_record_length, 'r');
    static char buffer[10240];
    for (auto _ : state) {
        benchmark::DoNotOptimize(std::snprintf(buffer, sizeof(buffer), "%s", text.c_str()));
        benchmark::ClobberMemory();
    }
    state.counters["record_chars"] = static_cast<double>(g_last_record_length);
}
BENCHMARK(BM_SnprintfOfEqualLength);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    qx_bench::ComparisonReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\nSide by side (measured vs baseline):\n");
    reporter.PrintComparison("frame overhead", "BM_FrameThroughEntry", "BM_FrameRendererDirect", 0, 2.0);
    reporter.PrintComparison("unchanged parameter text", "BM_ParamsUnchangedThroughEntry", "BM_ParamsBareJsonParse",
                             1.1, 0);
    reporter.PrintComparison("one log record", "BM_LogRecordToNoOpCallback", "BM_SnprintfOfEqualLength", 2.0, 0);
    benchmark::Shutdown();
    return 0;
}
