// A console reporter that also keeps each run's time per iteration, so the
// program can print every benchmark beside its baseline at the end.
#ifndef QX_COMPARISON_REPORTER_H
#define QX_COMPARISON_REPORTER_H

#include <benchmark/benchmark.h>

#include <map>
#include <string>

namespace qx_bench {

class ComparisonReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override;
    // Nanoseconds per iteration of a benchmark by name; negative if absent.
    double NanosPerIteration(const std::string& name) const;
    // Prints "label: measured vs baseline, difference and ratio", and whether
    // the goal (ratio at most max_ratio, or difference under max_diff_ns) holds.
    void PrintComparison(const std::string& label, const std::string& measured, const std::string& baseline,
                         double max_ratio, double max_diff_ns) const;

private:
    std::map<std::string, double> nanos_;
};

}  // namespace qx_bench

#endif
