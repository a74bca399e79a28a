/*
 * Evaluates one keyframed curve at one time. SampleAt finds the pair of keys around the time,
 * turns the time into a fraction s of their interval, and then copies a key, blends two keys or
 * evaluates a Hermite cubic. Blended rotations end in NormaliseQuaternion, so they come out with
 * unit length. It needs at least one key and strictly increasing times, which the glTF loader
 * checks before it stores a sampler.
 */
#include "scene/animation_sampler.h"

#include <algorithm>
#include <cmath>

namespace qx3d {
namespace {

void NormaliseQuaternion(float* q) {
    const float length = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
    if (length > 0.0f) {
        for (int i = 0; i < 4; ++i) q[i] /= length;
    } else {
        q[0] = q[1] = q[2] = 0.0f;
        q[3] = 1.0f;
    }
}

// Spherical interpolation of unit quaternions along the shorter arc.
void Slerp(const float* a, const float* b, float s, float* out) {
    float dot = a[0] * b[0] + a[1] * b[1] + a[2] * b[2] + a[3] * b[3];
    const float sign = dot < 0.0f ? -1.0f : 1.0f;  // q and -q are the same rotation
    dot *= sign;
    float wa = 1.0f - s, wb = s;
    // Near-parallel quaternions have a sine close to 0, so the division would lose its precision;
    // they keep the linear weights, and normalising repairs the length.
    if (dot < 0.9995f) {
        const float angle = std::acos(std::min(dot, 1.0f));
        const float sin_angle = std::sin(angle);
        wa = std::sin((1.0f - s) * angle) / sin_angle;
        wb = std::sin(s * angle) / sin_angle;
    }
    for (int i = 0; i < 4; ++i) out[i] = wa * a[i] + wb * sign * b[i];
    NormaliseQuaternion(out);
}

}  // namespace

void SampleAt(const AnimationSampler& sampler, bool rotation, float time, float* out) {
    const size_t n = static_cast<size_t>(sampler.components);
    const bool cubic = sampler.interpolation == Interpolation::kCubicSpline;
    // Where key k's value starts: after its in-tangent for CUBICSPLINE.
    const auto value = [&](size_t k) { return &sampler.values[cubic ? (3 * k + 1) * n : k * n]; };
    const std::vector<float>& times = sampler.times;
    const size_t last = times.size() - 1;
    size_t k = 0;
    float s = 0.0f;
    if (time >= times[last]) {
        k = last;
    } else if (time > times[0]) {
        // With times 0, 1, 3 and time 2, upper_bound lands on index 2, so k = 1 and s = (2 - 1) /
        // (3 - 1) = 0.5.
        k = static_cast<size_t>(std::upper_bound(times.begin(), times.end(), time) - times.begin()) - 1;
        s = (time - times[k]) / (times[k + 1] - times[k]);
    }
    // s is also 0 before the first and after the last key, so key k + 1 is not read there.
    if (s == 0.0f || sampler.interpolation == Interpolation::kStep) {
        std::copy(value(k), value(k) + n, out);
        return;
    }
    const float* a = value(k);
    const float* b = value(k + 1);
    if (!cubic) {
        if (rotation) {
            Slerp(a, b, s, out);
        } else {
            for (size_t i = 0; i < n; ++i) out[i] = a[i] + s * (b[i] - a[i]);
        }
        return;
    }
    const float interval = times[k + 1] - times[k];
    const float* out_tangent = a + n;  // key k's out-tangent follows its value
    const float* in_tangent = b - n;   // key k+1's in-tangent precedes its value
    const float s2 = s * s, s3 = s2 * s;
    const float h00 = 2 * s3 - 3 * s2 + 1, h10 = s3 - 2 * s2 + s, h01 = -2 * s3 + 3 * s2, h11 = s3 - s2;
    for (size_t i = 0; i < n; ++i) {
        out[i] = h00 * a[i] + h10 * interval * out_tangent[i] + h01 * b[i] + h11 * interval * in_tangent[i];
    }
    if (rotation) NormaliseQuaternion(out);
}

}  // namespace qx3d
