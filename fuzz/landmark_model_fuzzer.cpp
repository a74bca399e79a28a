// Fuzzes the face landmark model reader: any bytes are refused with code 8
// and a reason, or give a model whose trees and features stay inside their
// arrays when a fit walks them (support/reader_checks.h).
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_check.h"
#include "reader_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const std::string fault = qx_fuzz::CheckLandmarkModelBytes(std::string(reinterpret_cast<const char*>(data), size));
    FUZZ_CHECK(fault.empty(), "%s", fault.c_str());
    return 0;
}
