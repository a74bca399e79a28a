// Where a user's avatar stands in the frame: the renderer's placement rules
// (core/camera_rules.h) inverted for the anchor and the scale that frame
// every pose it plays.
#include <algorithm>
#include <cmath>

#include "core/camera_rules.h"
#include "qx3d/avatar_setup.h"

namespace qx3d {
namespace {

// The clip box in the renderer's normalised model units: the rest box
// centred on the origin and the larger of its height and width made 1 (or
// its depth, for a model seen edge-on).
struct NormalBox {
    double min[3], max[3];
};

NormalBox NormalisedClipBox(const AvatarFacts& model) {
    const AvatarBox& rest = model.box;
    const double unit = NormalisingScale(rest.Size(0), rest.Size(1), rest.Size(2));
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
FrameShare Project(const NormalBox& box, double size, double ax, double ay, double aspect) {
    const double d = CameraDistance<double>();
    FrameShare share{1e30, 1e30, -1e30, -1e30};
    for (int corner = 0; corner < 8; ++corner) {
        const double x = ax + size * ((corner & 1) ? box.max[0] : box.min[0]);
        const double y = ay + size * ((corner & 2) ? box.max[1] : box.min[1]);
        const double z = size * ((corner & 4) ? box.max[2] : box.min[2]);
        if (!(d - z > 1e-6)) return FrameShare{-1e30, -1e30, 1e30, 1e30};
        const double k = d / (d - z);
        const double fx = AnchorFromCameraX(x * k, aspect), fy = AnchorFromCameraY(y * k);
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
void Place(const NormalBox& box, double size, double* ax, double* ay) {
    const double d = CameraDistance<double>();
    *ax = -size * (box.min[0] + box.max[0]) / 2;
    const double bottom = AnchorCameraY(kAvatarBottom);  // in normalised device units
    *ay = -1e30;
    for (int corner = 0; corner < 8; ++corner) {
        const double y = size * ((corner & 2) ? box.max[1] : box.min[1]);
        const double z = size * ((corner & 4) ? box.max[2] : box.min[2]);
        *ay = std::max(*ay, bottom * (d - z) / d - y);
    }
}

bool Fits(const NormalBox& box, double size, double aspect) {
    double ax, ay;
    Place(box, size, &ax, &ay);
    const FrameShare share = Project(box, size, ax, ay, aspect);
    return share.bottom - share.top <= kAvatarHeightShare && share.right - share.left <= kAvatarMaxWidthShare;
}

}  // namespace

AvatarFraming FrameAvatar(const AvatarFacts& facts, double aspect) {
    AvatarFraming framing;
    framing.front = facts.front;
    const NormalBox box = NormalisedClipBox(facts);
    // The largest size that fits, between config.ini's bounds of the scale:
    // the projection grows with the size, so halving the interval finds it.
    double low = AvatarSize<double>(kMinScale), high = AvatarSize<double>(kMaxScale);
    if (Fits(box, high, aspect)) {
        low = high;
    } else if (Fits(box, low, aspect)) {
        for (int step = 0; step < 60; ++step) {
            const double middle = (low + high) / 2;
            (Fits(box, middle, aspect) ? low : high) = middle;
        }
    }
    double ax, ay;
    Place(box, low, &ax, &ay);
    framing.scale = low / AvatarSize(1.0);
    framing.anchor_x = std::clamp(AnchorFromCameraX(ax, aspect), double{kMinAnchor}, double{kMaxAnchor});
    framing.anchor_y = std::clamp(AnchorFromCameraY(ay), double{kMinAnchor}, double{kMaxAnchor});
    return framing;
}

FrameShare ProjectedShare(const AvatarFacts& facts, const AvatarFraming& framing, double aspect) {
    return Project(NormalisedClipBox(facts), AvatarSize(framing.scale), AnchorCameraX(framing.anchor_x, aspect),
                   AnchorCameraY(framing.anchor_y), aspect);
}

}  // namespace qx3d
