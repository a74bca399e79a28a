// How the renderer looks at the avatar, in one place: the camera, the
// avatar's normalised size, its size and anchor in camera units, and the
// ranges config.ini allows for them. The frame planning draws with these
// rules and the framing of a user's avatar file (setup/) inverts them, so a
// change here moves both. Templates, so that the drawing computes them in
// float and the framing in double, each as it always has.
//
// Camera space: the camera looks down -z from (0, 0, CameraDistance()); at
// z = 0 the frame spans y in [-1, 1] and x in [-aspect, aspect].
#ifndef QX3D_CORE_CAMERA_RULES_H
#define QX3D_CORE_CAMERA_RULES_H

#include <algorithm>
#include <cmath>

namespace qx3d {

// The camera's vertical field of view, degrees.
constexpr double kFieldOfViewDegrees = 30.0;

// config.ini's [placement] ranges.
constexpr float kMinScale = 0.01f;
constexpr float kMaxScale = 10.0f;
constexpr float kMinAnchor = -1.0f;
constexpr float kMaxAnchor = 2.0f;

template <typename T>
T FieldOfViewY() {
    return static_cast<T>(kFieldOfViewDegrees) * static_cast<T>(3.14159265358979323846) / static_cast<T>(180);
}

// How far in front of the frame plane the camera stands: there the frame is
// 2 units high.
template <typename T>
T CameraDistance() {
    return static_cast<T>(1) / std::tan(FieldOfViewY<T>() * static_cast<T>(0.5));
}

// The factor that normalises a model's rest box: the larger of its height
// and width made 1, so that an upright figure is sized by its height and a
// wide model (a vehicle, a banner) still fits; its depth for a model seen
// edge-on.
template <typename T>
T NormalisingScale(T width, T height, T depth) {
    T fit = std::max(height, width);
    const T extent = std::max(fit, depth);
    if (!(fit > extent * static_cast<T>(1e-3))) fit = extent;
    return fit > static_cast<T>(0) ? static_cast<T>(1) / fit : static_cast<T>(1);
}

// Camera units per normalised unit for config.ini's scale: the frame is 2
// units high at z = 0.
template <typename T>
T AvatarSize(T scale) {
    return static_cast<T>(2) * scale;
}

// config.ini's anchor (fractions of the frame from its top-left corner) in
// camera units at z = 0, and back.
template <typename T>
T AnchorCameraX(T anchor_x, T aspect) {
    return (static_cast<T>(2) * anchor_x - static_cast<T>(1)) * aspect;
}
template <typename T>
T AnchorCameraY(T anchor_y) {
    return static_cast<T>(1) - static_cast<T>(2) * anchor_y;
}
template <typename T>
T AnchorFromCameraX(T x, T aspect) {
    return (x / aspect + static_cast<T>(1)) / static_cast<T>(2);
}
template <typename T>
T AnchorFromCameraY(T y) {
    return (static_cast<T>(1) - y) / static_cast<T>(2);
}

}  // namespace qx3d

#endif
