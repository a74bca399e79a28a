#include "log_record.h"

#include <ctime>

#include "log_fields.h"
#include "message_format.h"
#include "platform/platform.h"

namespace QX_AVATAR_RC {

const char* AssembleRecord(LogRecord& record, const char* tag, const char* format,
                           const char* file, const char* function, int32_t line, va_list args) {
    // The fixed fields are copied in as they are; only the message format
    // is expanded, so no text but the library's own format is ever used as
    // one.
    record.Append(CachedTimeText(std::time(nullptr)));
    record.Append('|');
    record.Append(tag);
    record.Append('|');
    record.AppendUnsigned(platform::CurrentThreadId());
    record.Append('|');
    record.Append(file);
    record.Append(':');
    record.AppendSigned(line);
    record.Append('|');
    record.Append(function);
    record.Append('|');

    if (!record.full()) AppendMessage(record, format, args);
    // The closing CR LF belongs to the record and is cut like the rest of it.
    record.Append('\r');
    record.Append('\n');
    return record.Terminated();
}

}  // namespace QX_AVATAR_RC
