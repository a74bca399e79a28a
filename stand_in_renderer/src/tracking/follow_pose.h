// What the face tracker hands the drawing for one frame: where the person's
// head is, how it is turned and what the face does, and how much of it the
// avatar follows. Plain data of fixed size: it travels to a render worker
// inside the render request.
//
// Directions are those of the frame as the viewer sees it (the camera is
// not mirrored): x to the right, y down for positions; the person's left
// eye is the one on the right of the frame.
#ifndef QX3D_TRACKING_FOLLOW_POSE_H
#define QX3D_TRACKING_FOLLOW_POSE_H

namespace qx3d {

struct FollowPose {
    // 0: the avatar stands where [placement] puts it, with its idle life;
    // 1: it is fully on the face; in between while easing on or off.
    float weight = 0.0f;

    // The face's centre (between the eyes and the mouth), as fractions of
    // the frame's width and height from the top-left corner, and its width
    // as a fraction of the frame's height.
    float face_x = 0.5f;
    float face_y = 0.5f;
    float face_size = 0.0f;

    // The head's turn in degrees, in camera space (+x right, +y up, +z
    // towards the viewer): yaw about +y (positive: the face turns towards
    // the frame's right), pitch about +x (positive: the face looks up), roll
    // about +z (positive: the head tilts counter-clockwise as seen).
    float yaw = 0.0f;
    float pitch = 0.0f;
    float roll = 0.0f;

    // 0..1: each eye's closing (0 open, 1 closed), the mouth's opening and
    // the smile.
    float blink_left = 0.0f;
    float blink_right = 0.0f;
    float mouth_open = 0.0f;
    float smile = 0.0f;
};

}  // namespace qx3d

#endif
