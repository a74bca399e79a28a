#include "entry_loader/entry_library.h"

#include <map>
#include <memory>
#include <mutex>
#include <new>

#include "entry_loader/load_error.h"
#include "loader_platform.h"

namespace entry_loader {

namespace {

template <typename Function>
void resolve(EntryLibrary& entry, const char* name, Function& slot) {
    void* address = platform::find_symbol(entry.library, name);
    if (address == nullptr) {
        throw LoadError(entry.path + " has no function " + name +
                        "; is it the qx_avatar_rc_entry library?");
    }
    slot = reinterpret_cast<Function>(address);
}

// Every library loaded, by the path it was asked for and by the loader's own
// handle (two paths of one file are one library, with one callback). Kept,
// and reachable for the leak checkers, until the process exits.
struct Loaded {
    std::mutex mutex;
    std::map<std::string, const EntryLibrary*> by_path;
    std::map<void*, std::unique_ptr<EntryLibrary>> by_handle;
};

Loaded& loaded() {
    static Loaded* const instance = [] {
        platform::on_fork_child([] { new (&loaded().mutex) std::mutex; });
        return new Loaded;
    }();
    return *instance;
}

}  // namespace

const EntryLibrary& load_entry_library(const std::string& path) {
    Loaded& all = loaded();
    std::lock_guard<std::mutex> lock(all.mutex);
    auto known = all.by_path.find(path);
    if (known != all.by_path.end()) return *known->second;

    std::string error;
    void* handle = platform::open_library(path, error);
    if (handle == nullptr) throw LoadError("cannot load " + path + ": " + error);
    auto same_file = all.by_handle.find(handle);
    if (same_file != all.by_handle.end()) {
        // Loaded before under another name: the loader counted one more
        // reference, which this gives back; the library stays loaded.
        platform::close_library(handle);
        all.by_path.emplace(path, same_file->second.get());
        return *same_file->second;
    }
    auto entry = std::make_unique<EntryLibrary>();
    entry->path = path;
    entry->library = handle;
    try {
        resolve(*entry, "QXAvatarEntrySetLogCallback", entry->set_log_callback);
        resolve(*entry, "QXAvatarEntryInit", entry->init);
        resolve(*entry, "QXAvatarEntryUninit", entry->uninit);
        resolve(*entry, "QXAvatarEntryDoProcess", entry->do_process);
        resolve(*entry, "QXAvatarEntryUpdateRuntimeParam", entry->update_runtime_param);
    } catch (const LoadError&) {
        // Not the entry library, and none of it was called: safe to unload.
        platform::close_library(handle);
        throw;
    }
    const EntryLibrary* kept = entry.get();
    all.by_handle.emplace(handle, std::move(entry));
    all.by_path.emplace(path, kept);
    return *kept;
}

}  // namespace entry_loader
