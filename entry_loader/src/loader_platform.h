// The operating-system calls of the loader, in one place: loading a shared
// library and resolving its functions, the file names of libraries, where
// the running program and a loaded module lie. loader_platform_posix.cpp
// implements them for Linux, loader_platform_windows.cpp for Windows.
// Paths are UTF-8 throughout.
#pragma once

#include <string>

namespace entry_loader::platform {

// Loads the library at path, resolving all its symbols now, so a library
// whose own dependencies are missing fails here and not on first use.
// On failure returns null and puts the loader's explanation into error.
void* open_library(const std::string& path, std::string& error);
void* find_symbol(void* library, const char* name);
void close_library(void* library);

// "lib<base>.so", "<base>.dll".
std::string shared_library_file_name(const std::string& base_name);

// Directory that holds the running program's executable ("" if unknown).
std::string executable_directory();

bool is_regular_file(const std::string& path);

// Has in_child run in the child of every fork() (nothing on Windows, which
// does not fork): it gives the child fresh locks, as a lock that another
// thread of the parent held at the fork would never be released there.
void on_fork_child(void (*in_child)());

}  // namespace entry_loader::platform
