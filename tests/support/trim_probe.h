// Counts the working-set trims that the entry library makes. On Linux the
// test program interposes malloc_trim (forwarding to the C library's); other
// platforms have no such seam.
#ifndef QX_TRIM_PROBE_H
#define QX_TRIM_PROBE_H

#include <cstdint>

namespace qx_test {

bool TrimProbeAvailable();
int64_t TrimCalls();

}  // namespace qx_test

#endif
