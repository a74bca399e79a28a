/*
 * Picks the message out of an entry-library record by counting bars, then decides from the level
 * and the message whether it deserves a warning. Both results are views into the caller's record,
 * so they last only as long as its bytes.
 */
#include "record_cause.h"

namespace qxavatar {

namespace {

constexpr int kFieldsBeforeMessage = 5;  // time, tag, thread, place, function
constexpr std::string_view kRendererPrefix = "qx_avatar:";
constexpr std::string_view kRendererError = "|ERROR|";

std::string_view without_line_break(std::string_view text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
    return text;
}

}  // namespace

std::string_view record_message(std::string_view record) {
    size_t start = 0;
    for (int field = 0; field < kFieldsBeforeMessage; ++field) {
        size_t bar = record.find('|', start);
        if (bar == std::string_view::npos) return without_line_break(record);
        start = bar + 1;
    }
    // Only the first five bars split, so bars inside the message stay in it.
    return without_line_break(record.substr(start));
}

bool warning_cause(int32_t level, std::string_view record, std::string_view* cause) {
    std::string_view message = record_message(record);
    if (message.substr(0, kRendererPrefix.size()) == kRendererPrefix) {
        std::string_view line = message.substr(kRendererPrefix.size());
        // A renderer error counts at any level: "qx_avatar:QX3DAvatar|ERROR|load|no mesh" gives
        // the cause "no mesh". Without a bar after the function, the whole rest is the cause.
        size_t error = line.find(kRendererError);
        if (error != std::string_view::npos) {
            // After "|ERROR|" comes the renderer's function, then what failed.
            std::string_view rest = line.substr(error + kRendererError.size());
            size_t bar = rest.find('|');
            *cause = bar == std::string_view::npos ? rest : rest.substr(bar + 1);
            return true;
        }
    }
    if (level >= 3) {
        *cause = message;
        return true;
    }
    return false;
}

}  // namespace qxavatar
