// Reading whole files and joining directory and file names, with the
// distinction the error codes need: missing versus present but unreadable.
#ifndef QX3D_CORE_TEXT_FILE_H
#define QX3D_CORE_TEXT_FILE_H

#include <string>

namespace qx3d {

// Reads the file at `path` into `contents`. On failure returns false and
// writes a short reason ("no such file", "permission denied", ...) to `why`.
bool ReadWholeFile(const std::string& path, std::string* contents, std::string* why);

// True when a regular file exists at `path` and can be opened for reading.
bool FileReadable(const std::string& path);

// `dir` + separator + `name`; `name` alone when it is absolute or dir is empty.
std::string JoinPath(const std::string& dir, const std::string& name);

}  // namespace qx3d

#endif
