// What the 68 landmarks say about a face, as pure functions: where it is
// and how large, each eye's closing, the mouth's opening and the
// smile. Landmarks in frame pixels, x right and y down, numbered as the
// 68-point model numbers them (0-16 the jaw, 17-26 the brows, 27-35 the
// nose, 36-41 the eye on the frame's left, 42-47 the eye on the frame's
// right, 48-67 the lips).
#ifndef QX3D_TRACKING_FACE_MEASURES_H
#define QX3D_TRACKING_FACE_MEASURES_H

#include <array>

namespace qx3d {

struct Point2f {
    float x = 0.0f;
    float y = 0.0f;
};

using LandmarkSet = std::array<Point2f, 68>;

// The centre between the eyes and the mouth: the midpoint of the eyes'
// centre and the mouth's centre.
Point2f FaceCentre(const LandmarkSet& points);

// The face's width in pixels: from the jaw's first to its last point.
float FaceWidth(const LandmarkSet& points);

// An eye's height against its width: (|p1-p5| + |p2-p4|) / (2 |p0-p3|) for
// the six points of the eye from its outer or inner corner around; -1 for
// an eye without width.
float EyeAspectRatio(const LandmarkSet& points, int first);

// 0 open .. 1 closed from the aspect ratio (0 for -1).
float EyeClosing(float aspect_ratio);

// 0 closed .. 1 wide open: the gap between the inner lips against the
// mouth's width.
float MouthOpening(const LandmarkSet& points);

// 0 none .. 1 broad: the more of the mouth's width against the distance of
// the eyes' outer corners, and its corners raised above the lips' middle.
float Smile(const LandmarkSet& points);

}  // namespace qx3d

#endif
