/*
 * Reads whole files, probes whether a file can be read and joins paths through C stdio, keeping no
 * state between calls and closing each file it opened before returning.
 */
#include "text_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace qx3d {
namespace {

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

bool IsAbsolute(const std::string& name) {
    if (!name.empty() && IsSeparator(name[0])) return true;
    // A drive letter, for paths written on Windows.
    return name.size() >= 2 && name[1] == ':';
}

}  // namespace

bool ReadWholeFile(const std::string& path, std::string* contents, std::string* why) {
    // The C standard does not require fopen to set errno, so a stale value could otherwise be
    // reported as the reason.
    errno = 0;
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        *why = errno != 0 ? std::strerror(errno) : "cannot open";
        return false;
    }
    contents->clear();
    char buffer[16384];
    bool ok = true;
    for (;;) {
        // A short read means the end or an error. A file of exactly 16384 bytes therefore takes a
        // second read, which returns 0.
        const size_t got = std::fread(buffer, 1, sizeof(buffer), file);
        contents->append(buffer, got);
        if (got < sizeof(buffer)) {
            // A directory opens on some systems and fails on the first read.
            if (std::ferror(file)) {
                *why = errno != 0 ? std::strerror(errno) : "read error";
                ok = false;
            }
            break;
        }
    }
    std::fclose(file);
    return ok;
}

bool FileReadable(const std::string& path) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return false;
    char probe;
    const size_t got = std::fread(&probe, 1, 1, file);
    // An empty file counts as readable: the read returns 0 without setting the error flag.
    const bool ok = got == 1 || !std::ferror(file);
    std::fclose(file);
    return ok;
}

std::string JoinPath(const std::string& dir, const std::string& name) {
    if (dir.empty() || IsAbsolute(name)) return name;
    if (IsSeparator(dir.back())) return dir + name;
    return dir + "/" + name;
}

}  // namespace qx3d
