// Fuzzes the glTF loader that the stand-in renderer uses, through a file as
// the renderer reads it, in a folder of this process's own: an accepted file
// must give a model that can be drawn without reading out of bounds
// (support/reader_checks.h).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include <unistd.h>

#include "fuzz_check.h"
#include "reader_checks.h"

namespace {

std::string g_dir;

void RemoveDir() { rmdir(g_dir.c_str()); }

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp != nullptr ? tmp : "/tmp") + "/qx_gltf_fuzz.XXXXXX";
    FUZZ_CHECK(mkdtemp(&pattern[0]) != nullptr, "cannot make a temporary folder");
    g_dir = pattern;
    std::atexit(&RemoveDir);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const std::string fault = qx_fuzz::CheckGltfBytes(std::string(reinterpret_cast<const char*>(data), size), g_dir);
    FUZZ_CHECK(fault.empty(), "%s", fault.c_str());
    return 0;
}
