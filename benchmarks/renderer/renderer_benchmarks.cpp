// What one frame costs through qx_avatar3d_render with the sample avatar
// and its hat, against a plain memcpy of the same frame and against the
// naive path that uploads the whole frame, draws over it and reads it all
// back. Goal at 1280x720: the region path within 8 times the memcpy and at
// least 3 times faster than the naive path.
//
// The avatar is the sample with its hat, scaled to 0.63 of the frame height
// so that the region it covers is about a quarter of a 16:9 frame.
// Counters: region_share is the part of the frame the avatar's region
// covers (from the renderer's per-frame log line).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "qx_avatar3d.h"

#if !defined(_WIN32)
#include <stdlib.h>  // mkdtemp
#endif

// The avatar's height as a share of the frame height in the benchmark.
#define QX3D_BENCH_SCALE "0.63"

namespace {

constexpr uint64_t kNoMultisample = 2;
constexpr uint64_t kFullFramePath = 4;

struct Shape {
    int width, height;
};
constexpr Shape kShapes[] = {{640, 360}, {1280, 720}, {1920, 1080}};

double g_region_share = 0.0;

void RegionLine(const char* line) {
    const char* at = std::strstr(line, " region ");
    int x, y, w, h, fw, fh, fc;
    if (at != nullptr && std::sscanf(line, "QX3DAvatar|DEBUG|render|frame %*u %dx%dx%d", &fw, &fh, &fc) == 3 &&
        std::sscanf(at, " region %d,%d %dx%d", &x, &y, &w, &h) == 4) {
        g_region_share = static_cast<double>(w) * h / (static_cast<double>(fw) * fh);
    }
}

// The sample model directory's config.ini with the avatar scaled so that its
// region is about a quarter of a 16:9 frame, written once to a temporary
// model directory (the mesh stays in samples/mesh); removed at the end. The
// second one holds the avatar's clip off (clip = none): the same avatar moved
// as one rigid body by the idle sway, its pose never evaluated.
std::string g_temporary_dir;

const std::string& QuarterModelDir(bool rigid) {
    static const std::string root = [] {
        char pattern[] = "/tmp/qx3d_bench_XXXXXX";
        const char* made = mkdtemp(pattern);
        if (made == nullptr) return std::string();
        g_temporary_dir = made;
        const std::string source = std::string(QX3D_BENCH_SAMPLES_DIR) + "/model/config.ini";
        for (const char* variant : {"animated", "rigid"}) {
            const std::string dir = std::string(made) + "/" + variant;
            std::filesystem::create_directories(dir);
            std::ifstream in(source);
            std::ofstream out(dir + "/config.ini");
            for (std::string line; std::getline(in, line);) {
                out << (line.rfind("scale", 0) == 0 ? "scale = " QX3D_BENCH_SCALE : line) << "\n";
                if (line == "[animation]" && std::string(variant) == "rigid") out << "clip = none\n";
            }
        }
        return std::string(made);
    }();
    static const std::string animated = root.empty() ? std::string(QX3D_BENCH_SAMPLES_DIR) + "/model" : root + "/animated";
    static const std::string held = root.empty() ? animated : root + "/rigid";
    return rigid ? held : animated;
}

void* CreateSampleHandle(uint64_t options, bool rigid = false) {
    AvatarCreateParam param;
    std::memset(&param, 0, sizeof(param));
    std::snprintf(param.mesh_dir, sizeof(param.mesh_dir), "%s/mesh", QX3D_BENCH_SAMPLES_DIR);
    std::snprintf(param.model_dir, sizeof(param.model_dir), "%s", QuarterModelDir(rigid).c_str());
    std::snprintf(param.config_file_name, sizeof(param.config_file_name), "config.ini");
    param.option_u64 = options;
    param.option_u32 = 1;
    void* handle = nullptr;
    if (qx_avatar3d_create_handle(&handle, &param) != 0) return nullptr;
    const std::string hat = std::string(QX3D_BENCH_SAMPLES_DIR) + "/pendants/hat";
    qx_avatar3d_load_asset(handle, hat.c_str(), "params.json");
    return handle;
}

std::vector<uint8_t> Frame(int width, int height, int channels) {
    std::vector<uint8_t> frame(static_cast<size_t>(width) * height * channels);
    for (size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<uint8_t>(i * 7 + (i >> 9));
    return frame;
}

void RenderFrames(benchmark::State& state, uint64_t options, bool rigid = false) {
    const Shape shape = kShapes[state.range(0)];
    const int channels = static_cast<int>(state.range(1));
    void* handle = CreateSampleHandle(options, rigid);
    if (handle == nullptr) {
        state.SkipWithError("no renderer handle (no EGL display?)");
        return;
    }
    std::vector<uint8_t> frame = Frame(shape.width, shape.height, channels);
    for (auto _ : state) {
        if (qx_avatar3d_render(handle, frame.data(), frame.data(), 7, shape.height, shape.width, channels) != 0) {
            state.SkipWithError("render failed");
            break;
        }
        benchmark::ClobberMemory();
    }
    // One more frame with the per-frame line on, for the region's share.
    qx_avatar3d_set_log_callback(&RegionLine, 4);
    qx_avatar3d_render(handle, frame.data(), frame.data(), 7, shape.height, shape.width, channels);
    qx_avatar3d_set_log_callback(nullptr, 0);
    state.counters["region_share"] = g_region_share;
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(frame.size()));
    qx_avatar3d_destroy_handle(handle);
}

void BM_RegionRender(benchmark::State& state) { RenderFrames(state, 0); }
void BM_NaiveFullFrame(benchmark::State& state) { RenderFrames(state, kFullFramePath); }
// The region path without multisampling: what the antialiasing costs.
void BM_RegionRenderAliased(benchmark::State& state) { RenderFrames(state, kNoMultisample); }
// The sample's idle clip off: the skinned, morphing avatar held in its bind
// pose and swayed as one body, against BM_RegionRender's clip (skinning,
// morph weights and the posed region evaluated every frame).
void BM_RegionRenderRigid(benchmark::State& state) { RenderFrames(state, 0, true); }

void BM_Memcpy(benchmark::State& state) {
    const Shape shape = kShapes[state.range(0)];
    const int channels = static_cast<int>(state.range(1));
    const std::vector<uint8_t> source = Frame(shape.width, shape.height, channels);
    std::vector<uint8_t> target(source.size());
    for (auto _ : state) {
        std::memcpy(target.data(), source.data(), source.size());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(source.size()));
}

void Sizes(benchmark::internal::Benchmark* b) {
    b->ArgNames({"size", "channels"});
    for (int size = 0; size < 3; ++size) {
        for (int channels : {3, 4}) b->Args({size, channels});
    }
    b->Unit(benchmark::kMicrosecond);
}

BENCHMARK(BM_RegionRender)->Apply(Sizes)->MinTime(0.3);
BENCHMARK(BM_Memcpy)->Apply(Sizes);
BENCHMARK(BM_NaiveFullFrame)->Apply(Sizes)->MinTime(0.3);
BENCHMARK(BM_RegionRenderAliased)->Apply(Sizes)->MinTime(0.3);
BENCHMARK(BM_RegionRenderRigid)->Apply(Sizes)->MinTime(0.3);

// Keeps the time per iteration of every run for the summary.
class SummaryReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.error_occurred) continue;
            nanos_[run.benchmark_name()] = run.GetAdjustedRealTime() *
                                           (run.time_unit == benchmark::kMicrosecond ? 1e3 : 1.0);
        }
    }
    // By the name's start, so that suffixes such as "/min_time:0.300" do not matter.
    double Nanos(const std::string& prefix) const {
        for (const auto& entry : nanos_) {
            if (entry.first.compare(0, prefix.size(), prefix) == 0 &&
                (entry.first.size() == prefix.size() || entry.first[prefix.size()] == '/')) {
                return entry.second;
            }
        }
        return -1.0;
    }

private:
    std::map<std::string, double> nanos_;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    for (int channels : {3, 4}) {
        const std::string args = "/size:1/channels:" + std::to_string(channels);
        const double region = reporter.Nanos("BM_RegionRender" + args);
        const double copy = reporter.Nanos("BM_Memcpy" + args);
        const double naive = reporter.Nanos("BM_NaiveFullFrame" + args);
        if (region < 0 || copy < 0 || naive < 0) continue;  // filtered out or skipped
        const bool met = region <= 8.0 * copy && naive >= 3.0 * region;
        std::printf("1280x720x%d: region %.0f us = %.1fx memcpy (goal <= 8), naive %.0f us = %.1fx region (goal >= 3): %s\n",
                    channels, region / 1e3, region / copy, naive / 1e3, naive / region, met ? "met" : "NOT met");
        const double rigid = reporter.Nanos("BM_RegionRenderRigid" + args);
        if (rigid > 0) {
            std::printf("1280x720x%d: animated %.0f us = %.2fx the same avatar held rigid (goal <= 1.25): %s\n", channels,
                        region / 1e3, region / rigid, region <= 1.25 * rigid ? "met" : "NOT met");
        }
    }
    benchmark::Shutdown();
    if (!g_temporary_dir.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(g_temporary_dir, ignored);
    }
    return 0;
}
