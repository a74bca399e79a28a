#include "trim_probe.h"

#include <atomic>

#if !defined(_WIN32)
#include <dlfcn.h>
#include <cstddef>
#endif

namespace qx_test {
namespace {
std::atomic<int64_t> g_trims{0};
}

#if defined(_WIN32)
bool TrimProbeAvailable() { return false; }
#else
bool TrimProbeAvailable() { return true; }
#endif

int64_t TrimCalls() { return g_trims.load(); }

void CountTrim() { g_trims.fetch_add(1); }

}  // namespace qx_test

#if !defined(_WIN32)
// The entry library binds to this definition: the test program is first in
// the lookup order and exports its symbols.
extern "C" int malloc_trim(std::size_t pad) {
    qx_test::CountTrim();
    using TrimFunction = int (*)(std::size_t);
    static const TrimFunction real = reinterpret_cast<TrimFunction>(dlsym(RTLD_NEXT, "malloc_trim"));
    return real != nullptr ? real(pad) : 0;
}
#endif
