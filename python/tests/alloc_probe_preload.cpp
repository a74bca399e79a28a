// The allocation probe of the C++ suites (tests/support/alloc_probe.cpp) as a
// library that test_frame_allocations.py preloads into Python: its operator
// new then counts every C++ allocation of the process, the extension's and
// the entry library's, on the calling thread; Python reads the count here.
#include <cstdint>

#include "alloc_probe.h"

extern "C" __attribute__((visibility("default"))) uint64_t qx_py_thread_allocations() {
    return qx_test::ThreadAllocations();
}
