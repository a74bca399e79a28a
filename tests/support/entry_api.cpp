#include "entry_api.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <vector>

#include "test_platform.h"

namespace qx_test {

#if defined(_WIN32)
const char kEntryLibraryFileName[] = "qx_avatar_rc_entry.dll";
#else
const char kEntryLibraryFileName[] = "libqx_avatar_rc_entry.so";
#endif

namespace {

template <typename F>
bool Resolve(const DynamicLibrary& library, const char* name, F* out, std::string* error) {
    *out = reinterpret_cast<F>(library.Symbol(name));
    if (*out == nullptr) *error = "the entry library lacks " + std::string(name);
    return *out != nullptr;
}

// Every library loaded, kept (and reachable, for the leak checkers) until
// the process exits: see the header.
DynamicLibrary* KeepLoaded(std::unique_ptr<DynamicLibrary> library) {
    static std::mutex mutex;
    static std::vector<std::unique_ptr<DynamicLibrary>> kept;
    std::lock_guard<std::mutex> lock(mutex);
    kept.push_back(std::move(library));
    return kept.back().get();
}

}  // namespace

bool LoadEntryApi(const std::string& path, EntryApi* api, std::string* error) {
    auto opened = std::make_unique<DynamicLibrary>();
    if (!opened->Open(path)) {
        *error = "cannot load " + path + ": " + opened->error();
        return false;
    }
    const DynamicLibrary* library = KeepLoaded(std::move(opened));
    EntryApi loaded;
    if (!Resolve(*library, "QXAvatarEntrySetLogCallback", &loaded.SetLogCallback, error) ||
        !Resolve(*library, "QXAvatarEntryInit", &loaded.Init, error) ||
        !Resolve(*library, "QXAvatarEntryUninit", &loaded.Uninit, error) ||
        !Resolve(*library, "QXAvatarEntryDoProcess", &loaded.DoProcess, error) ||
        !Resolve(*library, "QXAvatarEntryUpdateRuntimeParam", &loaded.UpdateRuntimeParam, error)) {
        return false;
    }
    *api = loaded;
    return true;
}

const EntryApi& EntryBesideProgram() {
    static const EntryApi api = [] {
        EntryApi loaded;
        std::string error;
        if (!LoadEntryApi(ExecutableDir() + "/" + kEntryLibraryFileName, &loaded, &error)) {
            std::fprintf(stderr, "%s\n", error.c_str());
            std::abort();
        }
        return loaded;
    }();
    return api;
}

}  // namespace qx_test
