// The frame path's CPU on this platform, for setting the Windows build under
// Wine beside the Linux build on the same machine
// (scripts/windows/bench_wine.sh runs both in turn):
//   build/bin/bench_renderer_platform            (Linux, EGL and OpenGL ES)
//   build-win/bin/bench_renderer_platform.exe    (Windows, WGL and OpenGL 3.3)
// The sample avatar with its hat at 1280x720, RGB and RGBA, by the region
// path (the default) and the full-frame path, each frame's CPU counted over
// the whole process, every thread (the rasteriser's included): handles draw
// in the calling process there, so the Linux run wants
// QX3D_RENDER_PROCESS=inline for the same to hold.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "bench_avatar.h"
#include "qx_avatar3d.h"

namespace {

constexpr uint64_t kFullFramePath = 4;
constexpr int kWidth = 1280, kHeight = 720;

void RenderFrames(benchmark::State& state, uint64_t options) {
    const int channels = static_cast<int>(state.range(0));
    const qx3d_bench::AvatarDirs& dirs = qx3d_bench::AnimatedAvatar();
    AvatarCreateParam param = qx3d_bench::CreateParam(dirs, options);
    void* handle = nullptr;
    if (dirs.model.empty() || qx_avatar3d_create_handle(&handle, &param) != 0) {
        state.SkipWithError("no renderer handle (no OpenGL context, or the scratch folder not written?)");
        return;
    }
    const std::string hat = qx3d_bench::SamplePath("pendants/hat");
    qx_avatar3d_load_asset(handle, hat.c_str(), "params.json");
    std::vector<uint8_t> frame = qx3d_bench::Frame(kWidth, kHeight, channels);
    for (auto _ : state) {
        if (qx_avatar3d_render(handle, frame.data(), frame.data(), 7, kHeight, kWidth, channels) != 0) {
            state.SkipWithError("render failed");
            break;
        }
        benchmark::ClobberMemory();
    }
    qx_avatar3d_destroy_handle(handle);
}

void BM_RegionRender(benchmark::State& state) { RenderFrames(state, 0); }
void BM_FullFrame(benchmark::State& state) { RenderFrames(state, kFullFramePath); }

BENCHMARK(BM_RegionRender)->ArgName("channels")->Arg(3)->Arg(4)->MeasureProcessCPUTime()->MinTime(1.0);
BENCHMARK(BM_FullFrame)->ArgName("channels")->Arg(3)->Arg(4)->MeasureProcessCPUTime()->MinTime(1.0);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    qx3d_bench::RemoveScratchDir();
    return 0;
}
