/*
 * Creates output directories through make_folder() and turns the problem text it returns into a
 * HostError that starts with the option's name.
 */
#include "output_paths.h"

#include <filesystem>

#include "avatar_setup/file_platform.h"
#include "avatar_setup/make_folder.h"
#include "host_error.h"

void make_directory(const std::string& option, const std::string& directory) {
    const std::string problem = make_folder(directory);
    if (!problem.empty()) throw HostError(option + ": " + problem);
}

void make_parent_directory(const std::string& option, const std::string& file) {
    const std::filesystem::path parent = host_platform::to_path(file).parent_path();
    // A bare name such as "out.mp4" has no parent, so nothing is made.
    if (!parent.empty()) make_directory(option, host_platform::from_path(parent));
}
