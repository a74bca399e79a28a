/*
 * Makes the face tracker that FrameSequence runs from a handle's create block and configuration,
 * and reads that configuration for handles drawn elsewhere. Both functions resolve file names
 * against the block's model directory and log a failure before returning its code. They keep no
 * state, but the configuration must be read before a tracker can be made from it.
 */
#include "handle/follow_tracker.h"

#include <cstring>
#include <string>

#include "core/error_codes.h"
#include "core/logger.h"
#include "core/text_file.h"
#include "core/tracking_config.h"
#ifdef _WIN32
#include "handle/library_folder.h"
#endif

namespace qx3d {
namespace {

constexpr char kWhere[] = "create_handle";
#ifdef _WIN32
constexpr char kLandmarkModelFileName[] = "shape_predictor_68_face_landmarks.dat";
#endif

// A text field of a create block the renderer has already checked.
std::string Field(const char* field, size_t size) {
    // The search is bounded by the field's size; a field without a terminator comes back empty,
    // not cut.
    const void* end = std::memchr(field, '\0', size);
    return end != nullptr ? std::string(field, static_cast<const char*>(end)) : std::string();
}

}  // namespace

int32_t CreateFollowTracker(const AvatarCreateParam& param, const AvatarConfig& config,
                            std::unique_ptr<FaceTracker>* out) {
#if defined(QX3D_WITH_GL)
    if (config.tracking.follow != FollowMode::kFace) return kOk;
    // A copy, since the model path is rewritten below and `config` stays as read.
    TrackingConfig tracking = config.tracking;
#ifdef _WIN32
    // Windows has no /usr/share/dlib: unless config.ini names one, the
    // landmark model is the file of that name beside QX3DAvatar.dll.
    if (tracking.model == kDefaultLandmarkModel) {
        // Compared by value, so a config.ini that spells out the default path lands here too.
        tracking.model = JoinPath(LibraryFolder(), kLandmarkModelFileName);
    }
#endif
    tracking.model = JoinPath(Field(param.model_dir, sizeof(param.model_dir)), tracking.model);
    std::string error;
    const int32_t code = FaceTracker::Create(tracking, config.clip_fps, out, &error);
    if (code != kOk) return LogFailure(code, kWhere, "tracking: %s", error.c_str());
    Log(kLogInfo, kWhere, "following the face in the frames, landmarks from %s", tracking.model.c_str());
    return kOk;
#else
    (void)param;
    (void)config;
    (void)out;
    return kOk;
#endif
}

int32_t ReadHandleConfig(const AvatarCreateParam& param, AvatarConfig* config) {
    std::string name = Field(param.config_file_name, sizeof(param.config_file_name));
    // Also reached when the field has no terminator.
    if (name.empty()) name = "config.ini";
    std::string error;
    const int32_t code =
        ReadAvatarConfig(JoinPath(Field(param.model_dir, sizeof(param.model_dir)), name), config, &error);
    if (code != kOk) return LogFailure(code, kWhere, "config: %s", error.c_str());
    return kOk;
}

}  // namespace qx3d
