// An axis-aligned box, grown point by point or by transformed boxes.
#ifndef QX3D_CORE_BOUNDS_H
#define QX3D_CORE_BOUNDS_H

#include "core/math3d.h"

namespace qx3d {

struct Bounds {
    Vec3 min{0, 0, 0};
    Vec3 max{0, 0, 0};
    bool valid = false;
    void Add(const Vec3& p);
    void Add(const Bounds& other, const Mat4& transform);  // the 8 corners, transformed
    Vec3 Center() const { return {(min.x + max.x) / 2, (min.y + max.y) / 2, (min.z + max.z) / 2}; }
};

}  // namespace qx3d

#endif
