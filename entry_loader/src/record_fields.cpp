/*
 * Splits a record into views by cutting fields off the front of a shrinking rest. read_record()
 * takes the outer fields first; a message with the renderer's prefix then goes through
 * read_renderer_line(). What remains after the last cut is the text, so its own bars survive.
 */
#include "entry_loader/record_fields.h"

namespace entry_loader {

namespace {

constexpr std::string_view kRendererPrefix = "qx_avatar:";

std::string_view without_line_break(std::string_view text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
    return text;
}

// The text up to the next bar, taken off the front of rest; false when rest
// has no bar.
bool take_field(std::string_view& rest, std::string_view& field) {
    const size_t bar = rest.find('|');
    // rest stays untouched here, which read_renderer_line() relies on.
    if (bar == std::string_view::npos) return false;
    field = rest.substr(0, bar);
    rest.remove_prefix(bar + 1);
    return true;
}

bool is_name(std::string_view text) {
    if (text.empty()) return false;
    for (char c : text) {
        const bool word =
            (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
        if (!word) return false;
    }
    return true;
}

RendererLevel level_named(std::string_view name) {
    // Exact, case-sensitive match: "warn" or "WARNING" gives none.
    if (name == "ERROR") return RendererLevel::error;
    if (name == "WARN") return RendererLevel::warning;
    if (name == "INFO") return RendererLevel::info;
    if (name == "DEBUG") return RendererLevel::debug;
    return RendererLevel::none;
}

// "<name>|<LEVEL>|<function>|<text>", the renderer's own line format; a line
// of another shape has no renderer level.
void read_renderer_line(RecordFields& fields) {
    std::string_view rest = fields.renderer_line;
    std::string_view name;
    std::string_view level;
    if (!take_field(rest, name) || !is_name(name) || !take_field(rest, level)) return;
    fields.renderer_level = level_named(level);
    if (fields.renderer_level == RendererLevel::none) return;
    // Without a function field the rest after the level is the text.
    std::string_view function;
    // The result is ignored on purpose: "r|INFO|load|a|b" leaves "a|b", while "r|INFO|done" has no
    // further bar and leaves "done".
    take_field(rest, function);
    fields.renderer_text = rest;
}

}  // namespace

RecordFields read_record(std::string_view record) noexcept {
    RecordFields fields;
    const std::string_view text = without_line_break(record);
    fields.message = text;
    const size_t line_feed = text.find('\n');
    // The size test keeps the index inside the text when nothing follows the line feed.
    // "12:00\n|t|7|a.cc:5|f|x|y" gives time "12:00", tag "t" and message "x|y".
    if (line_feed != std::string_view::npos && line_feed + 1 < text.size() &&
        text[line_feed + 1] == '|') {
        std::string_view rest = text.substr(line_feed + 2);
        // Filled apart from fields, so that a record running out of bars midway keeps its whole
        // text as message and no half-set fields.
        RecordFields split;
        if (take_field(rest, split.tag) && take_field(rest, split.thread) &&
            take_field(rest, split.place) && take_field(rest, split.function)) {
            split.has_fields = true;
            split.time = text.substr(0, line_feed);
            split.message = rest;
            fields = split;
        }
    }
    // Also reached without outer fields, when message is the whole text; substr() clamps, so a
    // message shorter than the prefix just compares unequal.
    if (fields.message.substr(0, kRendererPrefix.size()) == kRendererPrefix) {
        fields.from_renderer = true;
        fields.renderer_line = fields.message.substr(kRendererPrefix.size());
        read_renderer_line(fields);
    }
    return fields;
}

RecordFields read_record(const char* record) noexcept {
    return read_record(record != nullptr ? std::string_view(record) : std::string_view());
}

}  // namespace entry_loader
