// The video filter "Avatar (qxavatar)" for asynchronous video sources
// (cameras, media files): the frames that reach it in system memory get
// the avatar drawn into them, in their own format, with their timestamps.
#pragma once

#include <string>

namespace qxavatar_obs {

// Registers the filter with OBS; entry_library is the path of the entry
// library its sessions load.
void register_avatar_filter(const std::string& entry_library);

}  // namespace qxavatar_obs
