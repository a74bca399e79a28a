// Which of the entry library's records deserve a warning on the bus, and
// what the warning names as its cause.
#pragma once

#include <cstdint>
#include <string_view>

namespace qxavatar {

// The message field of a record ("time\n|tag|thread|file:line|function|message\r\n"),
// without its closing line break; the whole record when it has fewer fields.
std::string_view record_message(std::string_view record);

// True for a level-3 record and for a renderer line that reports an error
// ("qx_avatar:QX3DAvatar|ERROR|<function>|<what>"); *cause is then the
// record's message, or for a renderer line the part after its function.
bool warning_cause(int32_t level, std::string_view record, std::string_view* cause);

}  // namespace qxavatar
