// bench_server_scale: the renderer as a video server uses it, many avatars
// in one process, every figure measured side by side in one run and judged
// as a ratio (the machine is shared and noisy). The measured code runs in
// children of this program (itself started again with --child=...), each
// loading one renderer library by path, so that a baseline build can be
// measured beside this one. Every goal runs with the renderer's default and
// with QX3D_RENDER_PROCESS=inline; a summary with PASS/FAIL ends the run.
//
//   --goal=N                 only goal N (1 parallel handles, 2 CPU per frame,
//                            3 the paced call, 4 memory, 5 creating a handle)
//   --renderer=PATH          the library measured (default: this build's)
//   --baseline-renderer=PATH goal 2's baseline library
//   --window=SECONDS         goal 1's counted window (default 2)
//   --setup=SECONDS          goal 1's time from start to the window (default 1.5)
//   --cycles=N               goal 4's create/destroy cycles (50 or more, default 100)
//   --size=WIDTHxHEIGHT      goal 2's frame size (default 1280x720)
// and Google Benchmark's own --benchmark_... options.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "bench_avatar.h"
#include "process_tree.h"
#include "server_scale_child.h"
#include "server_scale_goals.h"

namespace {

using qx3d_bench::Measured;
using qx3d_bench::RenderMode;
using qx3d_bench::ScaleOptions;

struct SummaryLine {
    std::string name;
    Measured measured;
};
std::vector<SummaryLine> g_summary;

// Takes this program's own options out of argv; false on a bad value.
bool TakeOptions(int* argc, char** argv, ScaleOptions* options, int* goal) {
    int kept = 1;
    for (int i = 1; i < *argc; ++i) {
        const std::string arg = argv[i];
        auto value = [&](const char* name) -> const char* {
            const size_t length = std::strlen(name);
            return arg.compare(0, length, name) == 0 ? argv[i] + length : nullptr;
        };
        if (const char* v = value("--goal="))
            *goal = std::atoi(v);
        else if (const char* v = value("--renderer="))
            options->renderer = v;
        else if (const char* v = value("--baseline-renderer="))
            options->baseline = v;
        else if (const char* v = value("--window="))
            options->window_seconds = std::atof(v);
        else if (const char* v = value("--setup="))
            options->setup_seconds = std::atof(v);
        else if (const char* v = value("--cycles="))
            options->cycles = std::atoi(v);
        else if (const char* v = value("--size=")) {
            if (std::sscanf(v, "%dx%d", &options->cpu_width, &options->cpu_height) != 2) return false;
        } else
            argv[kept++] = argv[i];
    }
    *argc = kept;
    return *goal >= 0 && *goal <= 5 && options->window_seconds > 0 && options->setup_seconds > 0 &&
           options->cycles >= 50 && options->cpu_width > 0 && options->cpu_height > 0 && options->cpu_width <= 8192 &&
           options->cpu_height <= 8192;
}

void Register(const std::string& name, std::function<Measured()> measure) {
    benchmark::RegisterBenchmark(
        name.c_str(),
        [name, measure](benchmark::State& state) {
            for (auto _ : state) {
                const int64_t start = qx3d_bench::MonotonicNanos();
                Measured measured = measure();
                state.SetIterationTime(static_cast<double>(qx3d_bench::MonotonicNanos() - start) / 1e9);
                if (!measured.error.empty()) {
                    state.SkipWithError(measured.error.c_str());
                } else {
                    for (const auto& counter : measured.counters) state.counters[counter.first] = counter.second;
                }
                g_summary.push_back({name, measured});
            }
        })
        ->Iterations(1)
        ->UseManualTime()
        ->Unit(benchmark::kSecond);
}

void RegisterGoals(const ScaleOptions& options, int goal) {
    for (const RenderMode& mode : qx3d_bench::kRenderModes) {
        const std::string suffix = std::string("/") + mode.name;
        if (goal == 0 || goal == 1) {
            for (int width : {640, 1280}) {
                const int height = width * 9 / 16;
                for (int handles : qx3d_bench::kHandleCounts) {
                    Register("1_parallel_handles/" + std::to_string(width) + "x" + std::to_string(height) + "/" +
                                 std::to_string(handles) + suffix,
                             [=] { return qx3d_bench::MeasureParallelHandles(options, mode, width, height, handles); });
                }
            }
        }
        if (goal == 0 || goal == 2) {
            Register("2_cpu_per_frame" + suffix, [=] { return qx3d_bench::MeasureCpuPerFrame(options, mode); });
        }
        if (goal == 0 || goal == 3) {
            for (int handles : {1, 4, 16}) {
                Register("3_paced_call/" + std::to_string(handles) + suffix,
                         [=] { return qx3d_bench::MeasurePacedCall(options, mode, handles); });
            }
        }
        if (goal == 0 || goal == 4) {
            Register("4_memory_per_handle" + suffix, [=] { return qx3d_bench::MeasureMemoryPerHandle(options, mode); });
            Register("4_handle_cycles" + suffix, [=] { return qx3d_bench::MeasureHandleCycles(options, mode); });
        }
    }
}

void RegisterCreateGoal(const ScaleOptions& options, int goal) {
    if (goal == 0 || goal == 5) {
        Register("5_create_handle", [=] { return qx3d_bench::MeasureCreate(options); });
    }
}

void PrintHeader(const ScaleOptions& options) {
    const std::filesystem::path worker = std::filesystem::path(options.renderer).parent_path() / "qx3d_render_worker";
    const char* threads = std::getenv("LP_NUM_THREADS");
    std::printf("renderer: %s (%s)\n", options.renderer.c_str(),
                std::filesystem::exists(worker) ? "a render worker beside it" : "no render worker beside it");
    std::printf("baseline: %s\n",
                options.baseline.empty() ? "none (--baseline-renderer=PATH)" : options.baseline.c_str());
    std::printf("processors usable: %d; LP_NUM_THREADS %s%s\n", qx3d_bench::UsableProcessors(),
                threads != nullptr ? "=" : "unset", threads != nullptr ? threads : "");
}

void PrintSummary() {
    std::printf("\nSummary (side by side in this run):\n");
    for (const SummaryLine& line : g_summary) {
        const Measured& m = line.measured;
        const char* status = !m.error.empty() ? "FAIL" : !m.judged ? "----" : m.pass ? "PASS" : "FAIL";
        const std::string& text = m.error.empty() ? m.verdict : m.error;
        std::printf("  %s %-40s %s\n", status, line.name.c_str(), text.c_str());
    }
    const qx3d_bench::ChildTally& tally = qx3d_bench::Tally();
    std::printf("  %s %-40s %d children, %d renderer processes outlived their handles\n",
                tally.leftover_processes == 0 ? "PASS" : "FAIL", "no_process_left", tally.children,
                tally.leftover_processes);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::strncmp(argv[1], "--child=", 8) == 0) {
        qx3d_bench::ChildPlan plan;
        if (!qx3d_bench::ChildPlan::FromArgs(argc, argv, &plan)) return 2;
        return qx3d_bench::RunChild(plan);
    }
    ScaleOptions options;
    options.renderer = QX3D_BENCH_RENDERER_PATH;
    int goal = 0;
    if (!TakeOptions(&argc, argv, &options, &goal)) {
        std::fprintf(stderr, "bad option (see the top of server_scale_main.cpp)\n");
        return 2;
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 2;
    options.avatar = qx3d_bench::AnimatedAvatar();
    options.hat_dir = qx3d_bench::HatOnItsNode();
    if (options.avatar.model.empty() || options.hat_dir.empty()) {
        std::fprintf(stderr, "the scratch folder could not be written\n");
        return 1;
    }
    PrintHeader(options);
    RegisterGoals(options, goal);
    RegisterCreateGoal(options, goal);
    benchmark::RunSpecifiedBenchmarks();
    PrintSummary();
    benchmark::Shutdown();
    qx3d_bench::RemoveScratchDir();
    return 0;
}
