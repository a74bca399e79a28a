// What a streamer chose in the filter's properties, read from OBS's settings
// object, and the parameter text the entry library gets for it.
#pragma once

#include <string>

struct obs_data;

namespace qxavatar_obs {

// The settings keys, as OBS stores them in the scene collection.
inline constexpr const char* kAvatarFileKey = "avatar_file";
inline constexpr const char* kPendantDirKey = "pendant_dir";
inline constexpr const char* kFollowFaceKey = "follow_face";
inline constexpr const char* kModelDirKey = "model_dir";
inline constexpr const char* kStatusKey = "status";

struct FilterSettings {
    std::string avatar_file;  // .glb, .gltf or .vrm, framed as avatar_host --avatar frames it
    std::string pendant_dir;  // optional
    bool follow_face = false;
    // Advanced: a folder with a hand-written config.ini, used in place of
    // the one made for avatar_file. Its mesh file is then looked up beside
    // avatar_file, or in this folder when no avatar file is chosen.
    std::string model_dir;

    bool has_avatar() const { return !avatar_file.empty() || !model_dir.empty(); }
    bool operator==(const FilterSettings& other) const {
        return avatar_file == other.avatar_file && pendant_dir == other.pendant_dir &&
               follow_face == other.follow_face && model_dir == other.model_dir;
    }
    bool operator!=(const FilterSettings& other) const { return !(*this == other); }
};

FilterSettings read_filter_settings(obs_data* settings);

}  // namespace qxavatar_obs
