// What following a face costs beside what drawing costs, in one run, as
// process CPU time (the drawing's rasteriser threads included; handles draw
// in this process, QX3D_RENDER_PROCESS=inline, so that all of it counts):
//   BM_TrackFrame/1280x720   the tracker on a frame with one face, steady
//                            state (the search for a larger face and the
//                            confirmations amortised as the tracker makes
//                            them); its counter worst_us: the costliest frame
//   BM_SearchFrame/1280x720, /1920x1080  the tracker on frames without a
//                            face, searching (a whole search spread over
//                            frames); worst_us: the costliest frame
//   BM_DrawFrame/1280x720, /1920x1080  the sample avatar drawn into the frame
// and, for where the tracking's time goes, its parts on the 1280x720 frame:
//   BM_LandmarkFit           the 68 landmarks fitted once (every frame)
//   BM_ConfirmFace           the detector on the face's cut-out (every
//                            other frame while a face is followed)
//   BM_WholeSearch/1280x720  a whole search of one frame at once, every
//                            scale from faces 24 pixels between the eyes up
// Goals: tracking at most 0.25 of the drawing at 1280x720; no frame's
// tracking, followed or searching, above one frame's drawing at either
// size. Before the benchmarks: resident memory of the model (once per
// process) and of each further tracker (goal at most 2 MiB each).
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
#include "tracking/face_search.h"
#include "tracking/face_tracker.h"
#include "tracking/landmark_fitter.h"
#include "tracking/landmark_model.h"

#include <stdlib.h>  // setenv
#include <time.h>    // clock_gettime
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

std::vector<uint8_t> FaceFrame(const Size& size, float centre_x = 0.5f) {
    qx3d_test::PhotoPlacement at;
    at.centre_x = size.width * centre_x;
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

// A tracker on the photograph's face (its frame made with FaceFrame): null,
// with the benchmark skipped and why, where the model or the photograph is
// missing, or where 30 frames of `frame` do not bring the face in.
std::unique_ptr<qx3d::FaceTracker> TrackerOnTheFace(benchmark::State& state, const qx3d::FrameShape& shape,
                                                    const std::vector<uint8_t>& frame, qx3d::FollowPose* pose) {
    std::string error;
    auto tracker = MakeTracker(&error);
    if (!tracker) {
        state.SkipWithError(("no tracker (model or astronaut.png missing?) " + error).c_str());
        return nullptr;
    }
    // On the face, past the confirming frames and the easing.
    for (int i = 0; i < 30; ++i) tracker->Track(frame.data(), shape, pose);
    if (pose->weight < 1.0f) {
        state.SkipWithError("the face was not found");
        return nullptr;
    }
    return tracker;
}

double ProcessMicroseconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e6 + static_cast<double>(now.tv_nsec) * 1e-3;
}

// Tracks one frame after another, each timed: the mean is the benchmark's,
// the costliest frame its counter worst_us.
void TrackTimed(benchmark::State& state, qx3d::FaceTracker* tracker, const std::vector<uint8_t>& frame,
                const qx3d::FrameShape& shape, qx3d::FollowPose* pose) {
    double worst = 0.0;
    for (auto _ : state) {
        const double before = ProcessMicroseconds();
        tracker->Track(frame.data(), shape, pose);
        worst = std::max(worst, ProcessMicroseconds() - before);
        benchmark::DoNotOptimize(*pose);
    }
    state.counters["worst_us"] = worst;
}

void BM_TrackFrame(benchmark::State& state) {
    const Size size = kSizes[state.range(0)];
    if (!Astronaut()) {
        state.SkipWithError("astronaut.png is missing (python3-skimage)");
        return;
    }
    const std::vector<uint8_t> frame = FaceFrame(size);
    const qx3d::FrameShape shape = ShapeOf(size);
    qx3d::FollowPose pose;
    auto tracker = TrackerOnTheFace(state, shape, frame, &pose);
    if (!tracker) return;
    TrackTimed(state, tracker.get(), frame, shape, &pose);
    state.counters["weight"] = pose.weight;
}

// Cuts: the face shown at a third of the frame's width and at two thirds
// by turns, each for half a second; the frames after a cut search for it
// (the likely scales first, at 1.3 times a searching frame's budget), and
// the face found is fitted on the frame after.
void BM_CutFrame(benchmark::State& state) {
    const Size size = kSizes[state.range(0)];
    if (!Astronaut()) {
        state.SkipWithError("astronaut.png is missing (python3-skimage)");
        return;
    }
    const std::vector<uint8_t> frames[] = {FaceFrame(size, 0.3f), FaceFrame(size, 0.7f)};
    const qx3d::FrameShape shape = ShapeOf(size);
    qx3d::FollowPose pose;
    auto tracker = TrackerOnTheFace(state, shape, frames[0], &pose);
    if (!tracker) return;
    double worst = 0.0;
    long frame = 0;
    for (auto _ : state) {
        const std::vector<uint8_t>& shown = frames[(frame++ / 15) % 2];
        const double before = ProcessMicroseconds();
        tracker->Track(shown.data(), shape, &pose);
        worst = std::max(worst, ProcessMicroseconds() - before);
        benchmark::DoNotOptimize(pose);
    }
    state.counters["worst_us"] = worst;
}

// Frames without a face: the tracker searches them, a whole search spread
// over several frames.
void BM_SearchFrame(benchmark::State& state) {
    const Size size = kSizes[state.range(0)];
    std::string error;
    auto tracker = MakeTracker(&error);
    if (!tracker) {
        state.SkipWithError(("no tracker (model missing?) " + error).c_str());
        return;
    }
    const std::vector<uint8_t> frame = qx3d_bench::Frame(size.width, size.height, 3);
    const qx3d::FrameShape shape = ShapeOf(size);
    qx3d::FollowPose pose;
    TrackTimed(state, tracker.get(), frame, shape, &pose);
    state.counters["weight"] = pose.weight;
}

// A whole search at once: every job of a pass on one frame.
void BM_WholeSearch(benchmark::State& state) {
    const Size size = kSizes[state.range(0)];
    if (!Astronaut()) {
        state.SkipWithError("no astronaut.png (python3-skimage)");
        return;
    }
    const std::vector<uint8_t> frame = FaceFrame(size);
    const qx3d::FrameShape shape = ShapeOf(size);
    qx3d::FaceSearch search;
    qx3d::FaceBox box;
    bool found = false;
    for (auto _ : state) {
        search.Begin(shape, 0.0f, 1);
        found = search.Continue(frame.data(), shape, &box);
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
    qx3d::FaceSearch search;
    search.Begin(shape, 0.0f, 1);
    if (!search.Continue(frame.data(), shape, &box)) {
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
BENCHMARK(BM_CutFrame)->Apply([](benchmark::internal::Benchmark* b) { Sizes(b, 0, 0); })->MinTime(1.0);
BENCHMARK(BM_SearchFrame)->Apply([](benchmark::internal::Benchmark* b) { Sizes(b, 0, 1); })->MinTime(1.0);
BENCHMARK(BM_WholeSearch)->Apply([](benchmark::internal::Benchmark* b) { Sizes(b, 0, 0); });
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
            if (run.error_occurred) continue;
            cpu_[run.benchmark_name()] = run.GetAdjustedCPUTime();
            const auto worst = run.counters.find("worst_us");
            if (worst != run.counters.end()) worst_[run.benchmark_name()] = worst->second.value;
        }
    }
    double Cpu(const std::string& prefix) const { return Find(cpu_, prefix); }
    double Worst(const std::string& prefix) const { return Find(worst_, prefix); }

private:
    static double Find(const std::map<std::string, double>& values, const std::string& prefix) {
        for (const auto& entry : values) {
            if (entry.first.compare(0, prefix.size(), prefix) == 0) return entry.second;
        }
        return -1.0;
    }
    std::map<std::string, double> cpu_;
    std::map<std::string, double> worst_;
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
    const double draw1080 = reporter.Cpu("BM_DrawFrame/size:1");
    if (track > 0 && draw720 > 0) {
        std::printf("1280x720: tracking %.0f us = %.2fx the drawing's %.0f us (goal <= 0.25): %s\n", track,
                    track / draw720, draw720, track <= 0.25 * draw720 ? "met" : "NOT met");
    }
    // The costliest frame of each kind against one frame's drawing.
    const struct {
        const char* what;
        const char* name;
        double draw;
    } worst[] = {
        {"1280x720, a face followed", "BM_TrackFrame/size:0", draw720},
        {"1280x720, searching", "BM_SearchFrame/size:0", draw720},
        {"1280x720, a cut every half second", "BM_CutFrame/size:0", draw720},
        {"1920x1080, searching", "BM_SearchFrame/size:1", draw1080},
    };
    for (const auto& w : worst) {
        const double us = reporter.Worst(w.name);
        if (us > 0 && w.draw > 0) {
            std::printf("%s: the costliest frame's tracking %.0f us = %.2fx the drawing's %.0f us (goal <= 1): %s\n",
                        w.what, us, us / w.draw, w.draw, us <= w.draw ? "met" : "NOT met");
        }
    }
    benchmark::Shutdown();
    qx3d_bench::RemoveScratchDir();
    return 0;
}
