// The OBS module qxavatar-obs: registers the filter "Avatar (qxavatar)". The
// entry library is the one beside the module's folder (the module lies in
// <libdir>/obs-plugins, the library in <libdir>), as installed and in the
// build tree; a module reached through a link (from OBS's folder of a user's
// own plugins, say) finds the library beside the file it links to.
#include <filesystem>
#include <string>
#include <system_error>

#include <obs-module.h>

#include "avatar_filter.h"
#include "entry_loader/library_location.h"

OBS_DECLARE_MODULE()
// The texts in data/locale/<language>.ini, English where a language lacks one.
OBS_MODULE_USE_DEFAULT_LOCALE("qxavatar-obs", "en-US")

MODULE_EXPORT const char* obs_module_description(void) {
    return obs_module_text("ModuleDescription");
}

bool obs_module_load(void) {
    const char* loaded = obs_get_module_binary_path(obs_current_module());
    std::string module_file = loaded != nullptr ? loaded : "";
    std::error_code ec;
    const std::filesystem::path linked_to = std::filesystem::canonical(module_file, ec);
    if (!ec) module_file = linked_to.string();
    qxavatar_obs::register_avatar_filter(entry_loader::entry_library_beside_module(module_file));
    return true;
}
