// Finds the person's face in the frames of one handle and turns it into the
// FollowPose that the drawing follows: a search of the whole frame spread
// over frames while no face is followed (face_search.h), the 68 landmarks
// fitted every frame from the previous frame's face, head pose and
// expression measures from the landmarks, one-euro smoothing, and the
// follow weight (a new face must hold for a few frames before the avatar
// moves to it; a lost face holds, then the avatar eases back).
//
// Deterministic: the same frames in the same order give the same poses.
// The landmark model is read once per process and shared by every tracker.
#ifndef QX3D_TRACKING_FACE_TRACKER_H
#define QX3D_TRACKING_FACE_TRACKER_H

#include <cstdint>
#include <memory>
#include <string>

#include "core/frame.h"
#include "core/tracking_config.h"
#include "tracking/follow_pose.h"

namespace qx3d {

class FaceTracker {
public:
    virtual ~FaceTracker() = default;

    // A tracker for config.follow == kFace; `frames_per_second` times the
    // smoothing and the easing. kErrFile when the model file is missing or
    // unreadable (the text names the file and the package that ships it),
    // kErrGltf when it is not a landmark model; `error` says why.
    static int32_t Create(const TrackingConfig& config, float frames_per_second, std::unique_ptr<FaceTracker>* out,
                          std::string* error);

    // Looks at the next frame (any shape CheckFrame accepts, RGB or RGBA)
    // and writes the pose that follows it. Allocates nothing once the
    // tracker has seen a frame of that shape.
    virtual void Track(const uint8_t* pixels, const FrameShape& shape, FollowPose* pose) = 0;

    // show = landmarks: draws the landmarks found in the frame last tracked
    // and the head's axes into `pixels` (the same frame, after drawing).
    virtual void DrawOverlay(uint8_t* pixels, const FrameShape& shape) const = 0;
};

}  // namespace qx3d

#endif
