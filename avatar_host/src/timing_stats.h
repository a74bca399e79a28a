// Per-frame durations of the calls into QXAvatarEntryDoProcess, and their
// summary (mean, median, 99th percentile).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct TimingSummary {
    size_t count = 0;
    double mean_ms = 0;
    double median_ms = 0;
    double p99_ms = 0;
};

class TimingStats {
public:
    // Room for the expected number of frames, so recording does not allocate.
    void reserve(size_t frames) { samples_.reserve(frames); }
    void add(double milliseconds) { samples_.push_back(milliseconds); }

    // Median: the middle sample (mean of the middle two for an even count).
    // 99th percentile: the nearest-rank sample, the smallest value with at
    // least 99% of the samples at or below it.
    TimingSummary summarize() const;

private:
    std::vector<double> samples_;
};
