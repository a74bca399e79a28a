/*
 * Formats log lines in a stack buffer and hands them to one callback, which is shared with its
 * level by the whole process. Log and LogFailure go through Emit, which checks the level, formats
 * and blanks control characters; LogForwarded only checks that a callback is set.
 */
#include "logger.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>

#include "error_codes.h"

namespace qx3d {
namespace {

// The callback and the level are read on every thread that logs; a relaxed
// atomic is enough because each is a single word used on its own.
std::atomic<qx_avatar3d_log_callback> g_callback{nullptr};
std::atomic<int32_t> g_level{0};

const char* LevelName(int32_t level) {
    switch (level) {
        case kLogError:
            return "ERROR";
        case kLogWarning:
            return "WARN";
        case kLogInfo:
            return "INFO";
        default:
            return "DEBUG";
    }
}

void Emit(int32_t level, const char* where, const char* prefix_extra, const char* format, va_list args) {
    // Loaded once, so the pointer tested is the pointer called even if SetLogSink swaps it
    // meanwhile.
    const qx_avatar3d_log_callback callback = g_callback.load(std::memory_order_relaxed);
    if (callback == nullptr || level > g_level.load(std::memory_order_relaxed)) return;

    char line[1024];
    int prefix = std::snprintf(line, sizeof(line), "QX3DAvatar|%s|%s|%s", LevelName(level), where, prefix_extra);
    if (prefix < 0) return;
    // snprintf returns the length it wanted, not what it stored; a cut prefix is held to 1023, the
    // terminator's index, which leaves vsnprintf one byte.
    size_t length = static_cast<size_t>(prefix) < sizeof(line) ? static_cast<size_t>(prefix) : sizeof(line) - 1;
    const int written = std::vsnprintf(line + length, sizeof(line) - length, format, args);
    if (written < 0) line[length] = '\0';

    // Paths and parser messages may carry line breaks; a log line never does.
    for (char* c = line; *c != '\0'; ++c) {
        // Without the cast, UTF-8 bytes from 0x80 up would be negative where char is signed, and
        // would be blanked.
        if (static_cast<unsigned char>(*c) < 0x20 || *c == 0x7f) *c = ' ';
    }
    // The buffer ends with this call, so a callback that keeps the line must copy it.
    callback(line);
}

}  // namespace

void SetLogSink(qx_avatar3d_log_callback callback, int32_t level) {
    g_level.store(level, std::memory_order_relaxed);
    g_callback.store(callback, std::memory_order_relaxed);
}

bool LogEnabled(int32_t level) {
    return g_callback.load(std::memory_order_relaxed) != nullptr && level <= g_level.load(std::memory_order_relaxed);
}

int32_t LogVerbosity() {
    return g_callback.load(std::memory_order_relaxed) != nullptr ? g_level.load(std::memory_order_relaxed) : 0;
}

void LogForwarded(const char* line) {
    const qx_avatar3d_log_callback callback = g_callback.load(std::memory_order_relaxed);
    if (callback != nullptr) callback(line);
}

void Log(int32_t level, const char* where, const char* format, ...) {
    va_list args;
    va_start(args, format);
    Emit(level, where, "", format, args);
    va_end(args);
}

int32_t LogFailure(int32_t code, const char* where, const char* format, ...) {
    // The code is returned even when nothing is logged, so a caller can return this call's result
    // directly.
    if (!LogEnabled(kLogError)) return code;
    char code_text[64];
    std::snprintf(code_text, sizeof(code_text), "error %d %s: ", static_cast<int>(code), ResultCodeName(code));
    va_list args;
    va_start(args, format);
    Emit(kLogError, where, code_text, format, args);
    va_end(args);
    return code;
}

}  // namespace qx3d
