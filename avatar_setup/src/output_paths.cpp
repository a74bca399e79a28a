#include "output_paths.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "host_error.h"
#include "file_platform.h"

void make_directory(const std::string& option, const std::string& directory) {
    std::error_code ec;
    const std::filesystem::file_status status = std::filesystem::status(host_platform::to_path(directory), ec);
    if (std::filesystem::is_directory(status)) return;
    if (std::filesystem::exists(status)) {
        throw HostError(option + ": cannot create the directory " + directory + ": " +
                        std::strerror(EEXIST) + " (it is not a directory)");
    }
    // The reason of the failed creation is the one to report: a check after
    // it would only say that the directory is not there.
    std::filesystem::create_directories(host_platform::to_path(directory), ec);
    if (ec) {
        throw HostError(option + ": cannot create the directory " + directory + ": " +
                        ec.message());
    }
}

void make_parent_directory(const std::string& option, const std::string& file) {
    const std::filesystem::path parent = host_platform::to_path(file).parent_path();
    if (!parent.empty()) make_directory(option, host_platform::from_path(parent));
}
