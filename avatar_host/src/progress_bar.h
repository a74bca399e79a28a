// The progress line on a terminal: frames done, frames per second and, when
// the number of frames is known, a bar and the time left. Redrawn at most
// ten times a second so that it costs nothing measurable per frame.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

class ProgressBar {
public:
    // total_frames < 0: unknown (a stream until its end).
    explicit ProgressBar(int64_t total_frames);

    void update(int64_t frames_done);
    void finish(int64_t frames_done);

    // The line for the given state; public so its layout can be tested.
    static std::string format_line(int64_t frames_done, int64_t total_frames,
                                   double elapsed_seconds);

private:
    using Clock = std::chrono::steady_clock;
    int64_t total_frames_;
    Clock::time_point start_;
    Clock::time_point last_draw_;
    bool drawn_ = false;
};
