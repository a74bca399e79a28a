// The renderer's own log: single lines of plain text handed to the callback
// that qx_avatar3d_set_log_callback registered. Without a callback nothing is
// formatted and nothing is written anywhere.
//
// Verbosity: 0 nothing, 1 errors, 2 errors and warnings, 3 adds lifecycle
// information (handle created or destroyed, assets loaded; never once per
// frame), 4 adds a line per frame. The entry library asks for 3.
#ifndef QX3D_CORE_LOGGER_H
#define QX3D_CORE_LOGGER_H

#include <cstdint>

#include "qx_avatar3d.h"

// The format check of the printf-like functions. On Windows `printf` checks
// against msvcrt's formats, which lack %zu; but C++ there formats with
// MinGW's own C99 printf family (__USE_MINGW_ANSI_STDIO), so gnu_printf is the
// check that matches.
#if defined(__GNUC__) && defined(_WIN32)
#define QX3D_PRINTF_LIKE(fmt_index, first_arg) __attribute__((format(gnu_printf, fmt_index, first_arg)))
#elif defined(__GNUC__)
#define QX3D_PRINTF_LIKE(fmt_index, first_arg) __attribute__((format(printf, fmt_index, first_arg)))
#else
#define QX3D_PRINTF_LIKE(fmt_index, first_arg)
#endif

namespace qx3d {

enum LogLevel : int32_t { kLogError = 1, kLogWarning = 2, kLogInfo = 3, kLogDebug = 4 };

void SetLogSink(qx_avatar3d_log_callback callback, int32_t level);

// True when a line of this level would reach a callback; lets callers skip
// work that only feeds a log line.
bool LogEnabled(int32_t level);

// The level lines are written at now: 0 without a callback.
int32_t LogVerbosity();

// Hands a line formatted elsewhere (by a render worker, at the verbosity it
// was given) to the callback as it is.
void LogForwarded(const char* line);

// printf-style; `where` names the operation (for example "create_handle").
// The line is "QX3DAvatar|<LEVEL>|<where>|<message>", cut at 1023 characters,
// with any line break or control character in the message turned into a space.
void Log(int32_t level, const char* where, const char* format, ...) QX3D_PRINTF_LIKE(3, 4);

// Logs an error line "QX3DAvatar|ERROR|<where>|error <code> <name>: <message>"
// and returns `code`, so that every failure states its code in its line.
int32_t LogFailure(int32_t code, const char* where, const char* format, ...) QX3D_PRINTF_LIKE(3, 4);

}  // namespace qx3d

#endif
