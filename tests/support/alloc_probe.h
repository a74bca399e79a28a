// Counts C++ heap allocations made on the calling thread, by any module of
// the process that uses the global operator new (on Linux the entry library
// binds to the test program's replacement), and can make the next
// allocations fail. On Windows, where the entry DLL carries its own operator
// new, the probe counts (and can fail) the DLL's calls of the C runtime's
// allocation functions instead.
#ifndef QX_ALLOC_PROBE_H
#define QX_ALLOC_PROBE_H

#include <cstdint>

namespace qx_test {

// Whether allocations of the entry library are seen by this probe.
bool AllocProbeSeesEntryLibrary();
// Allocations on this thread since the program started.
uint64_t ThreadAllocations();
// The next n nothrow allocations on this thread return null (the throwing
// forms, which test code itself uses, are left alone).
void FailNextNothrowAllocations(int n);

}  // namespace qx_test

#endif
