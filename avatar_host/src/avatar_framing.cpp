#include "avatar_framing.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

// The camera stands this far in front of the frame plane, in the renderer's
// units (the frame is 2 units high there): 1 / tan(15 degrees).
const double kCameraDistance = 1.0 / std::tan(15.0 * 3.14159265358979323846 / 180.0);

// The clip box in the renderer's normalised model units: the rest box
// centred on the origin and the larger of its height and width made 1 (or
// its depth, for a model seen edge-on).
struct NormalBox {
    double min[3], max[3];
};

NormalBox normalised_clip_box(const ModelFacts& model) {
    const ModelBox& rest = model.box;
    double fit = std::max(rest.size(1), rest.size(0));
    const double extent = std::max(fit, rest.size(2));
    if (!(fit > extent * 1e-3)) fit = extent;
    const double unit = fit > 0 ? 1 / fit : 1;
    NormalBox box;
    for (int axis = 0; axis < 3; ++axis) {
        const double centre = (rest.min[axis] + rest.max[axis]) / 2;
        box.min[axis] = (model.clip_box.min[axis] - centre) * unit;
        box.max[axis] = (model.clip_box.max[axis] - centre) * unit;
    }
    return box;
}

// The box placed at the anchor (ax, ay) in camera units, `size` camera
// units per normalised unit, projected. A box reaching behind the camera
// covers everything.
FrameShare project(const NormalBox& box, double size, double ax, double ay, double aspect) {
    const double d = kCameraDistance;
    FrameShare share{1e30, 1e30, -1e30, -1e30};
    for (int corner = 0; corner < 8; ++corner) {
        const double x = ax + size * ((corner & 1) ? box.max[0] : box.min[0]);
        const double y = ay + size * ((corner & 2) ? box.max[1] : box.min[1]);
        const double z = size * ((corner & 4) ? box.max[2] : box.min[2]);
        if (!(d - z > 1e-6)) return FrameShare{-1e30, -1e30, 1e30, 1e30};
        const double k = d / (d - z);
        const double fx = (x * k / aspect + 1) / 2, fy = (1 - y * k) / 2;
        share.left = std::min(share.left, fx);
        share.right = std::max(share.right, fx);
        share.top = std::min(share.top, fy);
        share.bottom = std::max(share.bottom, fy);
    }
    return share;
}

// The anchor, in camera units, that centres the box across the frame and
// puts its lowest projected corner at kAvatarBottom. A corner's projected
// height rises with the anchor, so the anchor is the highest of the ones
// that put each corner there.
void place(const NormalBox& box, double size, double* ax, double* ay) {
    const double d = kCameraDistance;
    *ax = -size * (box.min[0] + box.max[0]) / 2;
    const double bottom = 1 - 2 * kAvatarBottom;  // in normalised device units
    *ay = -1e30;
    for (int corner = 0; corner < 8; ++corner) {
        const double y = size * ((corner & 2) ? box.max[1] : box.min[1]);
        const double z = size * ((corner & 4) ? box.max[2] : box.min[2]);
        *ay = std::max(*ay, bottom * (d - z) / d - y);
    }
}

bool fits(const NormalBox& box, double size, double aspect) {
    double ax, ay;
    place(box, size, &ax, &ay);
    const FrameShare share = project(box, size, ax, ay, aspect);
    return share.bottom - share.top <= kAvatarHeightShare &&
           share.right - share.left <= kAvatarMaxWidthShare;
}

}  // namespace

AvatarFraming frame_avatar(const ModelFacts& model, double aspect) {
    AvatarFraming framing;
    framing.front = model.front;
    const NormalBox box = normalised_clip_box(model);
    // The largest size that fits, between config.ini's bounds of the scale
    // (the renderer makes a normalised unit 2 * scale camera units): the
    // projection grows with the size, so halving the interval finds it.
    double low = 2 * 0.01, high = 2 * 10.0;
    if (fits(box, high, aspect)) {
        low = high;
    } else if (fits(box, low, aspect)) {
        for (int step = 0; step < 60; ++step) {
            const double middle = (low + high) / 2;
            (fits(box, middle, aspect) ? low : high) = middle;
        }
    }
    double ax, ay;
    place(box, low, &ax, &ay);
    framing.scale = low / 2;
    framing.anchor_x = std::clamp((ax / aspect + 1) / 2, -1.0, 2.0);
    framing.anchor_y = std::clamp((1 - ay) / 2, -1.0, 2.0);
    return framing;
}

FrameShare projected_share(const ModelFacts& model, const AvatarFraming& framing, double aspect) {
    return project(normalised_clip_box(model), 2 * framing.scale, (2 * framing.anchor_x - 1) * aspect,
                   1 - 2 * framing.anchor_y, aspect);
}

std::string make_avatar_config(const std::string& source, const std::string& mesh_file,
                               const AvatarFraming& framing, bool follow_face) {
    char placement[128];
    std::snprintf(placement, sizeof placement, "[placement]\nanchor = %.4f %.4f\nscale = %.4f\n",
                  framing.anchor_x, framing.anchor_y, framing.scale);
    std::string comment = source;
    for (char& c : comment) {
        if (c == '\n' || c == '\r') c = ' ';
    }
    return "; Written by avatar_host --avatar for " + comment +
           ":\n; every pose of its motion in view, about 70% of the frame height, low in the middle.\n"
           "[mesh]\nfile = " + mesh_file + "\n" +
           (framing.front.empty() ? std::string() : "front = " + framing.front + "\n") + "\n" + placement +
           (follow_face ? "\n[tracking]\nfollow = face\n" : "");
}
