#include "avatar_setup/file_platform.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace host_platform {

std::FILE* open_file(const std::string& path, const char* mode) {
    return std::fopen(path.c_str(), mode);
}

std::filesystem::path to_path(const std::string& utf8) { return std::filesystem::path(utf8); }

std::string from_path(const std::filesystem::path& path) { return path.string(); }

std::string make_temporary_directory(const std::string& prefix, std::string& error) {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern =
        std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/" + prefix + "XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (mkdtemp(name.data()) == nullptr) {
        error = pattern + ": " + std::strerror(errno);
        return "";
    }
    return name.data();
}

}  // namespace host_platform
