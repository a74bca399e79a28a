/*
 * Fills a table of function pointers from the hosts' entry loader, turning its LoadError exception
 * into a false result with a message. EntryBesideProgram builds on that for one shared table and
 * ends the process if loading fails.
 */
#include "entry_api.h"

#include <cstdio>
#include <cstdlib>

#include "entry_loader/entry_library.h"
#include "entry_loader/load_error.h"
#include "test_platform.h"

namespace qx_test {

#if defined(_WIN32)
const char kEntryLibraryFileName[] = "qx_avatar_rc_entry.dll";
#else
const char kEntryLibraryFileName[] = "libqx_avatar_rc_entry.so";
#endif

bool LoadEntryApi(const std::string& path, EntryApi* api, std::string* error) {
    try {
        // The table is written only after this call returns, so a LoadError leaves *api untouched.
        const entry_loader::EntryLibrary& library = entry_loader::load_entry_library(path);
        api->SetLogCallback = library.set_log_callback;
        api->Init = library.init;
        api->Uninit = library.uninit;
        api->DoProcess = library.do_process;
        api->UpdateRuntimeParam = library.update_runtime_param;
        return true;
    } catch (const entry_loader::LoadError& e) {
        *error = e.what();
        return false;
    }
}

const EntryApi& EntryBesideProgram() {
    // A function-local static is initialized once, even when several threads make the first call
    // together.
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
