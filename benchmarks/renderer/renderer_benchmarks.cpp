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
//
// Beside them: the skinned avatar playing its clip (joints, morph weights)
// against the same avatar baked rigid, goal at most 1.25 times at 1280x720;
// and a VRM of about 10 MB created through qx_avatar3d_create_handle, goal
// under one second, next to reading the file and a 2 MB one (linear in the
// file's size). Last, the spring bone step of a VRM with chains against
// posing its skeleton alone, goal at most 0.05 ms per frame.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "core/composite.h"
#include "qx_avatar3d.h"
#include "scene/gltf_loader.h"
#include "scene/pose.h"
#include "scene/spring_bone_simulation.h"

#include "bench_avatar.h"
#include "bench_models.h"

#include <stdlib.h>  // setenv

namespace {

constexpr uint64_t kNoMultisample = 2;
constexpr uint64_t kFullFramePath = 4;
constexpr uint64_t kMultisample = 8;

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

// The benchmark's scratch folder (qx3d_bench::ScratchDir), made once and
// removed at the end:
//   animated/  the sample's config.ini with the avatar scaled so that its
//              region is about a quarter of a 16:9 frame (the mesh stays in
//              samples/mesh): the skinned avatar playing its idle clip
//   rigid/     the same config.ini and mesh/, the sample baked rigid (no
//              skin, clip or morph target), swayed as one body by the idle
//              motion
//   load_<MB>/ model/config.ini and mesh/avatar.vrm, the sample VRM grown
//              to about that many megabytes
using qx3d_bench::AvatarDirs;
using qx3d_bench::ScratchDir;
using qx3d_bench::WriteConfig;

const AvatarDirs& FrameAvatar(bool rigid) {
    static const AvatarDirs held = [] {
        const std::string dir = ScratchDir() + "/rigid";
        std::filesystem::create_directories(dir + "/mesh");
        if (ScratchDir().empty() || !WriteConfig(dir, qx3d_bench::kAvatarScale, "") ||
            !qx3d_bench::WriteRigidCopy(qx3d_bench::SamplePath("mesh/sample_avatar.glb"),
                                        dir + "/mesh/sample_avatar.glb")) {
            return AvatarDirs{};
        }
        return AvatarDirs{dir, dir + "/mesh"};
    }();
    return rigid ? held : qx3d_bench::AnimatedAvatar();
}

void* CreateSampleHandle(uint64_t options, bool rigid = false) {
    const AvatarDirs& dirs = FrameAvatar(rigid);
    if (dirs.model.empty()) return nullptr;
    AvatarCreateParam param = qx3d_bench::CreateParam(dirs, options);
    void* handle = nullptr;
    if (qx_avatar3d_create_handle(&handle, &param) != 0) return nullptr;
    const std::string hat = qx3d_bench::SamplePath("pendants/hat");
    qx_avatar3d_load_asset(handle, hat.c_str(), "params.json");
    return handle;
}

using qx3d_bench::Frame;

void RenderFrames(benchmark::State& state, uint64_t options, bool rigid = false, bool edge_smoothing = false) {
    const Shape shape = kShapes[state.range(0)];
    const int channels = static_cast<int>(state.range(1));
    // The renderer reads the choice of its antialiasing when a handle is made.
    if (edge_smoothing) setenv("QX3D_EDGE_SMOOTHING", "1", 1);
    void* handle = CreateSampleHandle(options, rigid);
    if (edge_smoothing) unsetenv("QX3D_EDGE_SMOOTHING");
    if (handle == nullptr) {
        state.SkipWithError("no renderer handle (no EGL display, or the scratch folder not written?)");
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
// The region path with the edge-smoothing pass in place of the default.
void BM_RegionRenderSmoothed(benchmark::State& state) { RenderFrames(state, 0, false, true); }
// The region path with 4x multisampling (create option bit 3) in place of
// the default, the silhouette pass.
void BM_RegionRenderMultisampled(benchmark::State& state) { RenderFrames(state, kMultisample); }
// The same avatar drawn rigid: baked without skin, clip or morph targets and
// swayed as one body, against BM_RegionRender's skinned avatar playing its
// clip (joint matrices, morph weights and the posed region every frame).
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

// A layer as the renderer reads one back: an upright ellipse (a figure)
// filling the rect's middle, opaque inside, its coverage falling over two
// pixels at the edge, clear around it; or (`partial`) every pixel partly
// covered, the slow case.
std::vector<uint8_t> FigureLayer(int width, int height, bool partial) {
    std::vector<uint8_t> layer(static_cast<size_t>(width) * height * 4);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const double dx = (x + 0.5 - width / 2.0) / (width * 0.3), dy = (y + 0.5 - height / 2.0) / (height * 0.45);
            const double inside = (1.0 - std::sqrt(dx * dx + dy * dy)) * width * 0.3 / 2.0;  // ~pixels from the edge
            int alpha = inside >= 1.0 ? 255 : inside <= 0.0 ? 0 : static_cast<int>(inside * 255.0);
            if (partial) alpha = 1 + (x * 7 + y) % 254;
            uint8_t* p = &layer[(static_cast<size_t>(y) * width + x) * 4];
            p[0] = static_cast<uint8_t>(alpha * 3 / 4);
            p[1] = static_cast<uint8_t>(alpha / 2);
            p[2] = static_cast<uint8_t>(alpha / 4);
            p[3] = static_cast<uint8_t>(alpha);
        }
    }
    return layer;
}

// CompositeRegion of a quarter-frame layer (half the frame's width and
// height, in its middle) over a 1280x720 frame in place, beside BM_Memcpy
// of the whole frame. range(0): channels; range(1): 0 a figure, 1 every
// pixel partly covered. BM_CompositeReference: the same through the
// pixel-at-a-time reference code, for what the vector code gains.
void CompositeFrames(benchmark::State& state, void (*composite)(const uint8_t*, const qx3d::PixelRect&,
                                                                const qx3d::FrameShape&, const uint8_t*, uint8_t*)) {
    const Shape shape = kShapes[1];
    qx3d::FrameShape frame_shape;
    frame_shape.width = shape.width;
    frame_shape.height = shape.height;
    frame_shape.channels = static_cast<int32_t>(state.range(0));
    qx3d::PixelRect rect;
    rect.x = shape.width / 4;
    rect.y = shape.height / 4;
    rect.width = shape.width / 2;
    rect.height = shape.height / 2;
    const std::vector<uint8_t> layer = FigureLayer(rect.width, rect.height, state.range(1) != 0);
    std::vector<uint8_t> frame = Frame(shape.width, shape.height, frame_shape.channels);
    for (auto _ : state) {
        composite(layer.data(), rect, frame_shape, frame.data(), frame.data());
        benchmark::ClobberMemory();
    }
    state.counters["region_share"] = 0.25;
}
void BM_Composite(benchmark::State& state) { CompositeFrames(state, qx3d::CompositeRegion); }
void BM_CompositeReference(benchmark::State& state) { CompositeFrames(state, qx3d::CompositeRegionReference); }

// A VRM of about range(0) megabytes (the sample's meshes copied over and
// over, written once) loaded through qx_avatar3d_create_handle, which reads,
// checks and uploads it; the handle's destruction is not timed.
const AvatarDirs& GrownVrm(int megabytes) {
    static std::map<int, AvatarDirs> written;
    auto found = written.find(megabytes);
    if (found != written.end()) return found->second;
    const std::string dir = ScratchDir() + "/load_" + std::to_string(megabytes);
    std::filesystem::create_directories(dir + "/mesh");
    AvatarDirs dirs;
    if (!ScratchDir().empty() && WriteConfig(dir + "/model", "", "avatar.vrm") &&
        qx3d_bench::WriteGrownCopy(qx3d_bench::SamplePath("mesh/sample_avatar.vrm"), dir + "/mesh/avatar.vrm",
                                   static_cast<size_t>(megabytes) << 20) > 0) {
        dirs = AvatarDirs{dir + "/model", dir + "/mesh"};
    }
    return written.emplace(megabytes, dirs).first->second;
}

void BM_LoadVrm(benchmark::State& state) {
    const AvatarDirs& dirs = GrownVrm(static_cast<int>(state.range(0)));
    if (dirs.model.empty()) {
        state.SkipWithError("the VRM file could not be written");
        return;
    }
    AvatarCreateParam param = qx3d_bench::CreateParam(dirs, 0);
    for (auto _ : state) {
        void* handle = nullptr;
        if (qx_avatar3d_create_handle(&handle, &param) != 0) {
            state.SkipWithError("create failed (no EGL display?)");
            break;
        }
        state.PauseTiming();
        qx_avatar3d_destroy_handle(handle);
        state.ResumeTiming();
    }
    std::error_code ignored;
    const double bytes = static_cast<double>(std::filesystem::file_size(dirs.mesh + "/avatar.vrm", ignored));
    state.counters["file_MB"] = bytes / (1 << 20);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}

// The baseline for BM_LoadVrm: the same file read into memory.
void BM_ReadVrmFile(benchmark::State& state) {
    const AvatarDirs& dirs = GrownVrm(static_cast<int>(state.range(0)));
    if (dirs.model.empty()) {
        state.SkipWithError("the VRM file could not be written");
        return;
    }
    const std::string path = dirs.mesh + "/avatar.vrm";
    std::vector<char> bytes;
    for (auto _ : state) {
        std::ifstream in(path, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        benchmark::DoNotOptimize(bytes.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}

// The sample VRM with spring chains down its limbs and spine (every
// humanoid chain four times over: 40 sections, as many as a head of hair
// has), stopped by spheres on the hips and the head and a capsule along the
// chest, the chest turning frame by frame.
struct SpringAvatar {
    qx3d::Model model;
    int32_t chest = -1;
};

const SpringAvatar& SpringAvatarModel() {
    static SpringAvatar avatar;
    if (!avatar.model.nodes.empty()) return avatar;
    std::string error;
    qx3d::GltfReadOptions options;
    options.decode_images = false;
    if (qx3d::LoadGltfModel(qx3d_bench::SamplePath("mesh/sample_avatar.vrm"), options, &avatar.model, &error) != 0) {
        return avatar;
    }
    qx3d::Model& m = avatar.model;
    const auto bone = [&](const char* name) { return qx3d::FindNode(m, name); };
    avatar.chest = bone("chest");
    const char* const chains[][3] = {{"leftUpperArm", "leftLowerArm", "leftHand"},
                                     {"rightUpperArm", "rightLowerArm", "rightHand"},
                                     {"leftUpperLeg", "leftLowerLeg", "leftFoot"},
                                     {"rightUpperLeg", "rightLowerLeg", "rightFoot"},
                                     {"spine", "chest", "neck"}};
    for (const char* name : {"hips", "head"}) {
        qx3d::SpringCollider sphere;
        sphere.node = bone(name);
        sphere.radius = 0.1f;
        m.springs.colliders.push_back(sphere);
    }
    qx3d::SpringCollider capsule;
    capsule.node = avatar.chest;
    capsule.capsule = true;
    capsule.offset[0] = -0.15f;
    capsule.tail[0] = 0.15f;
    capsule.radius = 0.08f;
    m.springs.colliders.push_back(capsule);
    for (int copy = 0; copy < 4; ++copy) {
        for (const auto& names : chains) {
            qx3d::SpringChain chain;
            chain.colliders = {0, 1, 2};
            for (int i = 0; i < 2; ++i) {
                qx3d::SpringSection section;
                section.head = bone(names[i]);
                section.tail = bone(names[i + 1]);
                section.gravity_power = 0.3f;
                section.hit_radius = 0.02f;
                chain.sections.push_back(section);
            }
            m.springs.chains.push_back(chain);
        }
    }
    return avatar;
}

// One frame's skeleton: the chest turned a little further, then (with
// range(0)) the springs stepped behind it.
void BM_PoseSkeleton(benchmark::State& state) {
    const SpringAvatar& avatar = SpringAvatarModel();
    if (avatar.chest < 0) {
        state.SkipWithError("the sample VRM could not be read");
        return;
    }
    const bool springs = state.range(0) != 0;
    qx3d::Pose pose;
    qx3d::SpringBoneState spring_state;
    qx3d::PrepareSpringBones(avatar.model, &spring_state);
    uint64_t frame = 0;
    for (auto _ : state) {
        qx3d::BeginPose(avatar.model, &pose);
        qx3d::Pose::Local& chest = pose.local[static_cast<size_t>(avatar.chest)];
        const float half = 0.2f * std::sin(0.2f * static_cast<float>(frame));
        chest.r[1] = std::sin(half);
        chest.r[3] = std::cos(half);
        chest.animated = true;
        qx3d::ComposePose(avatar.model, &pose);
        if (springs) qx3d::AdvanceSpringBones(avatar.model, frame, 1.0f / 30.0f, &spring_state, &pose);
        benchmark::DoNotOptimize(pose.world.data());
        ++frame;
    }
    state.counters["sections"] = static_cast<double>(spring_state.sections.size());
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
void CompositeCases(benchmark::internal::Benchmark* b) {
    b->ArgNames({"channels", "partial"})->Args({4, 0})->Args({3, 0})->Args({4, 1})->Args({3, 1});
    b->Unit(benchmark::kMicrosecond);
}
BENCHMARK(BM_Composite)->Apply(CompositeCases);
BENCHMARK(BM_CompositeReference)->Apply(CompositeCases);
BENCHMARK(BM_NaiveFullFrame)->Apply(Sizes)->MinTime(0.3);
BENCHMARK(BM_RegionRenderAliased)->Apply(Sizes)->MinTime(0.3);
BENCHMARK(BM_RegionRenderSmoothed)->Apply(Sizes)->MinTime(0.3);
BENCHMARK(BM_RegionRenderMultisampled)->Apply(Sizes)->MinTime(0.3);
BENCHMARK(BM_RegionRenderRigid)->Apply(Sizes)->MinTime(0.3);
BENCHMARK(BM_LoadVrm)->ArgName("MB")->Arg(2)->Arg(10)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadVrmFile)->ArgName("MB")->Arg(2)->Arg(10)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PoseSkeleton)->ArgName("springs")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// Keeps the time per iteration of every run for the summary.
class SummaryReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.error_occurred) continue;
            nanos_[run.benchmark_name()] =
                run.GetAdjustedRealTime() * 1e9 / benchmark::GetTimeUnitMultiplier(run.time_unit);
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
        const double rigid = reporter.Nanos("BM_RegionRenderRigid" + args);
        if (region > 0 && copy > 0 && naive > 0) {
            const bool met = region <= 8.0 * copy && naive >= 3.0 * region;
            std::printf(
                "1280x720x%d: region %.0f us = %.1fx memcpy (goal <= 8), naive %.0f us = %.1fx region (goal >= 3): "
                "%s\n",
                channels, region / 1e3, region / copy, naive / 1e3, naive / region, met ? "met" : "NOT met");
        }
        if (region > 0 && rigid > 0) {
            std::printf(
                "1280x720x%d: skinned, animated, morphing %.0f us = %.2fx the same avatar drawn rigid (goal <= 1.25): "
                "%s\n",
                channels, region / 1e3, region / rigid, region <= 1.25 * rigid ? "met" : "NOT met");
        }
    }
    for (int channels : {3, 4}) {
        const std::string args = "/size:1/channels:" + std::to_string(channels);
        const double region = reporter.Nanos("BM_RegionRender" + args);
        const double smoothed = reporter.Nanos("BM_RegionRenderSmoothed" + args);
        const double aliased = reporter.Nanos("BM_RegionRenderAliased" + args);
        const double multisampled = reporter.Nanos("BM_RegionRenderMultisampled" + args);
        if (region > 0 && multisampled > 0 && aliased > 0) {
            std::printf(
                "1280x720x%d: silhouette pass (the default) %.0f us = %.2fx 4x multisampling, %.2fx no antialiasing\n",
                channels, region / 1e3, region / multisampled, region / aliased);
        }
        if (smoothed > 0 && multisampled > 0 && aliased > 0) {
            std::printf("1280x720x%d: edge-smoothing pass %.0f us = %.2fx 4x multisampling, %.2fx no antialiasing\n",
                        channels, smoothed / 1e3, smoothed / multisampled, smoothed / aliased);
        }
    }
    const double copy4 = reporter.Nanos("BM_Memcpy/size:1/channels:4");
    for (const char* layer : {"figure", "every pixel partly covered"}) {
        const std::string args = std::string("/channels:4/partial:") + (layer[0] == 'f' ? "0" : "1");
        const double composite = reporter.Nanos("BM_Composite" + args);
        if (composite > 0 && copy4 > 0) {
            std::printf(
                "1280x720x4: compositing a quarter-frame region (%s) %.0f us = %.2fx a memcpy of the frame (goal <= "
                "3): %s\n",
                layer, composite / 1e3, composite / copy4, composite <= 3.0 * copy4 ? "met" : "NOT met");
        }
    }
    const double load2 = reporter.Nanos("BM_LoadVrm/MB:2"), load10 = reporter.Nanos("BM_LoadVrm/MB:10");
    const double read10 = reporter.Nanos("BM_ReadVrmFile/MB:10");
    if (load10 > 0) {
        std::printf("10 MB VRM: created in %.0f ms (goal < 1000): %s", load10 / 1e6, load10 < 1e9 ? "met" : "NOT met");
        if (read10 > 0) std::printf("; %.0fx reading the file", load10 / read10);
        if (load2 > 0) std::printf("; %.2fx the 2 MB file's time (linear: about 5)", load10 / load2);
        std::printf("\n");
    }
    const double posed = reporter.Nanos("BM_PoseSkeleton/springs:0");
    const double swung = reporter.Nanos("BM_PoseSkeleton/springs:1");
    if (posed > 0 && swung > 0) {
        const double step = swung - posed;
        std::printf(
            "spring bones, 40 sections: the step %.1f us per frame = %.2fx posing the skeleton (goal <= 50 us): %s\n",
            step / 1e3, step / posed, step <= 50e3 ? "met" : "NOT met");
    }
    benchmark::Shutdown();
    qx3d_bench::RemoveScratchDir();
    return 0;
}
