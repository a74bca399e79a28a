/*
 * Builds both candidate paths from the plugin's own folder and tests only the nearer one on disk.
 */
#include "default_entry_library.h"

#include <filesystem>
#include <system_error>

#include "platform.h"

namespace qxavatar {

std::string default_entry_library(const std::string& plugin_file) {
    namespace fs = std::filesystem;
    const std::string file = host_platform::shared_library_file_name("qx_avatar_rc_entry");
    std::error_code ignored;
    // Made absolute first, because a bare file name has an empty parent and no folder above it.
    const fs::path plugin_dir = fs::absolute(fs::path(plugin_file), ignored).parent_path();
    const fs::path beside = plugin_dir / file;
    const fs::path one_up = (plugin_dir.parent_path() / file).lexically_normal();
    if (fs::is_regular_file(beside, ignored)) return beside.string();
    return one_up.string();
}

}  // namespace qxavatar
