/*
 * Splits the entry library's text records at their bars, passes the message to OBS's log at a
 * matching level and keeps the first failure for the innermost FailureCapture of the writing
 * thread.
 */
#include "obs_records.h"

#include <util/base.h>

namespace qxavatar_obs {

namespace {

constexpr int kFieldsBeforeMessage = 5;  // time, tag, thread, place, function
constexpr std::string_view kRendererPrefix = "qx_avatar:";

// Per thread, so a failure written on one thread does not land in a capture made on another.
thread_local FailureCapture* current_capture = nullptr;

std::string_view without_line_break(std::string_view text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
    return text;
}

// Skips five bars, so any further bars stay in the message. A record with fewer is returned whole.
// The result points into the caller's text.
std::string_view message_of(std::string_view record) {
    size_t start = 0;
    for (int field = 0; field < kFieldsBeforeMessage; ++field) {
        const size_t bar = record.find('|', start);
        if (bar == std::string_view::npos) return without_line_break(record);
        start = bar + 1;
    }
    return without_line_break(record.substr(start));
}

// The renderer's lines: "qx_avatar:QX3DAvatar|ERROR|<function>|<what>".
bool renderer_line_has(std::string_view message, std::string_view tag) {
    return message.substr(0, kRendererPrefix.size()) == kRendererPrefix &&
           message.find(tag) != std::string_view::npos;
}

}  // namespace

// For "qx_avatar:QX3DAvatar|ERROR|load|no mesh" the cut after "|ERROR|" leaves "load|no mesh", and
// the next bar leaves "no mesh".
std::string_view record_reason(std::string_view record) {
    const std::string_view message = message_of(record);
    if (message.substr(0, kRendererPrefix.size()) != kRendererPrefix) return message;
    const size_t error = message.find("|ERROR|");
    if (error == std::string_view::npos) return message;
    const std::string_view rest = message.substr(error + 7);
    const size_t bar = rest.find('|');
    return bar == std::string_view::npos ? rest : rest.substr(bar + 1);
}

void log_entry_record(int32_t level, const char* record) {
    const std::string_view text = without_line_break(record != nullptr ? record : "");
    const std::string_view message = message_of(text);
    const bool failure = level >= 3 || renderer_line_has(message, "|ERROR|");
    const int obs_level = failure                                   ? LOG_ERROR
                          : renderer_line_has(message, "|WARN|")   ? LOG_WARNING
                                                                    : LOG_INFO;
    // The record's own time stamp is left out: OBS's log has its own.
    blog(obs_level, "[qxavatar] %.*s", static_cast<int>(message.size()), message.data());
    // Later failures do not replace the first. The reason is copied because the view points into
    // the record.
    if (failure && current_capture != nullptr && current_capture->reason_.empty()) {
        current_capture->reason_ = std::string(record_reason(text));
    }
}

// Captures nest: an inner one takes the records until it ends, then the outer one resumes. They
// must end in reverse order, on the thread that made them.
FailureCapture::FailureCapture() : previous_(current_capture) {
    current_capture = this;
}

FailureCapture::~FailureCapture() {
    current_capture = previous_;
}

}  // namespace qxavatar_obs
