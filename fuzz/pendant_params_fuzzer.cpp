// Fuzzes the stand-in renderer's params.json reader: an accepted text must
// give every pendant a mesh file and finite numbers (support/reader_checks.h).
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_check.h"
#include "reader_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const std::string fault = qx_fuzz::CheckPendantParamsText(std::string(reinterpret_cast<const char*>(data), size));
    FUZZ_CHECK(fault.empty(), "%s", fault.c_str());
    return 0;
}
