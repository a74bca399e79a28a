// What following a face costs beside what drawing costs, in one run, as
// process CPU time (the drawing's rasteriser threads included; handles draw
// in this process, QX3D_RENDER_PROCESS=inline, so that all of it counts):
//   BM_TrackFrame/1280x720   the tracker on a frame with one face, steady
//                            state (the detector's runs amortised as the
//                            tracker makes them)
//   BM_DrawFrame/1280x720    the sample avatar drawn into the same frame
//   BM_FullDetection/1920x1080  the detector's search of a whole frame
//   BM_DrawFrame/1920x1080   the sample avatar drawn into that frame
// and, for where the tracking's time goes, its parts on the 1280x720 frame:
//   BM_LandmarkFit           the 68 landmarks fitted once (every frame)
//   BM_ConfirmFace           the detector on the face's cut-out (every
//                            other frame while a face is followed)
//   BM_FullDetection/1280x720  the whole frame (about once a second)
// Goals: tracking at most 0.25 of the drawing at 1280x720; a full detection
// at most the drawing at 1920x1080. Before the benchmarks: resident memory
// of the model (once per process) and of each further tracker (goal at most
// 2 MiB each).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench_avatar.h"
#include "core/tracking_config.h"
#include "photo_frames.h"
#include "qx_avatar3d.h"
#include "tracking/face_detector.h"
#include "tracking/face_tracker.h"
#include "tracking/landmark_fitter.h"
#include "tracking/landmark_model.h"

#include <stdlib.h>  // setenv
#include <unistd.h>  // sysconf

namespace {

constexpr float kFps = 30.0f;

struct Size {
    int width, height;
    float photo_scale;  // the astronaut's face about a quarter of the frame's height
};
constexpr Size kSizes[] = {{1280, 720, 2.0f}, {1920, 1080, 3.0f}};

const qx3d_test::Image* Astronaut() {
    static const qx3d_test::Image* photo = [] {
        static qx3d_test::Image image;
        std::string error;
        const std::string path = qx3d_test::SkimagePhoto("astronaut.png");
        return !path.empty() && qx3d_test::ReadPng(path, 3, &image, &error) ? &image : nullptr;
    }();
    return photo;
}

std::vector<uint8_t> FaceFrame(const Size& size) {
    qx3d_test::PhotoPlacement at;
    at.centre_x = size.width * 0.5f;
    at.centre_y = size.height * 0.62f;
    at.scale = size.photo_scale;
    return qx3d_test::PhotoFrame(*Astronaut(), at, size.width, size.height, 3);
}

qx3d::FrameShape ShapeOf(const Size& size) {
    qx3d::FrameShape shape;
    shape.width = size.width;
    shape.height = size.height;
    shape.channels = 3;
    return shape;
}

std::unique_ptr<qx3d::FaceTracker> MakeTracker(std::string* error) {
    qx3d::TrackingConfig config;
    config.follow = qx3d::FollowMode::kFace;
    std::unique_ptr<qx3d::FaceTracker> tracker;
    if (qx3d::FaceTracker::Create(config, kFps, &tracker, error) != 0) tracker.reset();
    return tracker;
}

void BM_TrackFrame(benchmark::State& state) {
    const Size size = kSizes[state.range(0)];
    std::string error;
    auto tracker = Astronaut() ? MakeTracker(&error) : nullptr;
    if (!tracker) {
        state.SkipWithError(("no tracker (model or astronaut.png missing?) " + error).c_str());
        return;
    }
    const std::vector<uint8_t> frame = FaceFrame(size);
    const qx3d::FrameShape shape = ShapeOf(size);
    qx3d::FollowPose pose;
    // On the face, past the confirming frames and the easing.
    for (int i = 0; i < 30; ++i) tracker->Track(frame.data(), shape, &pose);
    if (pose.weight < 1.0f) {
        state.SkipWithError("the face was not found");
        return;
    }
    for (auto _ : state) {
        tracker->Track(frame.data(), shape, &pose);
        benchmark::DoNotOptimize(pose);
    }
    state.counters["weight"] = pose.weight;
}

void BM_FullDetection(benchmark::State& state) {
    const Size size = kSizes[state.range(0)];
    if (!Astronaut()) {
        state.SkipWithError("no astronaut.png (python3-skimage)");
        return;
    }
    const std::vector<uint8_t> frame = FaceFrame(size);
    const qx3d::FrameShape shape = ShapeOf(size);
    qx3d::FaceDetector detector;
    qx3d::FaceBox box;
    bool found = false;
    for (auto _ : state) {
        found = detector.FindLargest(frame.data(), shape, &box);
        benchmark::DoNotOptimize(box);
    }
    state.counters["found"] = found ? 1 : 0;
}

// The landmark fit and the face's confirmation, from the box the detector
// finds and the fit refines.
void FaceParts(benchmark::State& state, bool confirm) {
    const Size size = kSizes[0];
    std::shared_ptr<const qx3d::LandmarkModel> model;
    std::string error;
    if (!Astronaut() || qx3d::SharedLandmarkModel(qx3d::kDefaultLandmarkModel, &model, &error) != 0) {
        state.SkipWithError(("no model or no astronaut.png " + error).c_str());
        return;
    }
    const std::vector<uint8_t> frame = FaceFrame(size);
    const qx3d::FrameShape shape = ShapeOf(size);
    qx3d::FaceDetector detector;
    qx3d::LandmarkFitter fitter(model);
    qx3d::FaceBox box;
    qx3d::LandmarkSet points;
    if (!detector.FindLargest(frame.data(), shape, &box)) {
        state.SkipWithError("the face was not found");
        return;
    }
    fitter.Fit(frame.data(), shape, box, &points);
    box = fitter.BoxAround(points);
    bool seen = false;
    for (auto _ : state) {
        if (confirm) {
            seen = detector.ConfirmAt(frame.data(), shape, box);
        } else {
            fitter.Fit(frame.data(), shape, box, &points);
        }
        benchmark::DoNotOptimize(points);
    }
    if (confirm) state.counters["found"] = seen ? 1 : 0;
}
void BM_LandmarkFit(benchmark::State& state) { FaceParts(state, false); }
void BM_ConfirmFace(benchmark::State& state) { FaceParts(state, true); }

void BM_DrawFrame(benchmark::State& state) {
    const Size size = kSizes[state.range(0)];
    const qx3d_bench::AvatarDirs& dirs = qx3d_bench::AnimatedAvatar();
    AvatarCreateParam param = qx3d_bench::CreateParam(dirs, 0);
    void* handle = nullptr;
    if (dirs.model.empty() || qx_avatar3d_create_handle(&handle, &param) != 0) {
        state.SkipWithError("no renderer handle (no EGL display?)");
        return;
    }
    std::vector<uint8_t> frame = Astronaut() ? FaceFrame(size) : qx3d_bench::Frame(size.width, size.height, 3);
    for (auto _ : state) {
        if (qx_avatar3d_render(handle, frame.data(), frame.data(), 7, size.height, size.width, 3) != 0) {
            state.SkipWithError("render failed");
            break;
        }
        benchmark::ClobberMemory();
    }
    qx_avatar3d_destroy_handle(handle);
}

void Sizes(benchmark::internal::Benchmark* b, int first, int last) {
    b->ArgName("size");
    for (int i = first; i <= last; ++i) b->Arg(i);
    b->MeasureProcessCPUTime()->Unit(benchmark::kMicrosecond);
}

BENCHMARK(BM_TrackFrame)->Apply([](benchmark::internal::Benchmark* b) { Sizes(b, 0, 0); })->MinTime(1.0);
BENCHMARK(BM_DrawFrame)->Apply([](benchmark::internal::Benchmark* b) { Sizes(b, 0, 1); })->MinTime(1.0);
BENCHMARK(BM_FullDetection)->Apply([](benchmark::internal::Benchmark* b) { Sizes(b, 0, 1); })->MinTime(1.0);
BENCHMARK(BM_LandmarkFit)->MeasureProcessCPUTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ConfirmFace)->MeasureProcessCPUTime()->Unit(benchmark::kMicrosecond);

double ResidentMiB() {
    long pages = 0, resident = 0;
    std::FILE* statm = std::fopen("/proc/self/statm", "r");
    if (statm == nullptr) return -1.0;
    const bool read = std::fscanf(statm, "%ld %ld", &pages, &resident) == 2;
    std::fclose(statm);
    return read ? static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1 << 20) : -1.0;
}

// The model's memory and each further tracker's, each tracker having
// followed the face on 1280x720 frames (its buffers made).
void ReportMemory() {
    constexpr int kFurther = 8;
    if (!Astronaut()) return;
    const std::vector<uint8_t> frame = FaceFrame(kSizes[0]);
    const qx3d::FrameShape shape = ShapeOf(kSizes[0]);
    std::vector<std::unique_ptr<qx3d::FaceTracker>> trackers;
    std::string error;
    const double before = ResidentMiB();
    double after_first = 0.0;
    for (int i = 0; i <= kFurther; ++i) {
        trackers.push_back(MakeTracker(&error));
        if (!trackers.back()) {
            std::printf("memory: no tracker: %s\n", error.c_str());
            return;
        }
        qx3d::FollowPose pose;
        for (int f = 0; f < 40; ++f) trackers.back()->Track(frame.data(), shape, &pose);
        if (i == 0) after_first = ResidentMiB();
    }
    const double per_tracker = (ResidentMiB() - after_first) / kFurther;
    std::printf("memory: the first tracker, the model read, %.1f MiB; each of %d more %.2f MiB (goal <= 2): %s\n",
                after_first - before, kFurther, per_tracker, per_tracker <= 2.0 ? "met" : "NOT met");
}

class SummaryReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (!run.error_occurred) cpu_[run.benchmark_name()] = run.GetAdjustedCPUTime();
        }
    }
    double Cpu(const std::string& prefix) const {
        for (const auto& entry : cpu_) {
            if (entry.first.compare(0, prefix.size(), prefix) == 0) return entry.second;
        }
        return -1.0;
    }

private:
    std::map<std::string, double> cpu_;
};

}  // namespace

int main(int argc, char** argv) {
    // Every handle draws in this process, so that its CPU time is measured.
    setenv("QX3D_RENDER_PROCESS", "inline", 1);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    ReportMemory();
    SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double track = reporter.Cpu("BM_TrackFrame/size:0"), draw720 = reporter.Cpu("BM_DrawFrame/size:0");
    const double detect = reporter.Cpu("BM_FullDetection/size:1"), draw1080 = reporter.Cpu("BM_DrawFrame/size:1");
    if (track > 0 && draw720 > 0) {
        std::printf("1280x720: tracking %.0f us = %.2fx the drawing's %.0f us (goal <= 0.25): %s\n", track, track / draw720,
                    draw720, track <= 0.25 * draw720 ? "met" : "NOT met");
    }
    if (detect > 0 && draw1080 > 0) {
        std::printf("1920x1080: a full detection %.0f us = %.2fx the drawing's %.0f us (goal <= 1): %s\n", detect,
                    detect / draw1080, draw1080, detect <= draw1080 ? "met" : "NOT met");
    }
    benchmark::Shutdown();
    qx3d_bench::RemoveScratchDir();
    return 0;
}
