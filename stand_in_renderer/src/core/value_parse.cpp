/*
 * Converts text with std::from_chars and accepts it only when nothing but separators is left
 * around the numbers.
 */
#include "value_parse.h"

#include <charconv>
#include <cmath>
#include <cstring>

namespace qx3d {
namespace {

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == ','; }

}  // namespace

int ParseFloatList(const char* text, float* values, int min_count, int max_count) {
    const char* p = text;
    const char* end = text + std::strlen(text);
    int count = 0;
    for (;;) {
        while (p < end && IsSpace(*p)) ++p;
        // Runs of separators count as one, so "1,,2" holds two numbers, and blank text holds none,
        // which succeeds only if min_count allows 0.
        if (p == end) break;
        // Tested before storing, so values is not overrun. On -1 it may already hold the numbers
        // read so far.
        if (count == max_count) return -1;
        float value = 0.0f;
        // from_chars ignores the locale, unlike strtod; it rejects a leading '+'.
        if (*p == '+') ++p;
        const auto result = std::from_chars(p, end, value);
        if (result.ec != std::errc() || !std::isfinite(value)) return -1;
        if (result.ptr < end && !IsSpace(*result.ptr)) return -1;
        values[count++] = value;
        p = result.ptr;
    }
    return count >= min_count ? count : -1;
}

bool ParseInt(const char* text, int32_t* value) {
    const char* end = text + std::strlen(text);
    while (text < end && IsSpace(*text)) ++text;
    while (end > text && IsSpace(end[-1])) --end;
    if (text == end) return false;
    // "12abc" stores 12 and still returns false, so *value counts only on success.
    const auto result = std::from_chars(text, end, *value);
    return result.ec == std::errc() && result.ptr == end;
}

}  // namespace qx3d
