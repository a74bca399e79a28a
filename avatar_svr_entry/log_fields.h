// Pieces of a log record that do not depend on the message: the time text
// and the file-name rule.
#ifndef QX_AVATAR_RC_LOG_FIELDS_H
#define QX_AVATAR_RC_LOG_FIELDS_H

#include <cstddef>
#include <ctime>

namespace QX_AVATAR_RC {

// "Www Mmm dd hh:mm:ss yyyy\n": 25 characters, and a NUL.
constexpr std::size_t kTimeTextSize = 26;

// Writes the UTC time text of the given second, with English names whatever
// the process locale. A time that cannot be converted gives the epoch's text.
void FormatTimeText(std::time_t seconds, char (&out)[kTimeTextSize]);

// The same text, kept per thread for the last second asked: records come in
// bursts, and the UTC conversion costs more than the rest of the prefix.
// Valid on the calling thread until its next call.
const char* CachedTimeText(std::time_t seconds);

// The final component of a source path: the text after the last slash or
// backslash found scanning from the last character down to the second; the
// whole path when there is none. Points into path. constexpr so that the
// log macros cut __FILE__ once, when the library is compiled.
constexpr const char* FileNameOf(const char* path) {
    std::size_t length = 0;
    while (path[length] != '\0') ++length;
    for (std::size_t i = length; i-- > 1;) {
        if (path[i] == '/' || path[i] == '\\') return path + i + 1;
    }
    return path;
}

}  // namespace QX_AVATAR_RC

#endif
