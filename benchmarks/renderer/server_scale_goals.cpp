/*
 * Checks the renderer's scaling goals by running measuring children and judging the figures they
 * send back. Each Measure function fills a ChildPlan and passes it to RunChildren, which builds
 * the environment for the render mode, starts the children and gathers their named results. Figure
 * then picks out the numbers, from which the function derives counters, a summary line and, where
 * there is something to compare with, a pass. When a run fails, the function returns early with
 * measured.error set and no counters. Every run adds to one tally without a lock, so measurements
 * must not overlap on several threads.
 */
#include "server_scale_goals.h"

#include <algorithm>
#include <cstdio>
#include <limits>

#include "process_tree.h"
#include "server_scale_child.h"

namespace qx3d_bench {

// The second member is the value RunChildren hands to EnvironmentWith for QX3D_RENDER_PROCESS; the
// default mode has none.
const RenderMode kRenderModes[2] = {{"default", nullptr}, {"inline", "inline"}};
// For a count of 1, MeasureParallelHandles has nothing to compare and reports its figures
// unjudged.
const int kHandleCounts[4] = {1, 4, 8, 16};

namespace {

// The counter tree_pss_MiB_9_handles and the text "9 handles" spell out 1 + 8, so they must change
// together with this number.
constexpr int kAddedHandles = 8;  // goal 4: handles created after the first
constexpr double kKiBPerMiB = 1024.0;

// Summed over all RunChildren calls and never reset, failed runs included.
ChildTally g_tally;

// Fills only what all kinds share. Handles, frames, warmup and the time window keep the ChildPlan
// defaults (1, 0, 0 and 0), so the caller must set the ones its kind reads.
ChildPlan Plan(const ScaleOptions& options, const std::string& kind, const std::string& library, int width,
               int height) {
    ChildPlan plan;
    plan.kind = kind;
    plan.renderer = library;
    plan.model_dir = options.avatar.model;
    plan.mesh_dir = options.avatar.mesh;
    plan.hat_dir = options.hat_dir;
    plan.width = width;
    plan.height = height;
    return plan;
}

// Starts every child at once, then collects them all. False with *error set
// when one could not start, failed, or left a process behind.
bool RunChildren(const std::vector<ChildPlan>& plans, const RenderMode& mode, std::vector<FinishedChild>* finished,
                 std::string* error) {
    // The order of the edits below matters: single settings go in first, and the baseline's sweep
    // comes last.
    std::vector<std::string> env = EnvironmentWith("QX3D_RENDER_PROCESS", mode.variable);
    // Idle warm workers leave a second after the child's last create, so
    // that the child's check for processes left behind sees them gone.
    const auto set = [&env](const std::string& name, const char* value) {
        // The old entry goes before a new one is added, so that a name never stands twice in the
        // environment. The comparison takes in the "=", so a longer name with the same beginning
        // is left alone.
        env.erase(std::remove_if(
                      env.begin(), env.end(),
                      [&](const std::string& entry) { return entry.compare(0, name.size() + 1, name + "=") == 0; }),
                  env.end());
        if (value != nullptr) env.push_back(name + "=" + value);
    };
    // A value already set in this process's environment takes precedence. A much longer idle time
    // can make idle workers count as left behind.
    if (std::getenv("QX3D_WARM_IDLE_SECONDS") == nullptr) set("QX3D_WARM_IDLE_SECONDS", "1");
    if (mode.warm_workers != nullptr) set("QX3D_WARM_WORKERS", mode.warm_workers);
    // Being last, this also removes the QX3D_ settings added above, so the baseline library runs
    // on its own defaults whatever the mode asks for.
    if (mode.as_baseline) {
        env.erase(std::remove_if(env.begin(), env.end(),
                                 [](const std::string& entry) {
                                     // The counts are the lengths of the two prefixes, 5 and 15;
                                     // the second includes the "=", so it matches that one
                                     // variable only.
                                     return entry.compare(0, 5, "QX3D_") == 0 ||
                                            entry.compare(0, 15, "LP_NUM_THREADS=") == 0;
                                 }),
                  env.end());
    }
    std::vector<StartedChild> started;
    // No child is waited for in this loop: the children must run side by side to share one
    // throughput window.
    for (const ChildPlan& plan : plans) {
        StartedChild child;
        if (!StartChild(plan.ToArgs(), env, &child)) {
            *error = "could not start a child";
            // Leaves the loop rather than the function, because the children already started still
            // have to be collected below.
            break;
        }
        ++g_tally.children;
        started.push_back(child);
    }
    finished->clear();
    for (const StartedChild& child : started) finished->push_back(FinishChild(child));
    for (const FinishedChild& child : *finished) {
        const auto found = child.results.find("leftover_processes");
        // A child that sent no such line counts as 0 here; its failure has to show through its
        // error or its exit.
        const int leftover = found != child.results.end() ? static_cast<int>(found->second) : 0;
        g_tally.leftover_processes += leftover;
        // The first problem found is the one kept: a failed start, then for each child in turn its
        // own error, its exit and its leftovers. Later children still add to the tally.
        if (error->empty() && !child.error.empty()) *error = child.error;
        if (error->empty() && !child.exited_cleanly) *error = "a child ended with " + child.how;
        if (error->empty() && leftover > 0) {
            *error = std::to_string(leftover) + " renderer processes outlived their handles";
        }
    }
    // The caller must pass an empty *error, since text already in it would make a good run count
    // as failed.
    return error->empty() && finished->size() == plans.size();
}

// The child's figure `name`; NaN (so no goal is met) when it gave none.
double Figure(const FinishedChild& child, const std::string& name) {
    const auto found = child.results.find(name);
    return found != child.results.end() ? found->second : std::numeric_limits<double>::quiet_NaN();
}

// On failure *finished is left as it was. On success RunChildren guarantees one entry for the one
// plan, so all[0] exists.
bool RunOneChild(const ChildPlan& plan, const RenderMode& mode, FinishedChild* finished, std::string* error) {
    std::vector<FinishedChild> all;
    if (!RunChildren({plan}, mode, &all, error)) return false;
    *finished = all[0];
    return true;
}

// Sorts its own copy, so the caller's order is kept. Needs at least one value. With an even count
// it takes the mean of the middle two: 3, 1, 2, 10 gives (2 + 3) / 2 = 2.5.
double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// A summary line from a printf format and its numbers (all doubles).
template <typename... Numbers>
std::string Format(const char* format, Numbers... numbers) {
    // Integers are cast to double too, so formats must use %.0f for counts and never %d. Text
    // beyond 511 characters is cut off.
    char text[512];
    std::snprintf(text, sizeof(text), format, static_cast<double>(numbers)...);
    return text;
}

// Aggregate frames/s of `children` children with `handles` handles each,
// all counting over the same window; *late gets the handles that were not
// yet drawing when it opened.
bool FramesPerSecond(const ScaleOptions& options, const RenderMode& mode, int width, int height, int children,
                     int handles, double* fps, double* cpu_ms_per_frame, int* late, std::string* error) {
    ChildPlan plan = Plan(options, "throughput", options.renderer, width, height);
    plan.handles = handles;
    // An absolute time on the monotonic clock, which all processes of the machine share. The setup
    // time must be long enough for each handle to be created and draw at least two frames, or the
    // child reports it as late.
    plan.start_ns = MonotonicNanos() + static_cast<int64_t>(options.setup_seconds * 1e9);
    plan.end_ns = plan.start_ns + static_cast<int64_t>(options.window_seconds * 1e9);
    std::vector<FinishedChild> finished;
    // Every child gets a copy of the same plan, and with it the same window, which is what allows
    // their frame rates to be added up.
    if (!RunChildren(std::vector<ChildPlan>(static_cast<size_t>(children), plan), mode, &finished, error)) return false;
    *fps = 0;
    // CPU and frames are summed before dividing, so busier children weigh more: 3 s for 300 frames
    // and 5 s for 500 give 8000 ms / 800 = 10 ms per frame. Unlike *fps, *late is added to and not
    // reset, so the caller starts it at 0.
    double cpu = 0, frames = 0;
    for (const FinishedChild& child : finished) {
        *fps += Figure(child, "fps");
        *late += static_cast<int>(Figure(child, "late"));
        cpu += Figure(child, "window_cpu_seconds");
        frames += Figure(child, "frames");
    }
    *cpu_ms_per_frame = cpu * 1e3 / frames;
    return true;
}

}  // namespace

// Refers to the live tally, so later measurements change what the caller sees.
const ChildTally& Tally() { return g_tally; }

// Compares two ways to serve the same number of streams: one child with a thread per handle, then
// as many children with one handle each. The two runs follow each other, so they do not compete
// for the CPU.
Measured MeasureParallelHandles(const ScaleOptions& options, const RenderMode& mode, int width, int height,
                                int handles) {
    Measured measured;
    double threads = 0, processes = 0, threads_cpu = 0, processes_cpu = 0;
    int late = 0;
    if (!FramesPerSecond(options, mode, width, height, 1, handles, &threads, &threads_cpu, &late, &measured.error)) {
        return measured;
    }
    // With one handle both layouts would be the same run, so there is no ratio to judge.
    if (handles == 1) {
        measured.counters = {{"fps", threads}, {"cpu_ms_per_frame", threads_cpu}};
        measured.verdict = Format("1 handle: %.1f frames/s, %.2f ms CPU per frame", threads, threads_cpu);
        measured.judged = false;
        return measured;
    }
    // The same call with children and handles swapped; late keeps counting on from the first run.
    if (!FramesPerSecond(options, mode, width, height, handles, 1, &processes, &processes_cpu, &late,
                         &measured.error)) {
        return measured;
    }
    const double ratio = threads / processes;
    measured.counters = {{"fps_threads", threads},
                         {"fps_processes", processes},
                         {"threads_per_processes", ratio},
                         {"cpu_ms_per_frame_threads", threads_cpu},
                         {"cpu_ms_per_frame_processes", processes_cpu}};
    measured.verdict = Format(
        "%.0f handles: threads %.1f frames/s, processes %.1f frames/s: %.2fx (goal >= 0.9); "
        "CPU per frame %.2f ms, processes %.2f ms",
        handles, threads, processes, ratio, threads_cpu, processes_cpu);
    if (late > 0) measured.verdict += " [" + std::to_string(late) + " handles late for the window: raise --setup]";
    // 180 frames/s against 200 gives 0.9 and just passes. One late handle fails the goal at any
    // ratio, because it missed part of the window and distorts the sum on its side.
    measured.pass = ratio >= 0.9 && late == 0;
    return measured;
}

// Takes the CPU time of a whole child, which includes loading and creating the handle, and cancels
// that fixed cost by subtracting a short run from a long one. If 100 frames cost 1.5 s and 300
// cost 2.5 s, a frame costs 1000 ms / 200 = 5 ms.
Measured MeasureCpuPerFrame(const ScaleOptions& options, const RenderMode& mode) {
    Measured measured;
    std::vector<std::string> libraries = {options.renderer};
    if (!options.baseline.empty()) libraries.push_back(options.baseline);
    std::vector<std::vector<double>> per_frame(libraries.size());
    // The long run must have more frames than the short one, as this is the divisor below.
    const int span = options.cpu_frames_long - options.cpu_frames_short;
    for (int repeat = 0; repeat < options.cpu_repeats; ++repeat) {
        // With two libraries, repeat 0 runs them as 0, 1 and repeat 1 as 1, 0; with one library
        // the variant is always 0.
        for (size_t turn = 0; turn < libraries.size(); ++turn) {
            // Every other repeat the baseline goes first, so a drift in the load falls on both.
            const size_t variant = (turn + static_cast<size_t>(repeat)) % libraries.size();
            double cpu[2];
            for (int run = 0; run < 2; ++run) {
                ChildPlan plan = Plan(options, "cpu", libraries[variant], options.cpu_width, options.cpu_height);
                plan.frames = run == 0 ? options.cpu_frames_short : options.cpu_frames_long;
                FinishedChild finished;
                RenderMode run_mode = mode;
                // Index 1 exists only when a baseline was given. The flag makes RunChildren strip
                // the renderer's settings, and it is set on a copy because the mode belongs to the
                // caller.
                run_mode.as_baseline = variant == 1;
                if (!RunOneChild(plan, run_mode, &finished, &measured.error)) return measured;
                cpu[run] = finished.cpu_seconds;
            }
            per_frame[variant].push_back((cpu[1] - cpu[0]) * 1e3 / span);
        }
    }
    // The median over the repeats keeps a single disturbed run from moving the result.
    const double current = Median(per_frame[0]);
    measured.counters["cpu_ms_per_frame"] = current;
    if (libraries.size() == 1) {
        measured.verdict =
            Format("%.0fx%.0f, one handle: %.2f ms CPU per frame (no --baseline-renderer to compare with)",
                   options.cpu_width, options.cpu_height, current);
        measured.judged = false;
        return measured;
    }
    const double baseline = Median(per_frame[1]);
    measured.counters["baseline_cpu_ms_per_frame"] = baseline;
    measured.counters["current_per_baseline"] = current / baseline;
    measured.verdict = Format("%.0fx%.0f, one handle: %.2f ms CPU per frame, baseline %.2f ms: %.2fx (goal <= 0.5)",
                              options.cpu_width, options.cpu_height, current, baseline, current / baseline);
    measured.pass = current <= 0.5 * baseline;
    return measured;
}

// Judges the render call against a memcpy of the same frame size, timed in the same streams, so
// the limit moves with the machine's memory speed: a 300 us copy allows a 2400 us call.
Measured MeasurePacedCall(const ScaleOptions& options, const RenderMode& mode, int handles) {
    Measured measured;
    ChildPlan plan = Plan(options, "call", options.renderer, 1280, 720);
    plan.handles = handles;
    plan.frames = options.calls;
    plan.warmup = options.call_warmup;
    FinishedChild finished;
    if (!RunOneChild(plan, mode, &finished, &measured.error)) return measured;
    const double call = Figure(finished, "call_median_us"), p90 = Figure(finished, "call_p90_us");
    const double copy = Figure(finished, "memcpy_median_us");
    const double missed = Figure(finished, "missed_ticks");
    measured.counters = {{"call_median_us", call},
                         {"call_p90_us", p90},
                         {"memcpy_median_us", copy},
                         {"call_per_memcpy", call / copy},
                         {"missed_ticks", missed}};
    measured.verdict = Format(
        "1280x720 at 30 frames/s, %.0f streams: call median %.0f us, p90 %.0f us, "
        "memcpy %.0f us: %.1fx (goal <= 8)",
        handles, call, p90, copy, call / copy);
    // Overrun ticks are only noted in the summary; they do not fail the goal.
    if (missed > 0) measured.verdict += Format(" [%.0f calls overran their tick]", missed);
    measured.pass = call <= 8.0 * copy;
    return measured;
}

// One child reports its memory with one handle and again with nine. The difference is divided by
// the eight added, so what the library and the first handle cost drops out: 100 MiB growing to 140
// gives 5 MiB per handle.
Measured MeasureMemoryPerHandle(const ScaleOptions& options, const RenderMode& mode) {
    Measured measured;
    ChildPlan plan = Plan(options, "memory", options.renderer, 640, 360);
    plan.handles = kAddedHandles;
    FinishedChild finished;
    if (!RunOneChild(plan, mode, &finished, &measured.error)) return measured;
    const double all = Figure(finished, "pss_all_kib") / kKiBPerMiB;
    const double pss = (all - Figure(finished, "pss_one_kib") / kKiBPerMiB) / kAddedHandles;
    // RSS covers the child's own process only, while PSS covers its whole process tree. Memory
    // held by worker processes therefore shows in the PSS figure alone, and that is the one
    // judged.
    const double rss = (Figure(finished, "rss_all_kib") - Figure(finished, "rss_one_kib")) / kKiBPerMiB / kAddedHandles;
    measured.counters = {
        {"tree_pss_MiB_per_handle", pss}, {"host_rss_MiB_per_handle", rss}, {"tree_pss_MiB_9_handles", all}};
    measured.verdict = Format(
        "640x360: %.2f MiB per handle (PSS of the process tree; goal <= 8), "
        "host process RSS %.2f MiB per handle; 9 handles: %.1f MiB PSS",
        pss, rss, all);
    measured.pass = pss <= 8.0;
    return measured;
}

// Judged on the highest PSS of the first and the last ten cycles, not on the single readings. With
// fewer than 20 cycles the two groups overlap, which hides part of any growth.
Measured MeasureHandleCycles(const ScaleOptions& options, const RenderMode& mode) {
    Measured measured;
    ChildPlan plan = Plan(options, "cycles", options.renderer, 640, 360);
    plan.frames = options.cycles;
    FinishedChild finished;
    if (!RunOneChild(plan, mode, &finished, &measured.error)) return measured;
    // Must match the name the child builds from its cycle number; with 200 cycles it is
    // pss_200_kib.
    const std::string last = "pss_" + std::to_string(options.cycles) + "_kib";
    const double at10 = Figure(finished, "pss_10_kib") / kKiBPerMiB;
    // The child sends this only when it runs at least 50 cycles; otherwise the figure is NaN,
    // which reaches the summary but not the pass.
    const double at50 = Figure(finished, "pss_50_kib") / kKiBPerMiB;
    const double at_end = Figure(finished, last) / kKiBPerMiB;
    const double peak_first = Figure(finished, "peak_first_10_kib") / kKiBPerMiB;
    const double peak_last = Figure(finished, "peak_last_10_kib") / kKiBPerMiB;
    measured.counters = {{"tree_pss_MiB_cycle_10", at10},
                         {"tree_pss_MiB_cycle_50", at50},
                         {"tree_pss_MiB_last_cycle", at_end},
                         {"peak_growth_MiB", peak_last - peak_first}};
    measured.verdict = Format(
        "640x360, create/10 frames/destroy: tree PSS %.1f MiB after cycle 10, %.1f after 50, "
        "%.1f after the last (%.0f); highest of the first and last ten cycles %.1f and %.1f: "
        "growth %.2f MiB (goal < 1)",
        at10, at50, at_end, options.cycles, peak_first, peak_last, peak_last - peak_first);
    measured.pass = peak_last - peak_first < 1.0;
    return measured;
}

// Takes no render mode, because it compares three of its own: a handle from the warm pool, one
// that needs a new worker, and one drawn in process.
Measured MeasureCreate(const ScaleOptions& options) {
    Measured measured;
    const RenderMode pooled{"pool", nullptr};  // the default pool
    // The last member sets QX3D_WARM_WORKERS to 0, so no worker is waiting when a handle is
    // created.
    const RenderMode fresh{"new worker", nullptr, false, "0"};
    const RenderMode in_process{"inline", "inline"};
    double median[3], p90[3], first[3];
    // This order fixes what the indexes below mean: 0 is the pool, 1 the new worker, 2 in process.
    const RenderMode* modes[3] = {&pooled, &fresh, &in_process};
    for (int i = 0; i < 3; ++i) {
        ChildPlan plan = Plan(options, "create", options.renderer, 1280, 720);
        plan.frames = options.creates;
        // The child leaves its first two creates out of the figures, since they carry one-time
        // costs such as filling the pool.
        plan.warmup = 2;
        FinishedChild finished;
        if (!RunOneChild(plan, *modes[i], &finished, &measured.error)) return measured;
        median[i] = Figure(finished, "create_median_us");
        p90[i] = Figure(finished, "create_p90_us");
        first[i] = Figure(finished, "first_frame_median_us");
    }
    measured.counters = {{"create_pool_us", median[0]},           {"create_new_worker_us", median[1]},
                         {"create_inline_us", median[2]},         {"pool_per_inline", median[0] / median[2]},
                         {"create_pool_p90_us", p90[0]},          {"first_frame_pool_us", first[0]},
                         {"first_frame_new_worker_us", first[1]}, {"first_frame_inline_us", first[2]}};
    measured.verdict = Format(
        "create median: pool %.0f us (p90 %.0f), new worker %.0f us, in process %.0f us: "
        "pool %.2fx in process (goal <= 2); first frame %.0f / %.0f / %.0f us",
        median[0], p90[0], median[1], median[2], median[0] / median[2], first[0], first[1], first[2]);
    // Only the pool's median against the in-process one decides: 900 us against 500 passes at 1.8.
    // The new worker and first frame times are for information.
    measured.pass = median[0] <= 2.0 * median[2];
    return measured;
}

}  // namespace qx3d_bench
