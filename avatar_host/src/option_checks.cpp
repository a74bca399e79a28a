/*
 * Builds the validators that CLI11 runs on option values while it parses. Each returned lambda
 * gives "" to accept a value or the message to refuse it, and may rewrite the text in place.
 * Numbers all go through parse_bounded, which takes plain digits only.
 */
#include "option_checks.h"

#include <algorithm>
#include <utility>

namespace {

// A decimal number of at most max; false for anything else.
bool parse_bounded(const std::string& text, int64_t max, int64_t& value) {
    // At most 12 digits keep std::stoll far from overflow, and the digits-only test keeps it from
    // throwing. Leading zeros pass, so "007" is 7.
    if (text.empty() || text.size() > 12 ||
        !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return false;
    }
    value = std::stoll(text);
    return value <= max;
}

}  // namespace

CLI::Validator frame_size_check(FrameFormat& format) {
    return CLI::Validator(
        [&format](std::string& text) -> std::string {
            const size_t x = text.find('x');
            int64_t width = 0, height = 0;
            // The missing 'x' is tested first, as x + 1 would wrap to 0. "1280x720" splits into
            // 1280 and 720; "12x34x5" fails because "34x5" is not all digits. The format changes
            // only once both sides are good.
            if (x == std::string::npos || !parse_bounded(text.substr(0, x), kMaxSide, width) ||
                !parse_bounded(text.substr(x + 1), kMaxSide, height) || width < 1 || height < 1) {
                return "'" + text + "' is not WIDTHxHEIGHT with each side 1 to " +
                       std::to_string(kMaxSide);
            }
            format.width = static_cast<int>(width);
            format.height = static_cast<int>(height);
            return "";
        },
        "", "frame size");
}

CLI::Validator whole_number_check(int64_t min, int64_t max, const std::string& what) {
    return CLI::Validator(
        [min, max, what](std::string& text) -> std::string {
            int64_t value = 0;
            if (!parse_bounded(text, max, value) || value < min) {
                return "'" + text + "' is not " + what + " from " + std::to_string(min) + " to " +
                       std::to_string(max);
            }
            return "";
        },
        "", "whole number");
}

CLI::Validator choice_check(std::map<std::string, std::string> names, const std::string& expected) {
    return CLI::Validator(
        [names = std::move(names), expected](std::string& text) -> std::string {
            auto found = names.find(text);
            if (found == names.end()) return "'" + text + "' is not " + expected;
            // The option's variable receives the replaced text: "rgba" arrives as "4".
            text = found->second;
            return "";
        },
        "", "choice");
}

CLI::Validator frame_and_file_check() {
    return CLI::Validator(
        [](std::string& text) -> std::string {
            const size_t colon = text.find(':');
            int64_t frame = 0;
            // The first colon splits, so FILE may hold colons itself. "90:" and ":a.json" are both
            // refused.
            if (colon == std::string::npos || colon + 1 == text.size() ||
                !parse_bounded(text.substr(0, colon), kMaxFrames, frame)) {
                return "'" + text + "' is not FRAME:FILE (FRAME a whole number)";
            }
            return "";
        },
        "", "frame and file");
}

CLI::Validator non_empty_path_check() {
    return CLI::Validator(
        [](std::string& text) -> std::string { return text.empty() ? "the path is empty" : ""; },
        "", "path");
}
