// Directories for what the program writes (--output, --video, --log,
// --avatar-dir): missing parents are created, a path that exists as a file
// is never replaced, and a failure names the path and the system's reason.
#pragma once

#include <string>

// Makes directory (and its missing parents). Throws HostError
// "<option>: cannot create the directory <directory>: <reason>".
void make_directory(const std::string& option, const std::string& directory);

// Makes the directory that file lies in, when it is not there yet.
void make_parent_directory(const std::string& option, const std::string& file);
