/*
 * Grows an axis-aligned box; the first point replaces the initial zeros, so the origin is not
 * counted in.
 */
#include "core/bounds.h"

#include <algorithm>

namespace qx3d {

void Bounds::Add(const Vec3& p) {
    if (!valid) {
        min = max = p;
        valid = true;
        return;
    }
    min = {std::min(min.x, p.x), std::min(min.y, p.y), std::min(min.z, p.z)};
    max = {std::max(max.x, p.x), std::max(max.y, p.y), std::max(max.z, p.z)};
}

void Bounds::Add(const Bounds& other, const Mat4& transform) {
    if (!other.valid) return;
    // Bits 0, 1 and 2 choose max over min for x, y and z: corner 5 is (max.x, min.y, max.z).
    for (int corner = 0; corner < 8; ++corner) {
        const Vec3 p{(corner & 1) ? other.max.x : other.min.x, (corner & 2) ? other.max.y : other.min.y,
                     (corner & 4) ? other.max.z : other.min.z};
        Add(TransformPoint(transform, p));
    }
}

}  // namespace qx3d
