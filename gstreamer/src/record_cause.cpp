/*
 * Lets a renderer line's own error level count before the callback's level, so such a line warns
 * even at level 1; otherwise *cause stays unwritten.
 */
#include "record_cause.h"

#include "entry_loader/record_fields.h"

namespace qxavatar {

bool warning_cause(int32_t level, std::string_view record, std::string_view* cause) {
    const entry_loader::RecordFields fields = entry_loader::read_record(record);
    if (fields.renderer_level == entry_loader::RendererLevel::error) {
        *cause = fields.renderer_text;
        return true;
    }
    if (level >= 3) {
        *cause = fields.message;
        return true;
    }
    return false;
}

}  // namespace qxavatar
