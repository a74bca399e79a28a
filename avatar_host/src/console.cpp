/*
 * Serialises output from several threads around a single progress line on standard error. The
 * functions share one lock and a flag that says whether a bar is on screen: show_bar() sets it,
 * and erasing or closing the bar clears it.
 */
#include "console.h"

#include <mutex>

namespace console {
namespace {

std::mutex g_lock;
bool g_bar_enabled = false;
bool g_bar_visible = false;

// Carriage return, then "erase to end of line".
constexpr char kEraseLine[] = "\r\x1b[K";

// The caller must hold g_lock; taking it again here would deadlock, as std::mutex is not
// recursive.
void erase_bar_locked() {
    if (g_bar_visible) {
        std::fputs(kEraseLine, stderr);
        g_bar_visible = false;
    }
}

}  // namespace

void enable_progress_bar(bool enabled) {
    std::lock_guard<std::mutex> guard(g_lock);
    g_bar_enabled = enabled;
}

bool progress_bar_enabled() {
    std::lock_guard<std::mutex> guard(g_lock);
    return g_bar_enabled;
}

bool write(std::FILE* stream, const char* data, size_t length) {
    std::lock_guard<std::mutex> guard(g_lock);
    if (stream == stderr) erase_bar_locked();
    bool written = std::fwrite(data, 1, length, stream) == length;
    // The flush stands first so that it also runs after a short write.
    return std::fflush(stream) == 0 && written;
}

void message(const std::string& text) {
    std::string line = "avatar_host: " + text + "\n";
    write(stderr, line.data(), line.size());
}

void show_bar(const std::string& text) {
    std::lock_guard<std::mutex> guard(g_lock);
    if (!g_bar_enabled) return;
    std::fputs("\r", stderr);
    std::fputs(text.c_str(), stderr);
    // Erasing after the text removes the tail of a longer previous bar.
    std::fputs("\x1b[K", stderr);
    std::fflush(stderr);
    g_bar_visible = true;
}

void close_bar() {
    std::lock_guard<std::mutex> guard(g_lock);
    if (g_bar_visible) {
        std::fputs("\n", stderr);
        std::fflush(stderr);
        g_bar_visible = false;
    }
}

}  // namespace console
