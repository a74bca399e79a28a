/*
 * Sorts a copy of the samples once and reads the mean, median and 99th percentile from it; with no
 * samples the all-zero summary comes back.
 */
#include "timing_stats.h"

#include <algorithm>
#include <cmath>
#include <numeric>

TimingSummary TimingStats::summarize() const {
    TimingSummary summary;
    summary.count = samples_.size();
    if (samples_.empty()) return summary;
    std::vector<double> sorted = samples_;
    std::sort(sorted.begin(), sorted.end());
    const size_t n = sorted.size();
    summary.mean_ms = std::accumulate(sorted.begin(), sorted.end(), 0.0) / static_cast<double>(n);
    summary.median_ms = n % 2 == 1 ? sorted[n / 2] : (sorted[n / 2 - 1] + sorted[n / 2]) / 2.0;
    // With 150 samples 0.99 * 150 is 148.5, so rank is 149 and sorted[148] is reported.
    size_t rank = static_cast<size_t>(std::ceil(0.99 * static_cast<double>(n)));
    if (rank < 1) rank = 1;
    summary.p99_ms = sorted[rank - 1];
    return summary;
}
