/*
 * Builds the progress line from the frame count and the time since construction, and passes it to
 * the console. update() may be called for every frame, as it drops calls that come too soon after
 * the last drawing; finish() draws the closing state and then closes the bar. Both do nothing when
 * the console has the bar disabled.
 */
#include "progress_bar.h"

#include <cstdio>

#include "console.h"
#include "wording.h"

namespace {

std::string format_duration(double seconds) {
    if (seconds < 0) seconds = 0;
    // Rounds to the nearest second before splitting, so 59.6 gives "1:00" and not "0:60".
    long total = static_cast<long>(seconds + 0.5);
    char text[32];
    if (total >= 3600) {
        std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", total / 3600, total / 60 % 60,
                      total % 60);
    } else {
        std::snprintf(text, sizeof text, "%ld:%02ld", total / 60, total % 60);
    }
    return text;
}

}  // namespace

ProgressBar::ProgressBar(int64_t total_frames)
    : total_frames_(total_frames), start_(Clock::now()), last_draw_(start_) {}

std::string ProgressBar::format_line(int64_t frames_done, int64_t total_frames,
                                     double elapsed_seconds) {
    double fps = elapsed_seconds > 0 ? static_cast<double>(frames_done) / elapsed_seconds : 0.0;
    char numbers[128];
    std::string line;
    if (total_frames > 0) {
        constexpr int kWidth = 30;
        // Integer division rounds down: 50 of 90 frames fill 16 of the 30 cells, and the bar is
        // full only at the total.
        int filled = static_cast<int>(frames_done * kWidth / total_frames);
        // With more frames than announced, kWidth - filled would go negative and become a huge
        // string length.
        if (filled > kWidth) filled = kWidth;
        line = "[" + std::string(static_cast<size_t>(filled), '#') +
               std::string(static_cast<size_t>(kWidth - filled), '.') + "] ";
        std::snprintf(numbers, sizeof numbers, "%lld/%s  %.1f fps",
                      static_cast<long long>(frames_done), counted(total_frames, "frame").c_str(),
                      fps);
        line += numbers;
        if (fps > 0) {
            double left = static_cast<double>(total_frames - frames_done) / fps;
            line += "  " + format_duration(left) + " left";
        }
    } else {
        std::snprintf(numbers, sizeof numbers, "  %.1f fps", fps);
        line = counted(frames_done, "frame") + numbers;
    }
    return line;
}

void ProgressBar::update(int64_t frames_done) {
    if (!console::progress_bar_enabled()) return;
    Clock::time_point now = Clock::now();
    // drawn_ lets the first call draw at once, although last_draw_ starts at the construction
    // time.
    if (drawn_ && now - last_draw_ < std::chrono::milliseconds(100)) return;
    last_draw_ = now;
    drawn_ = true;
    double elapsed = std::chrono::duration<double>(now - start_).count();
    console::show_bar(format_line(frames_done, total_frames_, elapsed));
}

void ProgressBar::finish(int64_t frames_done) {
    if (!console::progress_bar_enabled()) return;
    double elapsed = std::chrono::duration<double>(Clock::now() - start_).count();
    // Not subject to the 100 ms limit, so the final count always shows.
    console::show_bar(format_line(frames_done, total_frames_, elapsed));
    console::close_bar();
}
