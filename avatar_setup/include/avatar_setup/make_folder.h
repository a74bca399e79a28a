// Folders for what the hosts write: missing parents are created, and a path
// that exists as a file is never replaced.
#pragma once

#include <string>

// Makes directory (and its missing parents). "" when it is there, else
// "cannot create the directory <directory>: <the system's reason>" for the
// host to put after what it concerns.
std::string make_folder(const std::string& directory);
