/*
 * Loads a file into memory in 64 KiB chunks, closes it on every way out and turns a failed open or
 * read into a HostError.
 */
#include "host_error.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "avatar_setup/file_platform.h"

std::string read_whole_file(const std::string& what, const std::string& path) {
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(host_platform::open_file(path, "rb"),
                                                         &std::fclose);
    if (!file) {
        throw HostError(what + ": cannot read " + path + ": " + std::strerror(errno));
    }
    std::string text;
    char chunk[65536];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, file.get())) > 0) text.append(chunk, n);
    // The loop also stops on a read error; without this check a truncated text would be returned
    // as whole.
    if (std::ferror(file.get())) {
        throw HostError(what + ": cannot read " + path + ": " + std::strerror(errno));
    }
    return text;
}
