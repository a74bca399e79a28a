// Assembles one log record: the time text, the tag, the thread, the place,
// the function-name text and the expanded message, cut where the record's
// buffer ends.
#ifndef QX_AVATAR_RC_LOG_RECORD_H
#define QX_AVATAR_RC_LOG_RECORD_H

#include <cstdarg>
#include <cstddef>
#include <cstdint>

#include "entry_log.h"
#include "record_buffer.h"

namespace QX_AVATAR_RC {

using LogRecord = RecordBuffer<kRecordCapacity>;

// Writes the whole record into record (which must be empty) and returns its
// NUL-terminated text, valid while record lives. The fixed fields are copied
// in as they are; only format is expanded, with args. file is the emitting
// source file's name as the log macros cut it.
const char* AssembleRecord(LogRecord& record, const char* tag, const char* format,
                           const char* file, const char* function, int32_t line, va_list args)
    QX_PRINTF_LIKE(3, 0);

}  // namespace QX_AVATAR_RC

#endif
