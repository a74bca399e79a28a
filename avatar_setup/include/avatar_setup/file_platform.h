// The operating-system calls of the avatar set-up: files by UTF-8 name and
// temporary folders. file_platform_posix.cpp implements them for Linux,
// file_platform_windows.cpp for Windows (wide-character calls, the text
// being UTF-8 throughout). avatar_host's own platform layer (platform.h)
// includes this one.
#pragma once

#include <cstdio>
#include <filesystem>
#include <string>

namespace host_platform {

// fopen by a UTF-8 file name.
std::FILE* open_file(const std::string& path, const char* mode);

// A filesystem path from a UTF-8 name, and a path's UTF-8 name.
std::filesystem::path to_path(const std::string& utf8);
std::string from_path(const std::filesystem::path& path);

// Makes a new, empty, private folder in the system's temporary folder
// (TMPDIR, else /tmp) whose name starts with prefix; "" and error set on failure.
std::string make_temporary_directory(const std::string& prefix, std::string& error);

}  // namespace host_platform
