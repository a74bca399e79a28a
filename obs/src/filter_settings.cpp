/*
 * Copies the filter's choices out of OBS's settings object into plain strings and a flag that
 * outlive it.
 */
#include "filter_settings.h"

#include <obs-data.h>

namespace qxavatar_obs {

namespace {

// A null from OBS becomes an empty string, since std::string cannot be built from null.
std::string text_of(obs_data_t* settings, const char* key) {
    const char* value = obs_data_get_string(settings, key);
    return value != nullptr ? value : "";
}

}  // namespace

FilterSettings read_filter_settings(obs_data* settings) {
    FilterSettings read;
    read.avatar_file = text_of(settings, kAvatarFileKey);
    read.pendant_dir = text_of(settings, kPendantDirKey);
    read.follow_face = obs_data_get_bool(settings, kFollowFaceKey);
    read.model_dir = text_of(settings, kModelDirKey);
    return read;
}

}  // namespace qxavatar_obs
