// The entry library as a host sees it: loaded at run time by path, its five
// functions resolved by name, and kept loaded until the process ends.
//
// A library that was used must never be unloaded: the renderer keeps the
// entry library's log bridge registered for good and may call it from a
// thread of its own, so unloading could leave it calling unmapped code.
#pragma once

#include <atomic>
#include <cstddef>
#include <string>

#include "entry_loader/export.h"
#include "qx_avatar_rc_entry.h"

namespace entry_loader {

struct EntryLibrary {
    std::string path;  // as first given to load_entry_library
    void* library = nullptr;
    int32_t (*set_log_callback)(LogCallback) = nullptr;
    int32_t (*init)(const void*, void**) = nullptr;
    int32_t (*uninit)(void*) = nullptr;
    int32_t (*do_process)(void*, void*, void**) = nullptr;
    int32_t (*update_runtime_param)(void*, const char*) = nullptr;
    // Its place in the record router (record_routing.h), given when a host
    // first listens to it; 0 until then.
    mutable std::atomic<std::size_t> router_slot{0};
};

// The library at path, loaded on the first call for it in the process and
// found again by every later one, from any thread, whatever path names the
// same file. Throws LoadError naming the file and the system's reason, or the
// function that is missing (and then unloads it again: none of it ran).
ENTRY_LOADER_API const EntryLibrary& load_entry_library(const std::string& path);

}  // namespace entry_loader
