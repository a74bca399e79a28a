#include "entry_library.h"

#include <filesystem>
#include <system_error>
#include <vector>

#include "host_error.h"
#include "platform.h"

namespace {

bool is_file(const std::string& path) {
    std::error_code ignored;
    return std::filesystem::is_regular_file(host_platform::to_path(path), ignored);
}

template <typename Function>
void resolve(EntryLibrary& entry, const char* name, Function& slot) {
    void* address = host_platform::find_symbol(entry.library, name);
    if (address == nullptr) {
        throw HostError("--entry: " + entry.path + " has no function " + name +
                        "; is it the qx_avatar_rc_entry library?");
    }
    slot = reinterpret_cast<Function>(address);
}

}  // namespace

EntryLibrary::~EntryLibrary() {
    // A library that was used stays loaded until the process ends: the
    // renderer keeps the entry library's log bridge registered for good and
    // may call it from a thread of its own, so unloading the entry library
    // could leave the renderer calling into unmapped code.
}

std::string find_default_entry_library() {
    const std::string file = host_platform::shared_library_file_name("qx_avatar_rc_entry");
    const std::string dir = host_platform::executable_directory();
    if (dir.empty()) {
        throw HostError("--entry: cannot tell where the program lies; give --entry PATH to " +
                        file);
    }
    std::vector<std::string> candidates = {dir + "/" + file, dir + "/../lib/" + file};
#ifdef AVATAR_HOST_INSTALLED_LIBDIR
    // An install whose library folder is not lib/ (lib/<multiarch> under /usr).
    const std::string installed = dir + "/" + AVATAR_HOST_INSTALLED_LIBDIR + "/" + file;
    if (installed != candidates.back()) candidates.push_back(installed);
#endif
    std::string tried;
    for (const std::string& candidate : candidates) {
        if (is_file(candidate)) return candidate;
        tried += (tried.empty() ? "" : ", ") + candidate;
    }
    throw HostError("--entry: no " + file + " beside the program; tried " + tried +
                    "; give --entry PATH");
}

void load_entry_library(const std::string& path, EntryLibrary& entry) {
    std::string error;
    entry.path = path;
    entry.library = host_platform::open_library(path, error);
    if (entry.library == nullptr) {
        throw HostError("--entry: cannot load " + path + ": " + error);
    }
    try {
        resolve(entry, "QXAvatarEntrySetLogCallback", entry.set_log_callback);
        resolve(entry, "QXAvatarEntryInit", entry.init);
        resolve(entry, "QXAvatarEntryUninit", entry.uninit);
        resolve(entry, "QXAvatarEntryDoProcess", entry.do_process);
        resolve(entry, "QXAvatarEntryUpdateRuntimeParam", entry.update_runtime_param);
    } catch (const HostError&) {
        // Not the entry library, and none of it was called: safe to unload.
        host_platform::close_library(entry.library);
        entry.library = nullptr;
        throw;
    }
}
