// The head's turn from its 2D landmarks: a rigid 3D face (the landmark
// model's mean shape for x and y, a fixed depth for each landmark) fitted to
// the landmarks by least squares under a scaled orthographic camera, its
// rotation read as yaw, pitch and roll in FollowPose's conventions (turned
// in that order: the rotation is Ry(yaw) Rx(-pitch) Rz(roll), pitch
// positive when the face looks up).
#ifndef QX3D_TRACKING_HEAD_POSE_H
#define QX3D_TRACKING_HEAD_POSE_H

#include "tracking/face_measures.h"

namespace qx3d {

struct HeadAngles {
    float yaw = 0.0f;    // degrees; positive: the face turns towards the frame's right
    float pitch = 0.0f;  // degrees; positive: the face looks up
    float roll = 0.0f;   // degrees; positive: the head tilts counter-clockwise as seen
    // The face's own axes (right, up, forward) as seen in the frame, x right
    // and y down, each of unit length in 3D: for drawing them.
    Point2f axis_x{1.0f, 0.0f};
    Point2f axis_y{0.0f, -1.0f};
    Point2f axis_z{0.0f, 0.0f};
};

// A frontal face's depth at each landmark (towards the viewer, in widths of
// the mean shape's unit square), for the 3D face of the fit.
const float* FaceDepths();

// The angles of `points` against `mean_shape` (68 x y pairs, y down, the
// face seen from the front: its angles are all 0).
HeadAngles EstimateHeadAngles(const float* mean_shape, const LandmarkSet& points);

}  // namespace qx3d

#endif
