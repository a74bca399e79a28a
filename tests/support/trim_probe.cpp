#include "trim_probe.h"

#include <atomic>

#if defined(_WIN32)
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <mutex>

#include "import_hook_windows.h"
#else
#include <dlfcn.h>
#include <cstddef>
#endif

namespace qx_test {
namespace {
std::atomic<int64_t> g_trims{0};
}

void CountTrim() { g_trims.fetch_add(1); }

#if defined(_WIN32)
namespace {

using EmptyWorkingSetFunction = BOOL(WINAPI*)(HANDLE);
std::atomic<EmptyWorkingSetFunction> g_kernel32_empty_working_set{nullptr};

// Stands in the entry library's import slot of K32EmptyWorkingSet: counts the
// trims of this process (the handle GetCurrentProcess gives) and forwards
// every call to kernel32's function, so the trim really happens.
BOOL WINAPI CountingEmptyWorkingSet(HANDLE process) {
    if (GetProcessId(process) == GetCurrentProcessId()) CountTrim();
    return g_kernel32_empty_working_set.load()(process);
}

// The entry library is loaded by the fixture before any test reads the
// probe; from then on its calls of K32EmptyWorkingSet pass through the count.
void EnsureTrimHook() {
    static std::mutex mutex;
    std::lock_guard<std::mutex> lock(mutex);
    if (g_kernel32_empty_working_set.load() != nullptr) return;
    void* const original = ReplaceImport(kEntryLibraryFile, "KERNEL32.dll", "K32EmptyWorkingSet",
                                         reinterpret_cast<void*>(&CountingEmptyWorkingSet));
    g_kernel32_empty_working_set.store(reinterpret_cast<EmptyWorkingSetFunction>(original));
}

}  // namespace

// Always available: when the entry library does not import the function,
// the count stays put and the tests that expect a trim fail.
bool TrimProbeAvailable() {
    EnsureTrimHook();
    return true;
}

int64_t TrimCalls() {
    EnsureTrimHook();
    return g_trims.load();
}
#else
bool TrimProbeAvailable() { return true; }

int64_t TrimCalls() { return g_trims.load(); }
#endif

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
