/*
 * Works out the path of the entry library from where the running program or a loaded module lies.
 * The program search tests its candidates in order and throws LoadError, listing them, when none
 * is a regular file. The module search tests only the module's own folder and otherwise returns
 * the parent folder's path unchecked, so a missing library shows only when that path is used.
 */
#include "entry_loader/library_location.h"

#include <vector>

#include "entry_loader/load_error.h"
#include "loader_platform.h"

namespace entry_loader {

namespace {

// The folder of a file's path ("" for a bare name), with either separator.
std::string folder_of(const std::string& path) {
    const std::size_t slash = path.find_last_of("/\\");
    if (slash == std::string::npos) return "";
    // A slash at index 0 is the root and is kept: "/a.so" gives "/", "/opt/a.so" gives "/opt".
    return slash == 0 ? path.substr(0, 1) : path.substr(0, slash);
}

}  // namespace

std::string entry_library_file_name() {
    return platform::shared_library_file_name("qx_avatar_rc_entry");
}

std::string entry_library_beside_program(const std::string& installed_libdir) {
    const std::string file = entry_library_file_name();
    const std::string dir = platform::executable_directory();
    if (dir.empty()) throw LoadError("cannot tell where the program lies");
    std::vector<std::string> candidates = {dir + "/" + file, dir + "/../lib/" + file};
    if (!installed_libdir.empty()) {
        const std::string installed = dir + "/" + installed_libdir + "/" + file;
        // With installed_libdir "../lib" the path equals the last candidate and is not tried
        // twice.
        if (installed != candidates.back()) candidates.push_back(installed);
    }
    std::string tried;
    for (const std::string& candidate : candidates) {
        if (platform::is_regular_file(candidate)) return candidate;
        tried += (tried.empty() ? "" : ", ") + candidate;
    }
    throw LoadError("no " + file + " beside the program; tried " + tried);
}

std::string entry_library_beside_module(const std::string& module_file) {
    const std::string file = entry_library_file_name();
    std::string dir = folder_of(module_file);
    if (dir.empty()) dir = ".";
    const std::string beside = dir + "/" + file;
    if (platform::is_regular_file(beside)) return beside;
    const std::string parent = folder_of(dir);
    // For "pkg/mod.so" the parent of "pkg" is "", so the fallback folder is ".".
    return (parent.empty() ? std::string(".") : parent) + "/" + file;
}

}  // namespace entry_loader
