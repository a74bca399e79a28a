/*
 * Draws landmarks and head axes straight into an interleaved 8-bit frame. Both public functions
 * turn away unusable coordinates before rounding them, and all drawing ends in Plot, which clips
 * each pixel to the frame.
 */
#include "tracking/landmark_overlay.h"

#include <algorithm>
#include <cmath>

namespace qx3d {
namespace {

struct Colour {
    uint8_t r, g, b;
};

// The bounds are tested before the casts to size_t, where a negative coordinate would wrap to a
// huge offset. A fourth channel is set opaque.
void Plot(uint8_t* pixels, const FrameShape& shape, long x, long y, const Colour& colour) {
    if (x < 0 || y < 0 || x >= shape.width || y >= shape.height) return;
    uint8_t* p = pixels + (static_cast<size_t>(y) * static_cast<size_t>(shape.width) + static_cast<size_t>(x)) *
                              static_cast<size_t>(shape.channels);
    p[0] = colour.r;
    p[1] = colour.g;
    p[2] = colour.b;
    if (shape.channels == 4) p[3] = 255;
}

// A line of `thickness` pixels, one dot per pixel of its length; the part
// outside the frame is skipped, and a line far outside costs nothing.
void Line(uint8_t* pixels, const FrameShape& shape, Point2f a, Point2f b, int thickness, const Colour& colour) {
    const float length = std::hypot(b.x - a.x, b.y - a.y);
    if (!std::isfinite(length)) return;
    // The cap keeps the cast within int and bounds the loop. The added 1 keeps the division below
    // from being by 0 when both ends meet.
    const int steps = static_cast<int>(std::min(length, 4.0f * kMaxFrameSide)) + 1;
    for (int i = 0; i <= steps; ++i) {
        const float t = static_cast<float>(i) / static_cast<float>(steps);
        const long x = std::lround(a.x + (b.x - a.x) * t), y = std::lround(a.y + (b.y - a.y) * t);
        for (int dy = 0; dy < thickness; ++dy)
            for (int dx = 0; dx < thickness; ++dx)
                Plot(pixels, shape, x + dx - thickness / 2, y + dy - thickness / 2, colour);
    }
}

}  // namespace

void DrawLandmarks(uint8_t* pixels, const FrameShape& shape, const LandmarkSet& points) {
    const Colour yellow{255, 230, 0};
    for (const auto& p : points) {
        // lround has no defined result for NaN or values beyond long, so such points are skipped
        // first.
        if (!std::isfinite(p.x) || !std::isfinite(p.y) || std::fabs(p.x) > 4.0f * kMaxFrameSide ||
            std::fabs(p.y) > 4.0f * kMaxFrameSide)
            continue;
        const long x = std::lround(p.x), y = std::lround(p.y);
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) Plot(pixels, shape, x + dx, y + dy, yellow);
    }
}

void DrawHeadAxes(uint8_t* pixels, const FrameShape& shape, const Point2f& origin, const HeadAngles& angles,
                  float length) {
    if (!std::isfinite(origin.x) || !std::isfinite(origin.y) || std::fabs(origin.x) > 4.0f * kMaxFrameSide ||
        std::fabs(origin.y) > 4.0f * kMaxFrameSide || !(length > 0.0f))
        return;
    // An infinite length passes the test above; uncapped, it would turn an axis component of 0
    // into NaN.
    length = std::min(length, static_cast<float>(kMaxFrameSide));
    const Point2f* axes[3] = {&angles.axis_x, &angles.axis_y, &angles.axis_z};
    const Colour colours[3] = {{230, 30, 30}, {30, 200, 30}, {40, 80, 255}};
    for (int i = 0; i < 3; ++i) {
        // The axes are already projected, so they shorten as they turn towards the viewer: a
        // component of 0.5 with length 80 reaches 40 pixels. A forward axis of (0, 0) leaves just
        // a dot at the origin, on top because it is drawn last.
        const Point2f end{origin.x + axes[i]->x * length, origin.y + axes[i]->y * length};
        Line(pixels, shape, origin, end, 2, colours[i]);
    }
}

}  // namespace qx3d
