// One measuring child of bench_server_scale: what it is asked to do (sent as
// its argument vector) and the code that does it. A child loads one renderer
// library, draws the sample avatar with its hat through the five exports,
// writes its figures as "name value" lines to kResultFd, then makes sure
// every process the renderer started has ended.
#ifndef QX3D_BENCH_SERVER_SCALE_CHILD_H
#define QX3D_BENCH_SERVER_SCALE_CHILD_H

#include <cstdint>
#include <string>
#include <vector>

namespace qx3d_bench {

struct ChildPlan {
    // throughput: `handles` handles on as many threads, frames back to back,
    //             counted from start_ns to end_ns (CLOCK_MONOTONIC) -> fps
    // cpu:        one handle, `frames` frames back to back (the parent reads
    //             the CPU time)
    // throughput also -> the CPU of the child and its workers over the window
    // call:       `handles` handles on as many threads, each `warmup` then
    //             `frames` calls at a 30 frames/s cadence -> call and memcpy
    //             medians, p90 over all calls
    // create:     `warmup` + `frames` times: create, one frame, destroy, 0.1 s
    //             apart -> create median and p90 (after the warm-up), first frame
    // memory:     one handle, then `handles` more, 10 frames each -> PSS, RSS
    // cycles:     `frames` times: create, 10 frames, destroy -> PSS
    std::string kind;
    std::string renderer;  // the library's path
    std::string model_dir, mesh_dir, hat_dir;
    int width = 1280, height = 720;
    int handles = 1;
    int frames = 0;
    int warmup = 0;
    int64_t start_ns = 0, end_ns = 0;

    std::vector<std::string> ToArgs() const;  // begins with "--child=<kind>"
    // From argv (argv[1] is "--child=..."); false on an unknown argument.
    static bool FromArgs(int argc, char** argv, ChildPlan* plan);
};

// Runs the child's measurement; the process's exit code.
int RunChild(const ChildPlan& plan);

}  // namespace qx3d_bench

#endif
