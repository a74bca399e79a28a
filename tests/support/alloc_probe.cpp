#include "alloc_probe.h"

#include <cstdlib>
#include <new>

#if defined(_WIN32)
#include <atomic>
#include <mutex>

#include "import_hook_windows.h"
#endif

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

#if defined(_WIN32)
// The entry DLL carries its own C++ runtime, whose operator new never sees
// the replacements below; underneath, every heap allocation of the DLL is a
// call of the C runtime's malloc, calloc or realloc through its import table.
// Those slots are pointed here: each call counts on the calling thread, and
// an allocation can be made to fail (realloc is counted, never failed).
namespace {

using MallocFunction = void* (*)(std::size_t);
using CallocFunction = void* (*)(std::size_t, std::size_t);
using ReallocFunction = void* (*)(void*, std::size_t);
std::atomic<MallocFunction> g_crt_malloc{nullptr};
std::atomic<CallocFunction> g_crt_calloc{nullptr};
std::atomic<ReallocFunction> g_crt_realloc{nullptr};

bool FailThisAllocation() {
    if (t_fail_next <= 0) return false;
    --t_fail_next;
    return true;
}

void* EntryMalloc(std::size_t size) {
    ++t_allocations;
    return FailThisAllocation() ? nullptr : g_crt_malloc.load()(size);
}

void* EntryCalloc(std::size_t count, std::size_t size) {
    ++t_allocations;
    return FailThisAllocation() ? nullptr : g_crt_calloc.load()(count, size);
}

void* EntryRealloc(void* block, std::size_t size) {
    ++t_allocations;
    return g_crt_realloc.load()(block, size);
}

template <typename Function>
void Redirect(const char* name, Function replacement, std::atomic<Function>& original) {
    if (original.load() != nullptr) return;
    void* const slot = ReplaceImport(kEntryLibraryFile, "msvcrt.dll", name, reinterpret_cast<void*>(replacement));
    original.store(reinterpret_cast<Function>(slot));
}

// The fixture loads the entry library before a test reads the probe.
void EnsureEntryHooks() {
    static std::mutex mutex;
    std::lock_guard<std::mutex> lock(mutex);
    Redirect<MallocFunction>("malloc", &EntryMalloc, g_crt_malloc);
    Redirect<CallocFunction>("calloc", &EntryCalloc, g_crt_calloc);
    Redirect<ReallocFunction>("realloc", &EntryRealloc, g_crt_realloc);
}

}  // namespace

bool AllocProbeSeesEntryLibrary() {
    EnsureEntryHooks();
    return true;
}

uint64_t ThreadAllocations() {
    EnsureEntryHooks();
    return t_allocations;
}

void FailNextNothrowAllocations(int n) {
    EnsureEntryHooks();
    t_fail_next = n;
}
#else
bool AllocProbeSeesEntryLibrary() { return true; }

uint64_t ThreadAllocations() { return t_allocations; }
void FailNextNothrowAllocations(int n) { t_fail_next = n; }
#endif

}  // namespace qx_test

// Replacements of the global allocation functions. Every form, so that
// allocation and release always pair up (malloc and free underneath).
void* operator new(std::size_t size) { return qx_test::Allocate(size, false); }
void* operator new[](std::size_t size) { return qx_test::Allocate(size, false); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return qx_test::Allocate(size, true); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return qx_test::Allocate(size, true); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
