#include "ini_lines.h"

#include <cctype>
#include <cstring>
#include <string>
#include <string_view>

namespace qx3d {
namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
constexpr std::string_view kLineCommentStarts = ";#";
constexpr char kInlineCommentStart = ';';

bool IsSpace(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

std::string_view TrimRight(std::string_view s) {
    while (!s.empty() && IsSpace(s.back())) s.remove_suffix(1);
    return s;
}

std::string_view Trim(std::string_view s) {
    while (!s.empty() && IsSpace(s.front())) s.remove_prefix(1);
    return TrimRight(s);
}

// The position of the first character of `stops` in `s`, or of an inline
// comment (its start right after whitespace), or s.size() when neither is
// there. Only whitespace inside `s` counts, as inih scans each part afresh.
size_t FindStopOrComment(std::string_view s, std::string_view stops) {
    bool after_space = false;
    for (size_t i = 0; i < s.size(); ++i) {
        const char c = s[i];
        if (stops.find(c) != std::string_view::npos) return i;
        if (after_space && c == kInlineCommentStart) return i;
        after_space = IsSpace(c);
    }
    return s.size();
}

// The next line of `*rest` including its '\n' (if any); advances `*rest`.
std::string_view NextLine(std::string_view* rest) {
    const size_t newline = rest->find('\n');
    const size_t length = newline == std::string_view::npos ? rest->size() : newline + 1;
    const std::string_view line = rest->substr(0, length);
    rest->remove_prefix(length);
    return line;
}

}  // namespace

int ParseIniLines(const char* text, IniKeyHandler handler, void* user) {
    std::string_view rest(text, std::strlen(text));
    if (rest.substr(0, kByteOrderMark.size()) == kByteOrderMark) rest.remove_prefix(kByteOrderMark.size());

    std::string section;
    std::string name, value;  // NUL-terminated copies for the handler
    int line_number = 0;
    int first_error = 0;
    const auto note_error = [&] {
        if (first_error == 0) first_error = line_number;
    };

    while (!rest.empty()) {
        ++line_number;
        const std::string_view line = Trim(NextLine(&rest));
        if (line.empty() || kLineCommentStarts.find(line.front()) != std::string_view::npos) continue;

        if (line.front() == '[') {
            const std::string_view inside = line.substr(1);
            const size_t close = FindStopOrComment(inside, "]");
            if (close < inside.size() && inside[close] == ']') {
                section.assign(inside.substr(0, close));
            } else {
                note_error();  // no ']' before the end or an inline comment
            }
            continue;
        }

        const size_t split = FindStopOrComment(line, "=:");
        if (split == line.size() || (line[split] != '=' && line[split] != ':')) {
            note_error();  // neither '=' nor ':' before the end or an inline comment
            continue;
        }
        std::string_view raw_value = line.substr(split + 1);
        raw_value = raw_value.substr(0, FindStopOrComment(raw_value, ""));
        name.assign(TrimRight(line.substr(0, split)));
        value.assign(Trim(raw_value));
        if (handler(user, section.c_str(), name.c_str(), value.c_str()) == 0) note_error();
    }
    return first_error;
}

}  // namespace qx3d
