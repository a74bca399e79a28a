// What the OBS filter costs per 1280x720 NV12 frame beyond the render: the
// frame's shape read (its colour space from its matrix), the conversion of
// its planes into the RGBA pixels of the frame record and, after the render,
// of the bands of rows the avatar changed back into the planes, through
// OBS's video_scaler, as the filter does them. Beside its baseline in one
// run: one memcpy of the NV12 frame (goal: ratio at most 4).
//
// Both sides run over the same ring of distinct frames, larger than the
// processor's last-level cache, as a pipeline hands them: each frame
// arrives out of the cache, so neither side is measured on a frame still
// there from the iteration before. The RGBA frame record is the filter's
// one buffer, reused for every frame, here too.
//
// The render is left out of the time; a stand-in for it changes the rows an
// avatar covers (the argument: percent of the frame's height; the sample
// avatar as avatar_host frames it covers about 70). Also the way in alone,
// NV12 to RGBA through I420 as the filter takes it, beside one scaler
// straight from NV12 to RGBA (goal: faster).
#include <benchmark/benchmark.h>

#include <obs.h>
#include <media-io/video-scaler.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "comparison_reporter.h"
#include "frame_converter.h"
#include "frame_shape.h"

namespace {

constexpr uint32_t kWidth = 1280;
constexpr uint32_t kHeight = 720;
constexpr size_t kNv12Bytes = size_t{kWidth} * kHeight * 3 / 2;
constexpr size_t kRgbaBytes = size_t{kWidth} * kHeight * 4;
// 96 frames of 1.38 MB: 133 MB, well beyond the last-level caches of
// today's processors (32 MB on the machine of BENCHMARKS.md).
constexpr size_t kRingFrames = 96;

// Camera frames (BT.709, limited range) with a smooth picture, each a
// little different, side by side in one block.
class Nv12Ring {
public:
    Nv12Ring() : bytes_(kRingFrames * kNv12Bytes), frames_(kRingFrames) {
        for (size_t i = 0; i < bytes_.size(); ++i) {
            bytes_[i] = static_cast<uint8_t>(16 + (i * 7 / 5 + i / kNv12Bytes) % 220);
        }
        for (size_t f = 0; f < kRingFrames; ++f) {
            obs_source_frame& frame = frames_[f];
            frame.data[0] = bytes_.data() + f * kNv12Bytes;
            frame.data[1] = frame.data[0] + size_t{kWidth} * kHeight;
            frame.linesize[0] = frame.linesize[1] = kWidth;
            frame.width = kWidth;
            frame.height = kHeight;
            frame.format = VIDEO_FORMAT_NV12;
            frame.full_range = false;
            video_format_get_parameters_for_format(VIDEO_CS_709, VIDEO_RANGE_PARTIAL,
                                                   VIDEO_FORMAT_NV12, frame.color_matrix,
                                                   frame.color_range_min, frame.color_range_max);
        }
    }
    obs_source_frame& frame(size_t i) { return frames_[i]; }
    const uint8_t* bytes(size_t i) const { return bytes_.data() + i * kNv12Bytes; }

private:
    std::vector<uint8_t> bytes_;
    std::vector<obs_source_frame> frames_;
};

Nv12Ring& ring() {
    static Nv12Ring shared;
    return shared;
}

// Opens `converter` for the ring's frames; false, the benchmark skipped
// with the reason, when it cannot.
bool OpenConverter(benchmark::State& state, qxavatar_obs::FrameConverter* converter) {
    std::string error;
    if (converter->open(qxavatar_obs::shape_of(ring().frame(0)), &error)) return true;
    state.SkipWithError(error.c_str());
    return false;
}

// One memcpy of each frame of the ring into a ring of copies as large.
void BM_MemcpyNv12Frame(benchmark::State& state) {
    Nv12Ring& frames = ring();
    std::vector<uint8_t> copies(kRingFrames * kNv12Bytes, 0);
    size_t i = 0;
    for (auto _ : state) {
        std::memcpy(copies.data() + i * kNv12Bytes, frames.bytes(i), kNv12Bytes);
        benchmark::DoNotOptimize(copies.data());
        benchmark::ClobberMemory();
        i = (i + 1) % kRingFrames;
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kNv12Bytes));
}
BENCHMARK(BM_MemcpyNv12Frame);

// The render's stand-in: the red of the middle third of the columns
// inverted in the top `percent` of the rows from a tenth of the height down
// (an inverted byte always differs), in place, as the renderer draws.
void stand_in_render(uint8_t* rgba, int percent) {
    const uint32_t first = kHeight / 10;
    const uint32_t end = std::min(kHeight, first + kHeight * static_cast<uint32_t>(percent) / 100);
    for (uint32_t y = first; y < end; ++y) {
        uint8_t* row = rgba + size_t{y} * kWidth * 4;
        for (uint32_t x = kWidth / 3; x < kWidth * 2 / 3; ++x) row[x * 4] = 255 - row[x * 4];
    }
}

void BM_FilterConversionsNv12(benchmark::State& state) {
    Nv12Ring& frames = ring();
    const int percent = static_cast<int>(state.range(0));
    std::vector<uint8_t> rgba(kRgbaBytes);
    qxavatar_obs::FrameConverter converter;
    if (!OpenConverter(state, &converter)) return;
    size_t i = 0;
    for (auto _ : state) {
        obs_source_frame& frame = frames.frame(i);
        const qxavatar_obs::FrameShape shape = qxavatar_obs::shape_of(frame);
        benchmark::DoNotOptimize(shape);
        converter.to_rgba(frame, rgba.data());
        state.PauseTiming();
        stand_in_render(rgba.data(), percent);
        state.ResumeTiming();
        converter.from_rgba(rgba.data(), frame);
        benchmark::ClobberMemory();
        i = (i + 1) % kRingFrames;
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kNv12Bytes));
}
BENCHMARK(BM_FilterConversionsNv12)->ArgName("avatar_rows_percent")->Arg(0)->Arg(70)->Arg(90);

// Beside it, the way back as the filter took it before converting bands:
// the whole rendered frame back through one video_scaler.
void BM_WholeFrameBackNv12(benchmark::State& state) {
    Nv12Ring& frames = ring();
    std::vector<uint8_t> rgba(kRgbaBytes);
    qxavatar_obs::FrameConverter converter;
    std::string error;
    const video_scale_info from = {VIDEO_FORMAT_RGBA, kWidth, kHeight, VIDEO_RANGE_FULL, VIDEO_CS_709};
    const video_scale_info to = {VIDEO_FORMAT_NV12, kWidth, kHeight, VIDEO_RANGE_PARTIAL, VIDEO_CS_709};
    video_scaler_t* back = nullptr;
    if (!converter.open(qxavatar_obs::shape_of(frames.frame(0)), &error) ||
        video_scaler_create(&back, &to, &from, VIDEO_SCALE_FAST_BILINEAR) != VIDEO_SCALER_SUCCESS) {
        state.SkipWithError("no NV12 conversions");
        return;
    }
    const uint8_t* const input[1] = {rgba.data()};
    const uint32_t input_lines[1] = {kWidth * 4};
    size_t i = 0;
    for (auto _ : state) {
        obs_source_frame& frame = frames.frame(i);
        const qxavatar_obs::FrameShape shape = qxavatar_obs::shape_of(frame);
        benchmark::DoNotOptimize(shape);
        converter.to_rgba(frame, rgba.data());
        state.PauseTiming();
        stand_in_render(rgba.data(), 70);
        state.ResumeTiming();
        video_scaler_scale(back, frame.data, frame.linesize, input, input_lines);
        benchmark::ClobberMemory();
        i = (i + 1) % kRingFrames;
    }
    video_scaler_destroy(back);
}
BENCHMARK(BM_WholeFrameBackNv12);

// The way in alone, as the filter takes it (NV12 to I420 to RGBA), beside
// one video_scaler straight from NV12 to RGBA (libswscale's general path).
void BM_FilterNv12ToRgba(benchmark::State& state) {
    Nv12Ring& frames = ring();
    std::vector<uint8_t> rgba(kRgbaBytes);
    qxavatar_obs::FrameConverter converter;
    if (!OpenConverter(state, &converter)) return;
    size_t i = 0;
    for (auto _ : state) {
        converter.to_rgba(frames.frame(i), rgba.data());
        benchmark::ClobberMemory();
        i = (i + 1) % kRingFrames;
    }
}
BENCHMARK(BM_FilterNv12ToRgba);

void BM_OneScalerNv12ToRgba(benchmark::State& state) {
    Nv12Ring& frames = ring();
    std::vector<uint8_t> rgba(kRgbaBytes);
    const video_scale_info from = {VIDEO_FORMAT_NV12, kWidth, kHeight, VIDEO_RANGE_PARTIAL, VIDEO_CS_709};
    const video_scale_info to = {VIDEO_FORMAT_RGBA, kWidth, kHeight, VIDEO_RANGE_FULL, VIDEO_CS_709};
    video_scaler_t* scaler = nullptr;
    if (video_scaler_create(&scaler, &to, &from, VIDEO_SCALE_FAST_BILINEAR) != VIDEO_SCALER_SUCCESS) {
        state.SkipWithError("no NV12 to RGBA scaler");
        return;
    }
    uint8_t* output[1] = {rgba.data()};
    const uint32_t output_lines[1] = {kWidth * 4};
    size_t i = 0;
    for (auto _ : state) {
        const obs_source_frame& frame = frames.frame(i);
        video_scaler_scale(scaler, output, output_lines, frame.data, frame.linesize);
        benchmark::ClobberMemory();
        i = (i + 1) % kRingFrames;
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
    reporter.PrintComparison("conversions both ways, nothing drawn, vs one memcpy of the NV12 frame",
                             "BM_FilterConversionsNv12/avatar_rows_percent:0", "BM_MemcpyNv12Frame",
                             4.0, 0);
    reporter.PrintComparison("conversions both ways, avatar on 70% of the rows, vs one memcpy",
                             "BM_FilterConversionsNv12/avatar_rows_percent:70",
                             "BM_MemcpyNv12Frame", 4.0, 0);
    reporter.PrintComparison("conversions both ways, avatar on 90% of the rows, vs one memcpy",
                             "BM_FilterConversionsNv12/avatar_rows_percent:90",
                             "BM_MemcpyNv12Frame", 4.0, 0);
    reporter.PrintComparison("before the bands: the whole frame back, avatar on 70% of the rows, vs one memcpy",
                             "BM_WholeFrameBackNv12", "BM_MemcpyNv12Frame", 4.0, 0);
    reporter.PrintComparison("NV12 to RGBA through I420 vs one scaler", "BM_FilterNv12ToRgba",
                             "BM_OneScalerNv12ToRgba", 1.0, 0);
    return 0;
}
