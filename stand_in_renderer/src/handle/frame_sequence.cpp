#include "handle/frame_sequence.h"

#include "core/error_codes.h"
#include "handle/follow_tracker.h"
#include "handle/render_call.h"

namespace qx3d {

int32_t FrameSequence::Follow(const AvatarCreateParam& param, const AvatarConfig& config) {
    const int32_t code = CreateFollowTracker(param, config, &tracker_);
    if (code != kOk) return code;
    show_landmarks_ = config.tracking.show == TrackingShow::kLandmarks;
    return kOk;
}

int32_t FrameSequence::Render(FrameDrawer& drawer, const uint8_t* input, uint8_t* output, int32_t format,
                              int32_t shape0, int32_t shape1, int32_t shape2) {
    FrameShape shape;
    int32_t code = CheckRenderCall(input, output, format, shape0, shape1, shape2, &shape);
    if (code != kOk) return code;
    code = drawer.Prepare(shape, frames_);
    if (code != kOk) return code;

    // Tracked before anything is drawn or composited: the input may be the
    // output. The frame itself is drawn with follow_, the pose of the frames
    // before it, which a drawer drawing ahead asked for already.
    FollowPose tracked = follow_;
    if (tracker_ != nullptr) tracker_->Track(input, shape, &tracked);

    DrawnFrame drawn;
    code = drawer.Draw(input, output, shape, frames_, follow_, &drawn);
    if (code != kOk) return code;
    if (drawn.layer != nullptr) ComposeFrame(input, output, shape, drawn.layer, drawn.region);
    if (tracker_ != nullptr && show_landmarks_) tracker_->DrawOverlay(output, shape);
    follow_ = tracked;
    LogFrameDrawn(frames_, shape, drawn.region);
    ++frames_;
    drawer.Finished(shape, frames_, follow_);
    return kOk;
}

}  // namespace qx3d
