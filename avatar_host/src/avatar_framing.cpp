#include "avatar_framing.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

// The camera stands this far in front of the frame plane, in the renderer's
// units (the frame is 2 units high there): 1 / tan(15 degrees).
const double kCameraDistance = 1.0 / std::tan(15.0 * 3.14159265358979323846 / 180.0);

// The renderer's normalisation: the larger of height and width becomes 1,
// or the depth for a model seen edge-on.
double fit_extent(const ModelBox& box) {
    const double fit = std::max(box.size(1), box.size(0));
    const double extent = std::max(fit, box.size(2));
    return fit > extent * 1e-3 ? fit : extent;
}

struct HalfExtents {
    double x, y, z;  // per unit of scale, in frame units, as the viewer sees them
};

bool quarter_turn(double yaw) {
    return std::fmod(std::fabs(yaw), 180.0) == 90.0;
}

// The renderer sizes the box before turning it; a quarter turn then shows
// its depth as its width.
HalfExtents half_extents(const ModelBox& box, double yaw) {
    const double fit = fit_extent(box);
    if (!(fit > 0)) return {0, 0, 0};
    HalfExtents e{box.size(0) / fit, box.size(1) / fit, box.size(2) / fit};
    if (quarter_turn(yaw)) std::swap(e.x, e.z);
    return e;
}

// A standing figure is wider across the shoulders than from front to back.
// One whose box is much deeper than wide stands sideways: made in a tool
// whose forward axis is +x (the walking figure of the glTF samples is), so
// a quarter turn brings its front to the viewer.
bool stands_sideways(const ModelBox& box) {
    const double w = box.size(0), h = box.size(1), d = box.size(2);
    return h >= w && h >= d && w < 0.6 * d;
}

}  // namespace

AvatarFraming frame_avatar(const ModelFacts& model, double aspect) {
    AvatarFraming framing;
    // VRM 0.x models, which face -z, the renderer turns itself.
    framing.yaw = stands_sideways(model.box) ? -90 : 0;
    const HalfExtents e = half_extents(model.box, framing.yaw);
    const double d = kCameraDistance;
    // The front face of the box is the one that looks largest. Its height,
    // as a share of the frame height, is s*e.y*d / (d - s*e.z) at scale s.
    double scale = 10;
    if (e.y > 0) scale = kAvatarHeightShare * d / (e.y * d + kAvatarHeightShare * e.z);
    if (e.x > 0) {
        scale = std::min(scale, kAvatarMaxWidthShare * aspect * d /
                                    (e.x * d + kAvatarMaxWidthShare * aspect * e.z));
    }
    framing.scale = std::clamp(scale, 0.01, 10.0);
    // The anchor height that puts the bottom of the front face at kAvatarBottom.
    const double near_depth = d - framing.scale * e.z;
    const double centre_y = framing.scale * e.y - (2 * kAvatarBottom - 1) * near_depth / d;
    framing.anchor_y = std::clamp((1 - centre_y) / 2, -1.0, 2.0);
    return framing;
}

FrameShare projected_share(const ModelBox& box, const AvatarFraming& framing, double aspect) {
    const HalfExtents e = half_extents(box, framing.yaw);
    const double d = kCameraDistance;
    const double s = framing.scale;
    const double cx = (2 * framing.anchor_x - 1) * aspect, cy = 1 - 2 * framing.anchor_y;
    FrameShare share{1e30, 1e30, -1e30, -1e30};
    for (int corner = 0; corner < 8; ++corner) {
        const double x = cx + ((corner & 1) ? 1 : -1) * s * e.x;
        const double y = cy + ((corner & 2) ? 1 : -1) * s * e.y;
        const double z = ((corner & 4) ? 1 : -1) * s * e.z;
        const double k = d / (d - z);
        const double fx = (x * k / aspect + 1) / 2, fy = (1 - y * k) / 2;
        share.left = std::min(share.left, fx);
        share.right = std::max(share.right, fx);
        share.top = std::min(share.top, fy);
        share.bottom = std::max(share.bottom, fy);
    }
    return share;
}

std::string make_avatar_config(const std::string& source, const std::string& mesh_file,
                               const AvatarFraming& framing) {
    char placement[256];
    std::snprintf(placement, sizeof placement,
                  "[placement]\nanchor = %.4f %.4f\nscale = %.4f\n\n[orientation]\nyaw = %.0f\n",
                  framing.anchor_x, framing.anchor_y, framing.scale, framing.yaw);
    std::string comment = source;
    for (char& c : comment) {
        if (c == '\n' || c == '\r') c = ' ';
    }
    return "; Written by avatar_host --avatar for " + comment +
           ":\n; the whole model in view, about 70% of the frame height, low in the middle.\n"
           "[mesh]\nfile = " + mesh_file + "\n\n" + placement;
}
