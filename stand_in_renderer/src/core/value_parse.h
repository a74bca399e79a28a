// Locale-independent parsing of the numbers and number lists in config files.
#ifndef QX3D_CORE_VALUE_PARSE_H
#define QX3D_CORE_VALUE_PARSE_H

#include <cstddef>
#include <cstdint>

namespace qx3d {

// Parses `text` as whitespace- or comma-separated floats. Succeeds when it
// holds between min_count and max_count finite numbers and nothing else;
// returns the count read, or -1.
int ParseFloatList(const char* text, float* values, int min_count, int max_count);

bool ParseInt(const char* text, int32_t* value);

}  // namespace qx3d

#endif
