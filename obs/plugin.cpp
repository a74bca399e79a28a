// The OBS module qxavatar-obs: registers the filter "Avatar (qxavatar)". The
// entry library is the one beside the module's folder (the module lies in
// <libdir>/obs-plugins, the library in <libdir>), as installed and in the
// build tree.
#include <obs-module.h>

#include "avatar_filter.h"
#include "entry_loader/library_location.h"

OBS_DECLARE_MODULE()

MODULE_EXPORT const char* obs_module_description(void) {
    return "Draws a 3D avatar (glTF, VRM) into camera and media sources.";
}

bool obs_module_load(void) {
    const char* module_file = obs_get_module_binary_path(obs_current_module());
    qxavatar_obs::register_avatar_filter(
        entry_loader::entry_library_beside_module(module_file != nullptr ? module_file : ""));
    return true;
}
