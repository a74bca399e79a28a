// Expands a record's message format into the record buffer. The library's
// own formats use only %s, %d, %u, %zu and %%; those are expanded here,
// byte for byte as vsnprintf would and cut the same way, without the cost of
// setting up a stdio stream for every record. A format with any other
// conversion is handed to vsnprintf whole.
#ifndef QX_AVATAR_RC_MESSAGE_FORMAT_H
#define QX_AVATAR_RC_MESSAGE_FORMAT_H

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "record_buffer.h"

namespace QX_AVATAR_RC {

namespace message_format_detail {

// Expands the simple conversions; false, having consumed arguments, at the
// first conversion it does not know.
template <std::size_t Capacity>
bool ExpandSimple(RecordBuffer<Capacity>& record, const char* format, va_list args) {
    const char* literal = format;
    const char* p = format;
    while (*p != '\0') {
        if (*p != '%') {
            ++p;
            continue;
        }
        record.Append(literal, static_cast<std::size_t>(p - literal));
        const char conversion = p[1];
        if (conversion == 's') {
            const char* text = va_arg(args, const char*);
            record.Append(text != nullptr ? text : "(null)");
            p += 2;
        } else if (conversion == 'd') {
            record.AppendSigned(va_arg(args, int));
            p += 2;
        } else if (conversion == 'u') {
            record.AppendUnsigned(va_arg(args, unsigned int));
            p += 2;
        } else if (conversion == 'z' && p[2] == 'u') {
            record.AppendUnsigned(va_arg(args, std::size_t));
            p += 3;
        } else if (conversion == '%') {
            record.Append('%');
            p += 2;
        } else {
            return false;
        }
        literal = p;
    }
    record.Append(literal, static_cast<std::size_t>(p - literal));
    return true;
}

}  // namespace message_format_detail

template <std::size_t Capacity>
void AppendMessage(RecordBuffer<Capacity>& record, const char* format, va_list args) {
    const std::size_t start = record.size();
    va_list simple_args;
    va_copy(simple_args, args);
    const bool expanded = message_format_detail::ExpandSimple(record, format, simple_args);
    va_end(simple_args);
    if (expanded) return;

    record.Truncate(start);
    const int written = std::vsnprintf(record.end(), record.room_with_nul(), format, args);
    // A failed expansion adds nothing.
    if (written > 0) record.Advanced(static_cast<std::size_t>(written));
}

}  // namespace QX_AVATAR_RC

#endif
