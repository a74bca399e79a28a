// Where the element finds the entry library when its entry-library property
// is not set: beside the plugin, or one folder up. The second is how both
// trees lie: build/lib/gstreamer-1.0/libgstqxavatar.so beside
// build/lib/libqx_avatar_rc_entry.so, and the same under <prefix>/lib/<multiarch>.
#pragma once

#include <string>

namespace qxavatar {

// plugin_file: the plugin's own path. The first candidate that exists; when
// none does, the one of the installed layout, so that the error names it.
std::string default_entry_library(const std::string& plugin_file);

}  // namespace qxavatar
