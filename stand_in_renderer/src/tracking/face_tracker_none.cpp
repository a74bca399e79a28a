// The tracker of a build without dlib (Windows, or a machine without it):
// it never finds a face, so the avatar stays where [placement] puts it and
// frames come back as without tracking. The model file is not read.
#include "core/error_codes.h"
#include "tracking/face_tracker.h"

namespace qx3d {
namespace {

class NoFaceTracker : public FaceTracker {
public:
    void Track(const uint8_t*, const FrameShape&, FollowPose* pose) override { *pose = FollowPose(); }
    void DrawOverlay(uint8_t*, const FrameShape&) const override {}
};

}  // namespace

int32_t FaceTracker::Create(const TrackingConfig&, float, std::unique_ptr<FaceTracker>* out, std::string*) {
    out->reset(new NoFaceTracker);
    return kOk;
}

}  // namespace qx3d
