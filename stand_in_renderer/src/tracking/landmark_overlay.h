// Draws what the tracker found into the frame, for a user checking the
// tracking (show = landmarks): the landmarks as small dots and the head's
// axes as short lines from the nose tip (red right, green up, blue
// forward). RGB or RGBA, clipped to the frame.
#ifndef QX3D_TRACKING_LANDMARK_OVERLAY_H
#define QX3D_TRACKING_LANDMARK_OVERLAY_H

#include <cstdint>

#include "core/frame.h"
#include "tracking/face_measures.h"
#include "tracking/head_pose.h"

namespace qx3d {

void DrawLandmarks(uint8_t* pixels, const FrameShape& shape, const LandmarkSet& points);

void DrawHeadAxes(uint8_t* pixels, const FrameShape& shape, const Point2f& origin, const HeadAngles& angles,
                  float length);

}  // namespace qx3d

#endif
