#include "avatar_setup/make_folder.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "avatar_setup/file_platform.h"

std::string make_folder(const std::string& directory) {
    std::error_code ec;
    const std::filesystem::file_status status =
        std::filesystem::status(host_platform::to_path(directory), ec);
    if (std::filesystem::is_directory(status)) return "";
    if (std::filesystem::exists(status)) {
        return "cannot create the directory " + directory + ": " + std::strerror(EEXIST) +
               " (it is not a directory)";
    }
    // The reason of the failed creation is the one to report: a check after
    // it would only say that the directory is not there.
    std::filesystem::create_directories(host_platform::to_path(directory), ec);
    if (ec) return "cannot create the directory " + directory + ": " + ec.message();
    return "";
}
