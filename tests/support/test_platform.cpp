/*
 * Wraps thread ids, library loading and the program's own folder in one interface with a Windows
 * and a POSIX-style implementation. A DynamicLibrary owns the handle that Open stores and releases
 * it on destruction, so addresses obtained from Symbol should not be used after that.
 */
#include "test_platform.h"

#if defined(_WIN32)
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <dlfcn.h>
#include <unistd.h>
#include <climits>
#endif

namespace qx_test {

#if defined(_WIN32)

uint32_t ThisThreadId() { return static_cast<uint32_t>(GetCurrentThreadId()); }

DynamicLibrary::~DynamicLibrary() {
    if (module_ != nullptr) FreeLibrary(static_cast<HMODULE>(module_));
}

bool DynamicLibrary::Open(const std::string& path) {
    module_ = LoadLibraryA(path.c_str());
    if (module_ == nullptr) error_ = "LoadLibrary failed: " + path;
    return module_ != nullptr;
}

void* DynamicLibrary::Symbol(const char* name) const {
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(module_), name));
}

std::string ExecutableDir() {
    char buffer[MAX_PATH];
    const DWORD n = GetModuleFileNameA(nullptr, buffer, MAX_PATH);
    // Built from the returned length rather than from a terminator.
    std::string path(buffer, n);
    const auto slash = path.find_last_of("\\/");
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

#else

uint32_t ThisThreadId() { return static_cast<uint32_t>(gettid()); }

DynamicLibrary::~DynamicLibrary() {
    if (module_ != nullptr) dlclose(module_);
}

bool DynamicLibrary::Open(const std::string& path) {
    // RTLD_NOW makes unresolved functions fail here instead of at their first call; RTLD_LOCAL
    // keeps the library's symbols from resolving references in libraries loaded later.
    module_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module_ == nullptr) error_ = dlerror();
    return module_ != nullptr;
}

void* DynamicLibrary::Symbol(const char* name) const { return dlsym(module_, name); }

std::string ExecutableDir() {
    char buffer[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", buffer, sizeof(buffer));
    if (n <= 0) return ".";
    // readlink adds no terminating zero, so the length has to come from n.
    std::string path(buffer, static_cast<std::size_t>(n));
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

#endif

}  // namespace qx_test
