// What the OBS filter costs per 1280x720 NV12 frame beyond the render: the
// frame's shape read (its colour space from its matrix), the conversion of
// its planes into the RGBA pixels of the frame record and back, both through
// OBS's video_scaler, as the filter does them. Beside its baseline in one
// run: one memcpy of the NV12 frame (goal: ratio at most 4). Also the way
// in alone, NV12 to RGBA through I420 as the filter takes it, beside one
// scaler straight from NV12 to RGBA (goal: faster).
#include <benchmark/benchmark.h>

#include <obs.h>
#include <media-io/video-scaler.h>

#include <cstring>
#include <vector>

#include "comparison_reporter.h"
#include "frame_converter.h"
#include "frame_shape.h"

namespace {

constexpr uint32_t kWidth = 1280;
constexpr uint32_t kHeight = 720;
constexpr size_t kNv12Bytes = size_t{kWidth} * kHeight * 3 / 2;

// A camera's NV12 frame (BT.709, limited range) with a smooth picture.
struct Nv12Frame {
    std::vector<uint8_t> bytes = std::vector<uint8_t>(kNv12Bytes);
    obs_source_frame frame = {};
    Nv12Frame() {
        for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(16 + (i * 7 / 5) % 220);
        frame.data[0] = bytes.data();
        frame.data[1] = bytes.data() + size_t{kWidth} * kHeight;
        frame.linesize[0] = frame.linesize[1] = kWidth;
        frame.width = kWidth;
        frame.height = kHeight;
        frame.format = VIDEO_FORMAT_NV12;
        frame.full_range = false;
        video_format_get_parameters_for_format(VIDEO_CS_709, VIDEO_RANGE_PARTIAL, VIDEO_FORMAT_NV12,
                                               frame.color_matrix, frame.color_range_min,
                                               frame.color_range_max);
    }
};

void BM_MemcpyNv12Frame(benchmark::State& state) {
    Nv12Frame source;
    std::vector<uint8_t> copy(kNv12Bytes);
    for (auto _ : state) {
        std::memcpy(copy.data(), source.bytes.data(), kNv12Bytes);
        benchmark::DoNotOptimize(copy.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kNv12Bytes));
}
BENCHMARK(BM_MemcpyNv12Frame);

void BM_FilterConversionsNv12(benchmark::State& state) {
    Nv12Frame source;
    std::vector<uint8_t> rgba(size_t{kWidth} * kHeight * 4);
    qxavatar_obs::FrameConverter converter;
    std::string error;
    if (!converter.open(qxavatar_obs::shape_of(source.frame), &error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    for (auto _ : state) {
        const qxavatar_obs::FrameShape shape = qxavatar_obs::shape_of(source.frame);
        benchmark::DoNotOptimize(shape);
        converter.to_rgba(source.frame, rgba.data());
        converter.from_rgba(rgba.data(), source.frame);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kNv12Bytes));
}
BENCHMARK(BM_FilterConversionsNv12);

// The way in alone, as the filter takes it (NV12 to I420 to RGBA), beside
// one video_scaler straight from NV12 to RGBA (libswscale's general path).
void BM_FilterNv12ToRgba(benchmark::State& state) {
    Nv12Frame source;
    std::vector<uint8_t> rgba(size_t{kWidth} * kHeight * 4);
    qxavatar_obs::FrameConverter converter;
    std::string error;
    if (!converter.open(qxavatar_obs::shape_of(source.frame), &error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    for (auto _ : state) {
        converter.to_rgba(source.frame, rgba.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_FilterNv12ToRgba);

void BM_OneScalerNv12ToRgba(benchmark::State& state) {
    Nv12Frame source;
    std::vector<uint8_t> rgba(size_t{kWidth} * kHeight * 4);
    const video_scale_info from = {VIDEO_FORMAT_NV12, kWidth, kHeight, VIDEO_RANGE_PARTIAL, VIDEO_CS_709};
    const video_scale_info to = {VIDEO_FORMAT_RGBA, kWidth, kHeight, VIDEO_RANGE_FULL, VIDEO_CS_709};
    video_scaler_t* scaler = nullptr;
    if (video_scaler_create(&scaler, &to, &from, VIDEO_SCALE_FAST_BILINEAR) != VIDEO_SCALER_SUCCESS) {
        state.SkipWithError("no NV12 to RGBA scaler");
        return;
    }
    uint8_t* output[1] = {rgba.data()};
    const uint32_t output_lines[1] = {kWidth * 4};
    for (auto _ : state) {
        video_scaler_scale(scaler, output, output_lines, source.frame.data, source.frame.linesize);
        benchmark::ClobberMemory();
    }
    video_scaler_destroy(scaler);
}
BENCHMARK(BM_OneScalerNv12ToRgba);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    qx_bench::ComparisonReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    reporter.PrintComparison("conversions both ways vs one memcpy of the NV12 frame",
                             "BM_FilterConversionsNv12", "BM_MemcpyNv12Frame", 4.0, 0);
    reporter.PrintComparison("NV12 to RGBA through I420 vs one scaler", "BM_FilterNv12ToRgba",
                             "BM_OneScalerNv12ToRgba", 1.0, 0);
    return 0;
}
