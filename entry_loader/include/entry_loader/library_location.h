// Where a host finds the entry library when it is not told.
#pragma once

#include <string>

#include "entry_loader/export.h"

namespace entry_loader {

// The entry library's file name on this system ("libqx_avatar_rc_entry.so",
// "qx_avatar_rc_entry.dll").
ENTRY_LOADER_API std::string entry_library_file_name();

// Beside the running program (the installed layout, or a copy), then in
// ../lib relative to it (the build tree and an installed prefix), then in
// installed_libdir relative to it when not empty (lib/<multiarch> under
// /usr). Throws LoadError listing the places tried.
ENTRY_LOADER_API std::string entry_library_beside_program(const std::string& installed_libdir);

// Beside a loaded module (a plugin) when there, else in its folder's parent:
// the plugin folder lies one below the libraries' folder.
ENTRY_LOADER_API std::string entry_library_beside_module(const std::string& module_file);

}  // namespace entry_loader
