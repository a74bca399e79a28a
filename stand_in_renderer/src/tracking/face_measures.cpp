#include "tracking/face_measures.h"

#include <algorithm>
#include <cmath>

namespace qx3d {
namespace {

// An open eye's aspect ratio and a closed one's, from faces of the model's
// training kind: open eyes measure 0.25 to 0.35, closed ones under 0.12.
constexpr float kEyeOpenRatio = 0.25f;
constexpr float kEyeClosedRatio = 0.12f;
// The inner lips' gap against the mouth's width: under 0.08 for a closed
// mouth (the model's mean face, lips at rest, measures 0.10), about 0.5 for
// a mouth opened wide for "aa".
constexpr float kMouthClosedRatio = 0.08f;
constexpr float kMouthWideRatio = 0.5f;
// The mouth's width against the eyes' outer corners: 0.64 in the model's
// mean face, 0.80 and over in a broad smile.
constexpr float kMouthRestWidth = 0.64f;
constexpr float kMouthSmileWidth = 0.80f;
// The corners raised above the lips' middle, against the mouth's width.
constexpr float kCornerLiftFull = 0.12f;

float Distance(const Point2f& a, const Point2f& b) { return std::hypot(a.x - b.x, a.y - b.y); }

Point2f Mean(const LandmarkSet& points, int first, int count) {
    Point2f m;
    for (int i = first; i < first + count; ++i) {
        m.x += points[i].x;
        m.y += points[i].y;
    }
    m.x /= static_cast<float>(count);
    m.y /= static_cast<float>(count);
    return m;
}

float Ramp(float value, float from, float to) {
    const float t = (value - from) / (to - from);
    return std::isfinite(t) ? std::clamp(t, 0.0f, 1.0f) : 0.0f;
}

}  // namespace

Point2f FaceCentre(const LandmarkSet& points) {
    const Point2f left = Mean(points, 36, 6), right = Mean(points, 42, 6), mouth = Mean(points, 48, 12);
    return {0.25f * (left.x + right.x) + 0.5f * mouth.x, 0.25f * (left.y + right.y) + 0.5f * mouth.y};
}

float FaceWidth(const LandmarkSet& points) { return Distance(points[0], points[16]); }

float EyeAspectRatio(const LandmarkSet& points, int first) {
    const Point2f* p = &points[first];
    const float width = Distance(p[0], p[3]);
    if (!(width > 0.0f)) return -1.0f;
    return (Distance(p[1], p[5]) + Distance(p[2], p[4])) / (2.0f * width);
}

float EyeClosing(float aspect_ratio) {
    return aspect_ratio < 0.0f ? 0.0f : Ramp(aspect_ratio, kEyeOpenRatio, kEyeClosedRatio);
}

float MouthOpening(const LandmarkSet& points) {
    const float width = Distance(points[48], points[54]);
    if (!(width > 0.0f)) return 0.0f;
    // The three inner pairs, upper lip 61-63 over lower lip 67-65.
    const float gap =
        (Distance(points[61], points[67]) + Distance(points[62], points[66]) + Distance(points[63], points[65])) / 3.0f;
    return Ramp(gap / width, kMouthClosedRatio, kMouthWideRatio);
}

float Smile(const LandmarkSet& points) {
    const float eyes = Distance(points[36], points[45]);
    const float width = Distance(points[48], points[54]);
    if (!(eyes > 0.0f) || !(width > 0.0f)) return 0.0f;
    const float broad = Ramp(width / eyes, kMouthRestWidth, kMouthSmileWidth);
    // The face's up direction: across the line of the eyes' outer corners.
    const float ex = (points[45].x - points[36].x) / eyes, ey = (points[45].y - points[36].y) / eyes;
    const float up_x = ey, up_y = -ex;
    const Point2f corners{0.5f * (points[48].x + points[54].x), 0.5f * (points[48].y + points[54].y)};
    const Point2f middle{0.5f * (points[51].x + points[57].x), 0.5f * (points[51].y + points[57].y)};
    const float lift = ((corners.x - middle.x) * up_x + (corners.y - middle.y) * up_y) / width;
    const float raised = Ramp(lift, 0.0f, kCornerLiftFull);
    return std::max(broad, raised);
}

}  // namespace qx3d
