// The face tracker of a handle whose config.ini says [tracking] follow =
// face. It lives in the library's process, where the frames are, whether
// the handle draws there or in a render worker, so that both kinds of
// handle follow the same poses and a worker gets the pose with its request.
#ifndef QX3D_HANDLE_FOLLOW_TRACKER_H
#define QX3D_HANDLE_FOLLOW_TRACKER_H

#include <cstdint>
#include <memory>

#include "core/avatar_config.h"
#include "qx_avatar3d.h"
#include "tracking/face_tracker.h"

namespace qx3d {

// The tracker `config` asks for, into `*out` (left empty for follow = none,
// and in the non-drawing build, which draws nothing to follow with). The
// landmark model's name is taken from the model directory of `param`
// unless it is absolute. kOk, or the tracker's failure code, logged.
int32_t CreateFollowTracker(const AvatarCreateParam& param, const AvatarConfig& config,
                            std::unique_ptr<FaceTracker>* out);

// Reads the config.ini that `param` names, for a handle whose renderer has
// already read and checked it elsewhere (in a render worker). kOk, or the
// failure's code, logged.
int32_t ReadHandleConfig(const AvatarCreateParam& param, AvatarConfig* config);

}  // namespace qx3d

#endif
