// The sequence of a render call, one for every kind of handle: the call
// checked, the input tracked before anything is drawn (it may be the
// output), the frame drawn with the pose tracked on the frames before it,
// the avatar's layer composited over the caller's frame, the landmarks
// drawn over that, the line of a drawn frame, then the pose and the frame
// count moved on. Only the drawing differs between the handles: a
// FrameDrawer draws in the calling process or has a render worker draw.
#ifndef QX3D_HANDLE_FRAME_SEQUENCE_H
#define QX3D_HANDLE_FRAME_SEQUENCE_H

#include <cstdint>
#include <memory>

#include "core/avatar_config.h"
#include "core/frame.h"
#include "qx_avatar3d.h"
#include "tracking/face_tracker.h"
#include "tracking/follow_pose.h"

namespace qx3d {

// What a FrameDrawer drew: the region of the frame it covers and the
// avatar's layer over it, or no layer when the drawer wrote the whole frame
// into the output itself (the full-frame reference path).
struct DrawnFrame {
    PixelRect region;
    const uint8_t* layer = nullptr;
};

class FrameDrawer {
public:
    // What must be in place before the frame is tracked and drawn. kOk, or
    // the failure's code, logged.
    virtual int32_t Prepare(const FrameShape& shape, uint64_t frame) = 0;
    // Draws frame `frame` with `follow`, the pose of the frames before it.
    // kOk, or the failure's code, logged.
    virtual int32_t Draw(const uint8_t* input, uint8_t* output, const FrameShape& shape, uint64_t frame,
                         const FollowPose& follow, DrawnFrame* drawn) = 0;
    // The frame is in the output; `next` is the one to come, to be drawn
    // with `follow` (a drawer that draws ahead asks for it now).
    virtual void Finished(const FrameShape& shape, uint64_t next, const FollowPose& follow) = 0;

protected:
    ~FrameDrawer() = default;
};

class FrameSequence {
public:
    // Follows a face when `config` says [tracking] follow = face (see
    // CreateFollowTracker). kOk, or the tracker's failure code, logged.
    int32_t Follow(const AvatarCreateParam& param, const AvatarConfig& config);

    // One render call, drawn by `drawer`.
    int32_t Render(FrameDrawer& drawer, const uint8_t* input, uint8_t* output, int32_t format, int32_t shape0,
                   int32_t shape1, int32_t shape2);

    uint64_t frames() const { return frames_; }

private:
    // The tracker, and the pose tracked on the frames drawn so far (frame 0
    // draws with the default, weight 0).
    std::unique_ptr<FaceTracker> tracker_;
    bool show_landmarks_ = false;
    FollowPose follow_;
    uint64_t frames_ = 0;
};

}  // namespace qx3d

#endif
