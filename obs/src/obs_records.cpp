#include "obs_records.h"

#include <util/base.h>

#include "entry_loader/record_fields.h"

namespace qxavatar_obs {

namespace {

thread_local FailureCapture* current_capture = nullptr;

// What a failure names as its reason: the message, or for a renderer's error
// line what follows the renderer's function.
std::string_view record_reason(const entry_loader::RecordFields& fields) {
    return fields.renderer_level == entry_loader::RendererLevel::error ? fields.renderer_text
                                                                       : fields.message;
}

}  // namespace

void log_entry_record(int32_t level, const char* record) {
    using entry_loader::RendererLevel;
    const entry_loader::RecordFields fields = entry_loader::read_record(record);
    const bool failure = level >= 3 || fields.renderer_level == RendererLevel::error;
    const int obs_level = failure                                           ? LOG_ERROR
                          : fields.renderer_level == RendererLevel::warning ? LOG_WARNING
                                                                            : LOG_INFO;
    // The record's own time stamp is left out: OBS's log has its own.
    const std::string_view message = fields.message;
    blog(obs_level, "[qxavatar] %.*s", static_cast<int>(message.size()), message.data());
    if (failure && current_capture != nullptr && current_capture->reason_.empty()) {
        current_capture->reason_ = std::string(record_reason(fields));
    }
}

FailureCapture::FailureCapture() : previous_(current_capture) { current_capture = this; }

FailureCapture::~FailureCapture() { current_capture = previous_; }

}  // namespace qxavatar_obs
