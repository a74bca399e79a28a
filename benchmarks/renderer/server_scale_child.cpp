#include "server_scale_child.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include "bench_avatar.h"
#include "process_tree.h"
#include "renderer_library.h"

namespace qx3d_bench {

std::vector<std::string> ChildPlan::ToArgs() const {
    return {"--child=" + kind,
            "--renderer=" + renderer,
            "--model-dir=" + model_dir,
            "--mesh-dir=" + mesh_dir,
            "--hat-dir=" + hat_dir,
            "--width=" + std::to_string(width),
            "--height=" + std::to_string(height),
            "--handles=" + std::to_string(handles),
            "--frames=" + std::to_string(frames),
            "--warmup=" + std::to_string(warmup),
            "--start-ns=" + std::to_string(start_ns),
            "--end-ns=" + std::to_string(end_ns)};
}

bool ChildPlan::FromArgs(int argc, char** argv, ChildPlan* plan) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const size_t equals = arg.find('=');
        if (arg.compare(0, 2, "--") != 0 || equals == std::string::npos) return false;
        const std::string name = arg.substr(2, equals - 2), value = arg.substr(equals + 1);
        const long long number = std::atoll(value.c_str());
        if (name == "child")
            plan->kind = value;
        else if (name == "renderer")
            plan->renderer = value;
        else if (name == "model-dir")
            plan->model_dir = value;
        else if (name == "mesh-dir")
            plan->mesh_dir = value;
        else if (name == "hat-dir")
            plan->hat_dir = value;
        else if (name == "width")
            plan->width = static_cast<int>(number);
        else if (name == "height")
            plan->height = static_cast<int>(number);
        else if (name == "handles")
            plan->handles = static_cast<int>(number);
        else if (name == "frames")
            plan->frames = static_cast<int>(number);
        else if (name == "warmup")
            plan->warmup = static_cast<int>(number);
        else if (name == "start-ns")
            plan->start_ns = number;
        else if (name == "end-ns")
            plan->end_ns = number;
        else
            return false;
    }
    return !plan->kind.empty();
}

namespace {

constexpr int kChannels = 4;          // RGBA frames throughout
constexpr int kFramesPerHandle = 10;  // memory and cycles: frames drawn by each new handle
constexpr int64_t kTickNanos = 1000000000 / 30;
// Memory is read this long after the last frame, so that a frame drawn
// ahead has landed.
constexpr int64_t kSettleNanos = 200 * 1000 * 1000;

void Report(const char* name, double value) { dprintf(kResultFd, "%s %.9g\n", name, value); }

void ReportError(const std::string& what) { dprintf(kResultFd, "error %s\n", what.c_str()); }

void IgnoreLine(const char*) {}

// The library, its log quiet as a host's entry library sets it, and the
// sample avatar's create block.
class Avatar {
public:
    bool Open(const ChildPlan& plan, std::string* error) {
        plan_ = &plan;
        if (!library_.Open(plan.renderer, error)) return false;
        library_.set_log_callback(&IgnoreLine, 3);
        param_ = CreateParam(AvatarDirs{plan.model_dir, plan.mesh_dir}, 0);
        return true;
    }
    // A handle wearing the hat; nullptr when it could not be made.
    void* Create() const {
        void* handle = nullptr;
        if (library_.create_handle(&handle, &param_) != 0) return nullptr;
        if (library_.load_asset(handle, plan_->hat_dir.c_str(), "params.json") != 0) {
            library_.destroy_handle(handle);
            return nullptr;
        }
        return handle;
    }
    bool Render(void* handle, uint8_t* frame) const {
        return library_.render(handle, frame, frame, 7, plan_->height, plan_->width, kChannels) == 0;
    }
    void Destroy(void* handle) const { library_.destroy_handle(handle); }

private:
    const ChildPlan* plan_ = nullptr;
    RendererLibrary library_;
    AvatarCreateParam param_{};
};

std::vector<uint8_t> PlanFrame(const ChildPlan& plan) { return Frame(plan.width, plan.height, kChannels); }

// Frames back to back on one handle until end_ns; the rate is taken between
// the first and the last frame that ended inside the window.
struct WindowCount {
    int warm = 0;     // frames that ended before the window
    int counted = 0;  // frames that ended inside it
    int64_t first = 0, last = 0;
    std::string error;
};

void CountFrames(const Avatar& avatar, const ChildPlan& plan, WindowCount* count) {
    void* handle = avatar.Create();
    if (handle == nullptr) {
        count->error = "no renderer handle";
        return;
    }
    std::vector<uint8_t> frame = PlanFrame(plan);
    for (;;) {
        if (!avatar.Render(handle, frame.data())) {
            count->error = "render failed";
            break;
        }
        const int64_t now = MonotonicNanos();
        if (now < plan.start_ns) {
            ++count->warm;
        } else if (now <= plan.end_ns) {
            if (count->counted++ == 0) count->first = now;
            count->last = now;
        } else {
            break;
        }
    }
    avatar.Destroy(handle);
}

bool Throughput(const Avatar& avatar, const ChildPlan& plan) {
    std::vector<WindowCount> counts(static_cast<size_t>(plan.handles));
    std::vector<std::thread> threads;
    for (WindowCount& count : counts) threads.emplace_back(CountFrames, std::cref(avatar), std::cref(plan), &count);
    // The CPU of this process and its workers over the window alone.
    SleepUntilNanos(plan.start_ns);
    const double cpu_start = TreeCpuSeconds(OwnPid());
    SleepUntilNanos(plan.end_ns);
    const double cpu_end = TreeCpuSeconds(OwnPid());
    for (std::thread& thread : threads) thread.join();
    double fps = 0.0;
    int late = 0, frames = 0;
    for (const WindowCount& count : counts) {
        if (!count.error.empty()) {
            ReportError(count.error);
            return false;
        }
        // A handle that was not drawing before the window opened missed part of it.
        if (count.warm < 2) ++late;
        if (count.counted >= 2) fps += (count.counted - 1) * 1e9 / static_cast<double>(count.last - count.first);
        frames += count.counted;
    }
    Report("fps", fps);
    Report("late", late);
    Report("frames", frames);
    Report("window_cpu_seconds", cpu_end - cpu_start);
    return true;
}

bool CpuFrames(const Avatar& avatar, const ChildPlan& plan) {
    void* handle = avatar.Create();
    if (handle == nullptr) {
        ReportError("no renderer handle");
        return false;
    }
    std::vector<uint8_t> frame = PlanFrame(plan);
    bool drawn = true;
    for (int i = 0; i < plan.frames && drawn; ++i) drawn = avatar.Render(handle, frame.data());
    avatar.Destroy(handle);
    if (!drawn) ReportError("render failed");
    Report("frames", plan.frames);
    return drawn;
}

// The value below which `share` of `values` lie (nearest rank); reorders them.
double Quantile(std::vector<double>* values, double share) {
    const size_t rank = std::min(values->size() - 1, static_cast<size_t>(share * static_cast<double>(values->size())));
    std::nth_element(values->begin(), values->begin() + static_cast<std::ptrdiff_t>(rank), values->end());
    return (*values)[rank];
}

// The host's side of a 30 frames/s stream: at every tick a new frame arrives
// (memcpy of the camera's frame into the buffer), the avatar is drawn into
// it, and the host works on it until the next tick.
struct PacedSamples {
    std::vector<double> calls, copies;
    int missed = 0;
    std::string error;
};

void PacedStream(const Avatar& avatar, const ChildPlan& plan, PacedSamples* samples) {
    void* handle = avatar.Create();
    if (handle == nullptr) {
        samples->error = "no renderer handle";
        return;
    }
    const std::vector<uint8_t> camera = PlanFrame(plan);
    std::vector<uint8_t> frame(camera.size());
    samples->calls.reserve(static_cast<size_t>(plan.frames));
    samples->copies.reserve(static_cast<size_t>(plan.frames));
    bool drawn = true;
    int64_t tick = MonotonicNanos();
    for (int i = 0; i < plan.warmup + plan.frames && drawn; ++i) {
        // A call that overran its tick puts the stream back by that much, as
        // a host would, instead of catching up with calls back to back.
        tick += kTickNanos;
        const int64_t now = MonotonicNanos();
        if (now > tick) {
            tick = now;
            if (i >= plan.warmup) ++samples->missed;
        }
        SleepUntilNanos(tick);
        const int64_t arrived = MonotonicNanos();
        std::memcpy(frame.data(), camera.data(), camera.size());
        const int64_t copied = MonotonicNanos();
        drawn = avatar.Render(handle, frame.data());
        const int64_t rendered = MonotonicNanos();
        if (i >= plan.warmup) {
            samples->copies.push_back(static_cast<double>(copied - arrived) / 1e3);
            samples->calls.push_back(static_cast<double>(rendered - copied) / 1e3);
        }
    }
    avatar.Destroy(handle);
    if (!drawn) samples->error = "render failed";
}

// `handles` streams at once, each on a thread of its own; the figures are
// over all their calls.
bool PacedCalls(const Avatar& avatar, const ChildPlan& plan) {
    std::vector<PacedSamples> streams(static_cast<size_t>(plan.handles));
    std::vector<std::thread> threads;
    for (PacedSamples& samples : streams) {
        threads.emplace_back(PacedStream, std::cref(avatar), std::cref(plan), &samples);
    }
    for (std::thread& thread : threads) thread.join();
    std::vector<double> calls, copies;
    int missed = 0;
    for (const PacedSamples& samples : streams) {
        if (!samples.error.empty()) {
            ReportError(samples.error);
            return false;
        }
        calls.insert(calls.end(), samples.calls.begin(), samples.calls.end());
        copies.insert(copies.end(), samples.copies.begin(), samples.copies.end());
        missed += samples.missed;
    }
    if (calls.empty()) {
        ReportError("render failed");
        return false;
    }
    Report("call_median_us", Quantile(&calls, 0.5));
    Report("call_p90_us", Quantile(&calls, 0.9));
    Report("memcpy_median_us", Quantile(&copies, 0.5));
    Report("missed_ticks", missed);
    return true;
}

// A host that re-creates its handle now and then (on a shape change, say):
// `frames` times create (with the hat), draw one frame, destroy, a tenth
// of a second apart; the first `warmup` creates are not counted (the
// process's first one starts the driver in process, or fills the pool).
bool Creates(const Avatar& avatar, const ChildPlan& plan) {
    std::vector<uint8_t> frame = PlanFrame(plan);
    std::vector<double> creates, first_frames;
    for (int i = 0; i < plan.warmup + plan.frames; ++i) {
        SleepUntilNanos(MonotonicNanos() + 100 * 1000 * 1000);
        const int64_t start = MonotonicNanos();
        void* handle = avatar.Create();
        const int64_t created = MonotonicNanos();
        const bool drawn = handle != nullptr && avatar.Render(handle, frame.data());
        const int64_t rendered = MonotonicNanos();
        if (handle != nullptr) avatar.Destroy(handle);
        if (!drawn) {
            ReportError("no renderer handle, or its first frame failed");
            return false;
        }
        if (i >= plan.warmup) {
            creates.push_back(static_cast<double>(created - start) / 1e3);
            first_frames.push_back(static_cast<double>(rendered - created) / 1e3);
        }
    }
    Report("create_median_us", Quantile(&creates, 0.5));
    Report("create_p90_us", Quantile(&creates, 0.9));
    Report("first_frame_median_us", Quantile(&first_frames, 0.5));
    return true;
}

bool DrawFrames(const Avatar& avatar, void* handle, std::vector<uint8_t>* frame) {
    for (int i = 0; i < kFramesPerHandle; ++i) {
        if (!avatar.Render(handle, frame->data())) return false;
    }
    return true;
}

void ReportMemory(const char* pss_name, const char* rss_name) {
    SleepUntilNanos(MonotonicNanos() + kSettleNanos);
    Report(pss_name, TreePssKiB(OwnPid()));
    if (rss_name != nullptr) Report(rss_name, RssKiB(OwnPid()));
}

bool MemoryPerHandle(const Avatar& avatar, const ChildPlan& plan) {
    std::vector<uint8_t> frame = PlanFrame(plan);
    std::vector<void*> handles;
    bool ok = true;
    for (int i = 0; i < 1 + plan.handles && ok; ++i) {
        void* handle = avatar.Create();
        ok = handle != nullptr;
        if (ok) {
            handles.push_back(handle);
            ok = DrawFrames(avatar, handle, &frame);
        }
        if (ok && i == 0) ReportMemory("pss_one_kib", "rss_one_kib");
    }
    if (ok) ReportMemory("pss_all_kib", "rss_all_kib");
    for (void* handle : handles) avatar.Destroy(handle);
    if (!ok) ReportError("no renderer handle, or a render failed");
    return ok;
}

// Beside the settled figures after cycles 10, 50 and the last, the highest
// tree PSS after any of the first and of the last ten cycles: the heap rises
// and falls by tens of megabytes from one cycle to the next as blocks are
// kept or given back, so single readings alone would hide or fake a growth.
bool Cycles(const Avatar& avatar, const ChildPlan& plan) {
    std::vector<uint8_t> frame = PlanFrame(plan);
    double peak_first = 0, peak_last = 0;
    for (int cycle = 1; cycle <= plan.frames; ++cycle) {
        void* handle = avatar.Create();
        const bool drawn = handle != nullptr && DrawFrames(avatar, handle, &frame);
        if (handle != nullptr) avatar.Destroy(handle);
        if (!drawn) {
            ReportError("no renderer handle, or a render failed, in cycle " + std::to_string(cycle));
            return false;
        }
        const double pss = TreePssKiB(OwnPid());
        if (cycle <= 10) peak_first = std::max(peak_first, pss);
        if (cycle > plan.frames - 10) peak_last = std::max(peak_last, pss);
        if (cycle == 10 || cycle == 50 || cycle == plan.frames) {
            char name[32];
            std::snprintf(name, sizeof(name), "pss_%d_kib", cycle);
            ReportMemory(name, nullptr);
        }
    }
    Report("peak_first_10_kib", peak_first);
    Report("peak_last_10_kib", peak_last);
    return true;
}

}  // namespace

int RunChild(const ChildPlan& plan) {
    PrepareChild();
    Avatar avatar;
    std::string error;
    bool ok = avatar.Open(plan, &error);
    if (!ok) ReportError(error);
    if (ok) {
        if (plan.kind == "throughput")
            ok = Throughput(avatar, plan);
        else if (plan.kind == "cpu")
            ok = CpuFrames(avatar, plan);
        else if (plan.kind == "call")
            ok = PacedCalls(avatar, plan);
        else if (plan.kind == "memory")
            ok = MemoryPerHandle(avatar, plan);
        else if (plan.kind == "cycles")
            ok = Cycles(avatar, plan);
        else if (plan.kind == "create")
            ok = Creates(avatar, plan);
        else {
            ReportError("unknown child kind " + plan.kind);
            ok = false;
        }
    }
    // Every handle is destroyed: whatever the renderer started must end now,
    // but for the idle warm workers, which leave after their idle time (the
    // parent sets it to 1 s in the children's environment) and the second
    // it takes them to notice.
    Report("leftover_processes", ReapDescendants(4.0));
    return ok ? 0 : 1;
}

}  // namespace qx3d_bench
