// The entry library's five exported functions, loaded by path with the
// hosts' entry loader and resolved by name, as a host does. Shared by the
// suites, the fuzz targets and the benchmarks.
#ifndef QX_TEST_ENTRY_API_H
#define QX_TEST_ENTRY_API_H

#include <string>

#include "qx_avatar_rc_entry.h"

namespace qx_test {

struct EntryApi {
    decltype(&QXAvatarEntrySetLogCallback) SetLogCallback = nullptr;
    decltype(&QXAvatarEntryInit) Init = nullptr;
    decltype(&QXAvatarEntryUninit) Uninit = nullptr;
    decltype(&QXAvatarEntryDoProcess) DoProcess = nullptr;
    decltype(&QXAvatarEntryUpdateRuntimeParam) UpdateRuntimeParam = nullptr;
};

// The entry library's file name on this platform.
extern const char kEntryLibraryFileName[];

// Loads the library at path (once per process) and resolves the five
// functions. The library stays loaded for the rest of the process: the
// renderer it brought in may keep calling its log bridge. False, with the reason in *error, when the
// library cannot be loaded or lacks a function.
bool LoadEntryApi(const std::string& path, EntryApi* api, std::string* error);

// The entry library beside the running program, loaded on the first call;
// aborts with a message when it cannot be.
const EntryApi& EntryBesideProgram();

}  // namespace qx_test

#endif
