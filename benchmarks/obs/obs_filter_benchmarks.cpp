// What the OBS filter costs per 1280x720 NV12 frame beyond the render: the
// frame's shape read (its colour space from its matrix), the conversion of
// its planes into the RGBA pixels of the frame record with the copy kept
// of them (the filter's AVX2 kernel, both in one pass) and, after the render, the comparison of the record
// with that copy in bands of rows and the conversion of the bands the
// avatar changed back into the planes (the filter's AVX2 kernel), as the
// filter does them. Beside its baseline in one run: one memcpy of the NV12
// frame (goals: ratio at most 3.0 with nothing drawn, 3.5 with the avatar
// on 70% of the rows). Then each way alone, libyuv's way in beside the
// filter's kernel (which replaced it), the scalar kernel the filter
// takes on processors without AVX2, libyuv's BT.601 way back (the
// filter's for BT.601 frames) beside the kernel, and OBS's video_scaler as the filter used it before, each beside the
// same memcpy.
//
// Every side runs over the same ring of distinct frames, larger than the
// processor's last-level cache, as a pipeline hands them: each frame
// arrives out of the cache, so no side is measured on a frame still there
// from the iteration before. The RGBA frame record is the filter's one
// buffer, reused for every frame, here too, its pixels after its shape
// words as in the filter (so as far into a cache line).
//
// The render is left out of the time; a stand-in for it changes the rows an
// avatar covers (the argument: percent of the frame's height; the sample
// avatar as avatar_host frames it covers about 70).
#include <benchmark/benchmark.h>

#include <media-io/video-scaler.h>
#include <obs.h>

#include <libyuv/convert_argb.h>
#include <libyuv/convert_from_argb.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "comparison_reporter.h"
#include "direct_conversion.h"
#include "frame_converter.h"
#include "frame_shape.h"
#include "qx_avatar_rc_entry.h"
#include "rgba_to_yuv.h"
#include "yuv_matrix.h"
#include "yuv_to_rgba.h"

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
            video_format_get_parameters_for_format(VIDEO_CS_709, VIDEO_RANGE_PARTIAL, VIDEO_FORMAT_NV12,
                                                   frame.color_matrix, frame.color_range_min, frame.color_range_max);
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

// The pixels of a frame record as the filter's session holds them: after
// the record's shape words, in one block.
class RecordPixels {
public:
    RecordPixels() : record_(QX_AVATAR_FRAME_BYTES_OFFSET + kRgbaBytes) {}
    uint8_t* data() { return record_.data() + QX_AVATAR_FRAME_BYTES_OFFSET; }

private:
    std::vector<uint8_t> record_;
};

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

// The rows the stand-in render changes: the top `percent` of the rows from
// a tenth of the height down.
uint32_t first_drawn_row() { return kHeight / 10; }
uint32_t end_of_drawn_rows(int percent) {
    return std::min(kHeight, first_drawn_row() + kHeight * static_cast<uint32_t>(percent) / 100);
}

// The render's stand-in: the red of the middle third of the columns
// inverted in those rows (an inverted byte always differs), in place, as
// the renderer draws.
void stand_in_render(uint8_t* rgba, int percent) {
    for (uint32_t y = first_drawn_row(); y < end_of_drawn_rows(percent); ++y) {
        uint8_t* row = rgba + size_t{y} * kWidth * 4;
        for (uint32_t x = kWidth / 3; x < kWidth * 2 / 3; ++x) row[x * 4] = 255 - row[x * 4];
    }
}

void BM_FilterConversionsNv12(benchmark::State& state) {
    Nv12Ring& frames = ring();
    const int percent = static_cast<int>(state.range(0));
    RecordPixels rgba;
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

// The way in alone, as the filter takes it: its kernel's NV12 to RGBA,
// into the record and the kept copy.
void BM_WayInNv12(benchmark::State& state) {
    Nv12Ring& frames = ring();
    RecordPixels rgba;
    qxavatar_obs::FrameConverter converter;
    if (!OpenConverter(state, &converter)) return;
    size_t i = 0;
    for (auto _ : state) {
        converter.to_rgba(frames.frame(i), rgba.data());
        benchmark::ClobberMemory();
        i = (i + 1) % kRingFrames;
    }
}
BENCHMARK(BM_WayInNv12);

// libyuv's conversion (the filter's way in before), the whole frame at
// once (BT.709, limited range), without the copy the filter keeps.
void BM_LibyuvNv12ToRgba(benchmark::State& state) {
    Nv12Ring& frames = ring();
    std::vector<uint8_t> rgba(kRgbaBytes);
    size_t i = 0;
    for (auto _ : state) {
        const obs_source_frame& frame = frames.frame(i);
        libyuv::NV21ToARGBMatrix(frame.data[0], kWidth, frame.data[1], kWidth, rgba.data(), kWidth * 4,
                                 &libyuv::kYvuH709Constants, kWidth, kHeight);
        benchmark::ClobberMemory();
        i = (i + 1) % kRingFrames;
    }
}
BENCHMARK(BM_LibyuvNv12ToRgba);

// Beside it, the filter's own kernel by the same matrix, the whole frame
// row by row; kept: also into the copy, as the filter calls it.
void BM_KernelNv12ToRgba(benchmark::State& state) {
    Nv12Ring& frames = ring();
    const bool kept = state.range(0) != 0;
    RecordPixels rgba;
    std::vector<uint8_t> copy(kRgbaBytes);
    const qxavatar_obs::RgbCoefficients c =
        qxavatar_obs::rgb_coefficients(qxavatar_obs::yuv_matrix(VIDEO_CS_709, VIDEO_RANGE_PARTIAL));
    const qxavatar_obs::YuvToRgbaKernels& kernels = qxavatar_obs::best_yuv_to_rgba_kernels();
    size_t i = 0;
    for (auto _ : state) {
        const obs_source_frame& frame = frames.frame(i);
        for (uint32_t y = 0; y < kHeight; ++y) {
            const size_t out = size_t{y} * kWidth * 4;
            kernels.nv12(frame.data[0] + size_t{y} * kWidth, frame.data[1] + size_t{y / 2} * kWidth, kWidth, c,
                         rgba.data() + out, kept ? copy.data() + out : nullptr);
        }
        benchmark::ClobberMemory();
        i = (i + 1) % kRingFrames;
    }
    state.SetLabel(kernels.name);
}
BENCHMARK(BM_KernelNv12ToRgba)->ArgName("kept_copy")->Arg(0)->Arg(1);

// Beside it, the way in as the filter took it before: NV12 to I420 to RGBA
// through video_scaler, libswscale's two fast paths.
void BM_ScalerWayInNv12(benchmark::State& state) {
    Nv12Ring& frames = ring();
    std::vector<uint8_t> rgba(kRgbaBytes);
    std::vector<uint8_t> planar(kNv12Bytes);
    const video_scale_info nv12 = {VIDEO_FORMAT_NV12, kWidth, kHeight, VIDEO_RANGE_PARTIAL, VIDEO_CS_709};
    video_scale_info i420 = nv12;
    i420.format = VIDEO_FORMAT_I420;
    const video_scale_info out = {VIDEO_FORMAT_RGBA, kWidth, kHeight, VIDEO_RANGE_FULL, VIDEO_CS_709};
    video_scaler_t* into_planar = nullptr;
    video_scaler_t* into_rgba = nullptr;
    if (video_scaler_create(&into_planar, &i420, &nv12, VIDEO_SCALE_FAST_BILINEAR) != VIDEO_SCALER_SUCCESS ||
        video_scaler_create(&into_rgba, &out, &i420, VIDEO_SCALE_FAST_BILINEAR) != VIDEO_SCALER_SUCCESS) {
        state.SkipWithError("no NV12 to RGBA scalers");
        return;
    }
    uint8_t* planes[3] = {planar.data(), planar.data() + size_t{kWidth} * kHeight,
                          planar.data() + size_t{kWidth} * kHeight * 5 / 4};
    const uint32_t plane_lines[3] = {kWidth, kWidth / 2, kWidth / 2};
    uint8_t* output[1] = {rgba.data()};
    const uint32_t output_lines[1] = {kWidth * 4};
    size_t i = 0;
    for (auto _ : state) {
        const obs_source_frame& frame = frames.frame(i);
        video_scaler_scale(into_planar, planes, plane_lines, frame.data, frame.linesize);
        video_scaler_scale(into_rgba, output, output_lines, planes, plane_lines);
        benchmark::ClobberMemory();
        i = (i + 1) % kRingFrames;
    }
    video_scaler_destroy(into_planar);
    video_scaler_destroy(into_rgba);
}
BENCHMARK(BM_ScalerWayInNv12);

// The rows of the bands the stand-in changes, [top, end), in whole bands.
void drawn_bands(int percent, uint32_t* top, uint32_t* end) {
    const uint32_t band = qxavatar_obs::FrameConverter::kBandRows;
    *top = percent >= 100 ? 0 : first_drawn_row() / band * band;
    *end = percent >= 100 ? kHeight : std::min(kHeight, (end_of_drawn_rows(percent) + band - 1) / band * band);
}

// A rendered record to convert back: the first frame's pixels, drawn into.
std::vector<uint8_t> rendered_record(int percent) {
    std::vector<uint8_t> rgba(kRgbaBytes);
    qxavatar_obs::FrameConverter converter;
    std::string error;
    if (converter.open(qxavatar_obs::shape_of(ring().frame(0)), &error)) {
        converter.to_rgba(ring().frame(0), rgba.data());
    }
    stand_in_render(rgba.data(), percent);
    return rgba;
}

// The way back alone, as the filter takes it: the changed bands' rows
// through the filter's kernel (AVX2 where the processor has it), without
// the comparison that finds them (argument 100: the whole frame).
void BM_WayBackNv12(benchmark::State& state) {
    Nv12Ring& frames = ring();
    const int percent = static_cast<int>(state.range(0));
    const std::vector<uint8_t> rgba = rendered_record(percent);
    qxavatar_obs::DirectConversion direct;
    if (!direct.open(qxavatar_obs::shape_of(frames.frame(0)))) {
        state.SkipWithError("NV12 is not converted directly");
        return;
    }
    uint32_t top, end;
    drawn_bands(percent, &top, &end);
    size_t i = 0;
    for (auto _ : state) {
        direct.rows_back(rgba.data(), top, end - top, frames.frame(i));
        benchmark::ClobberMemory();
        i = (i + 1) % kRingFrames;
    }
    state.SetLabel(qxavatar_obs::best_rgba_to_yuv_kernels().name);
}
BENCHMARK(BM_WayBackNv12)->ArgName("avatar_rows_percent")->Arg(70)->Arg(100);

// The same rows through the kernels of the caller's choice, by the matrix.
void kernel_rows_back(const qxavatar_obs::RgbaToYuvKernels& kernels, const qxavatar_obs::YuvCoefficients& c,
                      const uint8_t* rgba, uint32_t top, uint32_t end, obs_source_frame& frame) {
    for (uint32_t y = top; y < end; y += 2) {
        const uint8_t* in = rgba + size_t{y} * kWidth * 4;
        kernels.nv12(in, in + kWidth * 4, kWidth, c, frame.data[0] + size_t{y} * kWidth,
                     frame.data[0] + size_t{y + 1} * kWidth, frame.data[1] + size_t{y / 2} * kWidth);
    }
}

qxavatar_obs::YuvCoefficients coefficients(video_colorspace colorspace) {
    return qxavatar_obs::yuv_coefficients(qxavatar_obs::yuv_matrix(colorspace, VIDEO_RANGE_PARTIAL));
}

// The scalar kernel, which processors without AVX2 take.
void BM_ScalarWayBackNv12(benchmark::State& state) {
    Nv12Ring& frames = ring();
    const int percent = static_cast<int>(state.range(0));
    const std::vector<uint8_t> rgba = rendered_record(percent);
    const qxavatar_obs::YuvCoefficients c = coefficients(VIDEO_CS_709);
    uint32_t top, end;
    drawn_bands(percent, &top, &end);
    size_t i = 0;
    for (auto _ : state) {
        kernel_rows_back(qxavatar_obs::scalar_rgba_to_yuv_kernels(), c, rgba.data(), top, end, frames.frame(i));
        benchmark::ClobberMemory();
        i = (i + 1) % kRingFrames;
    }
}
BENCHMARK(BM_ScalarWayBackNv12)->ArgName("avatar_rows_percent")->Arg(70);

// libyuv's one matrix from RGBA to NV12, BT.601 limited range (which the
// filter takes for such frames), beside the filter's kernel by the same
// matrix, the whole frame each.
void BM_LibyuvBt601WayBackNv12(benchmark::State& state) {
    Nv12Ring& frames = ring();
    const std::vector<uint8_t> rgba = rendered_record(100);
    size_t i = 0;
    for (auto _ : state) {
        obs_source_frame& frame = frames.frame(i);
        libyuv::ABGRToNV12(rgba.data(), kWidth * 4, frame.data[0], kWidth, frame.data[1], kWidth, kWidth, kHeight);
        benchmark::ClobberMemory();
        i = (i + 1) % kRingFrames;
    }
}
BENCHMARK(BM_LibyuvBt601WayBackNv12);

void BM_KernelBt601WayBackNv12(benchmark::State& state) {
    Nv12Ring& frames = ring();
    const std::vector<uint8_t> rgba = rendered_record(100);
    const qxavatar_obs::YuvCoefficients c = coefficients(VIDEO_CS_601);
    size_t i = 0;
    for (auto _ : state) {
        kernel_rows_back(qxavatar_obs::best_rgba_to_yuv_kernels(), c, rgba.data(), 0, kHeight, frames.frame(i));
        benchmark::ClobberMemory();
        i = (i + 1) % kRingFrames;
    }
}
BENCHMARK(BM_KernelBt601WayBackNv12);

// The whole frame back as the filter took it before: one video_scaler
// (libswscale's general path, no fast path from RGBA to 4:2:0).
void BM_ScalerWayBackNv12(benchmark::State& state) {
    Nv12Ring& frames = ring();
    const std::vector<uint8_t> rgba = rendered_record(100);
    const video_scale_info from = {VIDEO_FORMAT_RGBA, kWidth, kHeight, VIDEO_RANGE_FULL, VIDEO_CS_709};
    const video_scale_info to = {VIDEO_FORMAT_NV12, kWidth, kHeight, VIDEO_RANGE_PARTIAL, VIDEO_CS_709};
    video_scaler_t* back = nullptr;
    if (video_scaler_create(&back, &to, &from, VIDEO_SCALE_FAST_BILINEAR) != VIDEO_SCALER_SUCCESS) {
        state.SkipWithError("no RGBA to NV12 scaler");
        return;
    }
    const uint8_t* const input[1] = {rgba.data()};
    const uint32_t input_lines[1] = {kWidth * 4};
    size_t i = 0;
    for (auto _ : state) {
        obs_source_frame& frame = frames.frame(i);
        video_scaler_scale(back, frame.data, frame.linesize, input, input_lines);
        benchmark::ClobberMemory();
        i = (i + 1) % kRingFrames;
    }
    video_scaler_destroy(back);
}
BENCHMARK(BM_ScalerWayBackNv12);

// A ratio without a goal: where the time goes.
void PrintRatio(const qx_bench::ComparisonReporter& reporter, const char* label, const char* measured,
                const char* baseline) {
    const double m = reporter.NanosPerIteration(measured);
    const double b = reporter.NanosPerIteration(baseline);
    if (m < 0 || b <= 0) {
        std::printf("%-28s (not run)\n", label);
        return;
    }
    std::printf("%-28s %10.2f ns vs %10.2f ns  ratio %5.3f\n", label, m, b, m / b);
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    qx_bench::ComparisonReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    const char* memcpy_row = "BM_MemcpyNv12Frame";
    reporter.PrintComparison("both ways, nothing drawn, vs one memcpy of the NV12 frame",
                             "BM_FilterConversionsNv12/avatar_rows_percent:0", memcpy_row, 3.0, 0);
    reporter.PrintComparison("both ways, avatar on 70% of the rows, vs one memcpy",
                             "BM_FilterConversionsNv12/avatar_rows_percent:70", memcpy_row, 3.5, 0);
    PrintRatio(reporter, "both ways, avatar on 90% of the rows, vs one memcpy",
               "BM_FilterConversionsNv12/avatar_rows_percent:90", memcpy_row);
    PrintRatio(reporter, "the way in alone (kernel, the kept copy), vs one memcpy", "BM_WayInNv12", memcpy_row);
    PrintRatio(reporter, "libyuv's NV12 to RGBA alone, vs one memcpy", "BM_LibyuvNv12ToRgba", memcpy_row);
    PrintRatio(reporter, "the filter's kernel, NV12 to RGBA alone, vs one memcpy", "BM_KernelNv12ToRgba/kept_copy:0",
               memcpy_row);
    PrintRatio(reporter, "the filter's kernel, with the kept copy, vs one memcpy", "BM_KernelNv12ToRgba/kept_copy:1",
               memcpy_row);
    PrintRatio(reporter, "the way back alone, 70% of the rows, vs one memcpy", "BM_WayBackNv12/avatar_rows_percent:70",
               memcpy_row);
    PrintRatio(reporter, "the way back alone, the whole frame, vs one memcpy", "BM_WayBackNv12/avatar_rows_percent:100",
               memcpy_row);
    PrintRatio(reporter, "the scalar kernel, 70% of the rows, vs one memcpy",
               "BM_ScalarWayBackNv12/avatar_rows_percent:70", memcpy_row);
    PrintRatio(reporter, "BT.601, the whole frame back: libyuv (the filter's) vs the kernel",
               "BM_LibyuvBt601WayBackNv12", "BM_KernelBt601WayBackNv12");
    PrintRatio(reporter, "the way in through video_scaler (before), vs one memcpy", "BM_ScalerWayInNv12", memcpy_row);
    PrintRatio(reporter, "the whole frame back through video_scaler (before), vs one memcpy", "BM_ScalerWayBackNv12",
               memcpy_row);
    return 0;
}
