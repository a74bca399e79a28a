// The entry library as a host sees it: loaded at run time by path, its five
// functions resolved by name, and kept loaded until the process ends.
#pragma once

#include <string>

#include "qx_avatar_rc_entry.h"

struct EntryLibrary {
    std::string path;
    void* library = nullptr;
    int32_t (*set_log_callback)(LogCallback) = nullptr;
    int32_t (*init)(const void*, void**) = nullptr;
    int32_t (*uninit)(void*) = nullptr;
    int32_t (*do_process)(void*, void*, void**) = nullptr;
    int32_t (*update_runtime_param)(void*, const char*) = nullptr;

    EntryLibrary() = default;
    EntryLibrary(const EntryLibrary&) = delete;
    EntryLibrary& operator=(const EntryLibrary&) = delete;
    ~EntryLibrary();
};

// Where the program looks when --entry is not given: beside the program (the
// installed layout, or a copy), then ../lib relative to it (the build tree
// and an installed prefix: bin/avatar_host and lib/libqx_avatar_rc_entry.so).
std::string find_default_entry_library();

// Loads the library and resolves all five functions; throws HostError naming
// the file, or the function that is missing.
void load_entry_library(const std::string& path, EntryLibrary& entry);
