// Which of the entry library's records deserve a warning on the bus, and
// what the warning names as its cause.
#pragma once

#include <cstdint>
#include <string_view>

namespace qxavatar {

// True for a level-3 record and for a renderer line that reports an error;
// *cause is then the record's message, or for a renderer line what follows
// its function (both point into record).
bool warning_cause(int32_t level, std::string_view record, std::string_view* cause);

}  // namespace qxavatar
