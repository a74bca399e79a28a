/*
 * Makes the library's raw record bytes fit for one-line logs and UTF-8 messages.
 */
#include "record_text.h"

#include <glib.h>

#include <cstdio>

namespace qxavatar {

namespace {
bool is_line_break(char c) { return c == '\r' || c == '\n'; }
}  // namespace

std::string record_on_one_line(std::string_view record) {
    while (!record.empty() && is_line_break(record.back())) record.remove_suffix(1);
    std::string line;
    line.reserve(record.size());
    // Only the first break of a run adds a space: in "a\r\nb" the \r gives one and the \n after it
    // none, so the result is "a b".
    for (size_t i = 0; i < record.size(); ++i) {
        if (!is_line_break(record[i])) {
            line += record[i];
        } else if (i == 0 || !is_line_break(record[i - 1])) {
            line += ' ';
        }
    }
    return line;
}

std::string valid_utf8(std::string_view text) {
    gchar* valid = g_utf8_make_valid(text.data(), static_cast<gssize>(text.size()));
    std::string result(valid);
    g_free(valid);
    return result;
}

std::string utf8_with_raw_bytes_escaped(std::string_view text) {
    std::string result;
    result.reserve(text.size());
    while (!text.empty()) {
        const gchar* end = nullptr;
        if (g_utf8_validate_len(text.data(), text.size(), &end)) {
            result.append(text);
            break;
        }
        // end points at the first byte that fails, so the bytes before it are kept and that one is
        // escaped. Dropping valid + 1 bytes guarantees progress; a NUL also fails validation and
        // becomes \x00.
        const size_t valid = static_cast<size_t>(end - text.data());
        result.append(text.substr(0, valid));
        char escaped[5];
        std::snprintf(escaped, sizeof escaped, "\\x%02x", static_cast<unsigned char>(text[valid]));
        result += escaped;
        text.remove_prefix(valid + 1);
    }
    return result;
}

}  // namespace qxavatar
