/*
 * Turns finished benchmark runs into nanoseconds per iteration, then prints pairs of them against
 * a goal. ReportRuns fills a map during the run, and PrintComparison reads it through
 * NanosPerIteration, so comparisons belong after the benchmarks have run. Failed runs leave no
 * entry.
 */
#include "comparison_reporter.h"

#include <cstdio>

namespace qx_bench {

void ComparisonReporter::ReportRuns(const std::vector<Run>& runs) {
    for (const Run& run : runs) {
        if (run.error_occurred || run.iterations == 0) continue;
        // Keep the median when repetitions are asked for, else the one run.
        const std::string name = run.benchmark_name();
        if (run.run_type == Run::RT_Aggregate && run.aggregate_name != "median") continue;
        double ns = run.GetAdjustedRealTime();
        switch (run.time_unit) {
            case benchmark::kMicrosecond:
                ns *= 1e3;
                break;
            case benchmark::kMillisecond:
                ns *= 1e6;
                break;
            case benchmark::kSecond:
                ns *= 1e9;
                break;
            default:
                break;
        }
        // Built without the suffix an aggregate's name carries, so the median replaces a single
        // run's entry; arguments stay, as in "BM_WayBackNv12/avatar_rows_percent:70".
        std::string key = run.run_name.function_name;
        if (!run.run_name.args.empty()) key += "/" + run.run_name.args;
        nanos_[key] = ns;
    }
    ConsoleReporter::ReportRuns(runs);
}

double ComparisonReporter::NanosPerIteration(const std::string& name) const {
    const auto it = nanos_.find(name);
    return it == nanos_.end() ? -1.0 : it->second;
}

void ComparisonReporter::PrintComparison(const std::string& label, const std::string& measured,
                                         const std::string& baseline, double max_ratio, double max_diff_ns) const {
    const double m = NanosPerIteration(measured);
    const double b = NanosPerIteration(baseline);
    // A zero baseline is refused too, as the ratio divides by it.
    if (m < 0 || b <= 0) {
        std::printf("%-28s (not run)\n", label.c_str());
        return;
    }
    const double diff = m - b;
    const double ratio = m / b;
    // A limit of 0 switches that goal off. With max_diff_ns 2.0, 11.5 ns against 10 ns differs by
    // 1.5 and meets it; exactly 2.0 would not, while a ratio equal to its limit does.
    const bool ok = (max_ratio > 0 && ratio <= max_ratio) || (max_diff_ns > 0 && diff < max_diff_ns);
    std::printf("%-28s %10.2f ns vs %10.2f ns  difference %+8.2f ns  ratio %5.3f  goal %s: %s\n", label.c_str(), m, b,
                diff, ratio,
                max_ratio > 0 ? ("ratio <= " + std::to_string(max_ratio).substr(0, 4)).c_str()
                              : ("difference < " + std::to_string(max_diff_ns).substr(0, 4) + " ns").c_str(),
                ok ? "met" : "NOT met");
}

}  // namespace qx_bench
