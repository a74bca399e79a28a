// The four goals of bench_server_scale, each measured side by side in child
// processes (server_scale_child.h) and judged: parallel handles on threads
// against processes, CPU per frame against a baseline build, the paced call
// against a memcpy of the frame, and memory per handle and over cycles.
#ifndef QX3D_BENCH_SERVER_SCALE_GOALS_H
#define QX3D_BENCH_SERVER_SCALE_GOALS_H

#include <map>
#include <string>
#include <vector>

#include "bench_avatar.h"

namespace qx3d_bench {

struct ScaleOptions {
    std::string renderer;  // the library measured
    std::string baseline;  // the library goal 2 compares with; empty: none
    AvatarDirs avatar;
    std::string hat_dir;
    double window_seconds = 2.0;  // goal 1: the counted window
    double setup_seconds = 1.5;   // goal 1: from the children's start to the window
    int cpu_frames_short = 30, cpu_frames_long = 330, cpu_repeats = 3;
    int cpu_width = 1280, cpu_height = 720;  // goal 2's frames
    int calls = 100, call_warmup = 20;
    int cycles = 100;
    int creates = 20;  // goal 5: timed creates per variant
};

// How the renderer is asked to run: QX3D_RENDER_PROCESS in the children's
// environment (unset for the library's default).
struct RenderMode {
    const char* name;
    const char* variable;
    // The baseline library runs as it did by default: without the renderer's
    // own settings of this environment (QX3D_*, LP_NUM_THREADS).
    bool as_baseline = false;
    // QX3D_WARM_WORKERS in the children's environment (null: as this
    // process has it).
    const char* warm_workers = nullptr;
};
extern const RenderMode kRenderModes[2];

// The live-handle counts goals 1 and 3 are measured at.
extern const int kHandleCounts[4];

struct Measured {
    std::string error;  // empty: measured
    std::map<std::string, double> counters;
    std::string verdict;  // the summary line, without PASS/FAIL
    bool judged = true;   // false: nothing to compare with (printed without PASS/FAIL)
    bool pass = false;
};

// Goal 1 at `handles` live handles: on threads of one child against as
// many children, with the CPU per frame of both.
Measured MeasureParallelHandles(const ScaleOptions& options, const RenderMode& mode, int width, int height,
                                int handles);
Measured MeasureCpuPerFrame(const ScaleOptions& options, const RenderMode& mode);
// Goal 3 with `handles` paced streams in one child.
Measured MeasurePacedCall(const ScaleOptions& options, const RenderMode& mode, int handles);
// Goal 5: creating a handle with the warm worker pool, with a new worker
// (no pool) and in process, side by side.
Measured MeasureCreate(const ScaleOptions& options);
Measured MeasureMemoryPerHandle(const ScaleOptions& options, const RenderMode& mode);
Measured MeasureHandleCycles(const ScaleOptions& options, const RenderMode& mode);

// All children started so far, and the processes that were still running
// after a child had destroyed its handles (each one a leak of the renderer's).
struct ChildTally {
    int children = 0;
    int leftover_processes = 0;
};
const ChildTally& Tally();

}  // namespace qx3d_bench

#endif
