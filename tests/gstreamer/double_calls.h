// What the suites with the recording renderer double share: the element's
// properties that load the entry library beside the double, and the
// renderer calls it recorded.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "renderer_double.h"

namespace qx_gst_test {

inline const std::string kEntry = std::string("entry-library=") + DOUBLE_ENTRY_LIBRARY;
inline const std::string kDirs = " model-dir=/model mesh-dir=/mesh";

// The calls of one kind recorded since the last reset, in order.
inline std::vector<qxd_call> calls_of(int32_t kind) {
    std::vector<qxd_call> found;
    for (int32_t i = 0; i < qxd_call_count(); ++i) {
        qxd_call call{};
        qxd_get_call(i, &call);
        if (call.kind == kind) found.push_back(call);
    }
    return found;
}

// What the double's render does to every byte of the frame it is handed.
inline std::vector<uint8_t> plus_one(std::vector<uint8_t> bytes) {
    for (uint8_t& byte : bytes) ++byte;
    return bytes;
}

}  // namespace qx_gst_test
