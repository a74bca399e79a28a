/*
 * Builds the time text of a log record by writing its characters straight into a 26-byte buffer,
 * so no locale is involved. CachedTimeText keeps the last text per thread and has FormatTimeText
 * build a new one when the second changes.
 */
#include "log_fields.h"

#include <cstring>

#include "platform/platform.h"

namespace QX_AVATAR_RC {

namespace {

constexpr char kWeekdays[7][4] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr char kMonths[12][4] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

char* PutName(char* p, const char (&name)[4]) {
    p[0] = name[0];
    p[1] = name[1];
    p[2] = name[2];
    return p + 3;
}

// Zero-pads, so 7 becomes 07 and every field keeps its width.
char* PutTwoDigits(char* p, int value) {
    p[0] = static_cast<char>('0' + (value / 10) % 10);
    p[1] = static_cast<char>('0' + value % 10);
    return p + 2;
}

}  // namespace

void FormatTimeText(std::time_t seconds, char (&out)[kTimeTextSize]) {
    std::tm utc{};
    // The weekday and month index the name tables, and a year outside 0 to 9999 would not fit its
    // four digits.
    if (!platform::UtcTime(seconds, &utc) || utc.tm_wday < 0 || utc.tm_wday > 6 ||
        utc.tm_mon < 0 || utc.tm_mon > 11 || utc.tm_year + 1900 < 0 ||
        utc.tm_year + 1900 > 9999) {
        // Out of the text's range: fall back to the epoch rather than
        // writing a text of another length.
        utc = std::tm{};
        // A zeroed tm has day 0, so the epoch's date is filled in: Thursday, 1 January 1970.
        utc.tm_mday = 1;
        utc.tm_wday = 4;
        utc.tm_year = 70;
    }
    char* p = out;
    p = PutName(p, kWeekdays[utc.tm_wday]);
    *p++ = ' ';
    p = PutName(p, kMonths[utc.tm_mon]);
    *p++ = ' ';
    p = PutTwoDigits(p, utc.tm_mday);
    *p++ = ' ';
    p = PutTwoDigits(p, utc.tm_hour);
    *p++ = ':';
    p = PutTwoDigits(p, utc.tm_min);
    *p++ = ':';
    p = PutTwoDigits(p, utc.tm_sec);
    *p++ = ' ';
    const int year = utc.tm_year + 1900;
    // Split into two pairs: 2024 gives 20 and 24.
    p = PutTwoDigits(p, year / 100);
    p = PutTwoDigits(p, year % 100);
    *p++ = '\n';
    *p = '\0';
}

const char* CachedTimeText(std::time_t seconds) {
    struct Cache {
        bool filled = false;
        std::time_t seconds = 0;
        char text[kTimeTextSize];
    };
    thread_local Cache cache;
    // The filled flag is needed because 0 is a valid second: without it, a first request for the
    // epoch would return the unwritten text.
    if (!cache.filled || cache.seconds != seconds) {
        FormatTimeText(seconds, cache.text);
        cache.seconds = seconds;
        cache.filled = true;
    }
    return cache.text;
}

}  // namespace QX_AVATAR_RC
