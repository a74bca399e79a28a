// The one way the library writes a log record: PrintLog and the macros that
// supply the emitting file, function-name text and line.
#ifndef QX_AVATAR_RC_ENTRY_LOG_H
#define QX_AVATAR_RC_ENTRY_LOG_H

#include <cstddef>
#include <cstdint>

#include "log_fields.h"

#if defined(_WIN32)
#define QX_PRINTF_LIKE(fmt_index, first_arg) __attribute__((format(gnu_printf, fmt_index, first_arg)))
#else
#define QX_PRINTF_LIKE(fmt_index, first_arg) __attribute__((format(printf, fmt_index, first_arg)))
#endif

namespace QX_AVATAR_RC {

constexpr int32_t kLogProgress = 1;  // progress and success
constexpr int32_t kLogFailure = 3;   // failures

// A record holds at most kRecordCapacity - 1 characters and its NUL.
constexpr std::size_t kRecordCapacity = 10240;

// Tags of the two emitting sources.
constexpr const char kEntryTag[] = "qx_avatar_remotecalc_entry";
constexpr const char kImplTag[] = "QX_AVATAR_RC.QXAvatarRemoteEntryImpl";

}  // namespace QX_AVATAR_RC

// Formats one record and hands it to the sink, on the calling thread. file
// is the emitting source file's name, already cut from its path by
// FileNameOf (the macros do that at compile time). The format must be a
// fixed text of the library: variable texts travel only as arguments.
// Never throws.
void PrintLog(const char* tag, const char* format, int32_t level, const char* file,
              const char* function, int32_t line, ...) QX_PRINTF_LIKE(2, 7);

// The emitting file's name, cut from __FILE__ when the library is compiled.
#define QX_LOG_FILE_NAME                                                            \
    ([]() {                                                                         \
        constexpr const char* qx_file_name = ::QX_AVATAR_RC::FileNameOf(__FILE__); \
        return qx_file_name;                                                        \
    }())

// Records of an exported function: its exported name is its function-name text.
#define QX_ENTRY_LOG(level, function, format, ...)                                 \
    PrintLog(::QX_AVATAR_RC::kEntryTag, format, level, QX_LOG_FILE_NAME, function, __LINE__, \
             ##__VA_ARGS__)

// Records of a method of QXAvatarRemoteEntryImpl, named by its bare name.
#define QX_IMPL_LOG(level, method, format, ...)                                             \
    PrintLog(::QX_AVATAR_RC::kImplTag, format, level, QX_LOG_FILE_NAME,                     \
             "QX_AVATAR_RC::QXAvatarRemoteEntryImpl::" #method, __LINE__, ##__VA_ARGS__)

#endif
