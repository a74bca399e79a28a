// Fuzzes the stand-in renderer's config.ini reader: besides running clean
// under the sanitizers, an accepted text must give a mesh file and values
// inside their documented ranges (support/reader_checks.h).
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_check.h"
#include "reader_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const std::string fault = qx_fuzz::CheckAvatarConfigText(std::string(reinterpret_cast<const char*>(data), size));
    FUZZ_CHECK(fault.empty(), "%s", fault.c_str());
    return 0;
}
