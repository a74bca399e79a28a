#include "alloc_probe.h"

#include <cstdlib>
#include <new>

namespace qx_test {

namespace {
thread_local uint64_t t_allocations = 0;
thread_local int t_fail_next = 0;

void* Allocate(std::size_t size, bool nothrow) {
    ++t_allocations;
    if (nothrow && t_fail_next > 0) {
        --t_fail_next;
        return nullptr;
    }
    void* p = std::malloc(size == 0 ? 1 : size);
    if (p == nullptr && !nothrow) throw std::bad_alloc();
    return p;
}
}  // namespace

bool AllocProbeSeesEntryLibrary() {
#if defined(_WIN32)
    return false;
#else
    return true;
#endif
}

uint64_t ThreadAllocations() { return t_allocations; }
void FailNextNothrowAllocations(int n) { t_fail_next = n; }

}  // namespace qx_test

// Replacements of the global allocation functions. Every form, so that
// allocation and release always pair up (malloc and free underneath).
void* operator new(std::size_t size) { return qx_test::Allocate(size, false); }
void* operator new[](std::size_t size) { return qx_test::Allocate(size, false); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return qx_test::Allocate(size, true);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return qx_test::Allocate(size, true);
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
