// A primitive's edges, each with the triangles on its two sides, and per
// frame the edges on its silhouette as screen-space line segments: the
// input of the silhouette antialiasing pass.
//
// An edge is on the silhouette when one of its triangles faces the camera
// and the other does not, or when it has one triangle only (an open border)
// and that triangle faces the camera or the material shows both sides.
// Vertices are welded by position first: glTF files split vertices where
// normals or texture coordinates change, and unwelded, those seams would
// read as open borders.
#ifndef QX3D_BACKEND_SILHOUETTE_EDGES_H
#define QX3D_BACKEND_SILHOUETTE_EDGES_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "scene/model.h"

namespace qx3d {

// One vertex of a silhouette line as the pass draws it: its clip position,
// and the line's equation in window coordinates (pixels, the lower left
// corner at 0, 0): along its minor axis, minor = slope * major + offset,
// `x_major` 1 when x is the major axis (the line runs more across than up).
// Both vertices of a line carry the same equation.
struct SilhouetteVertex {
    float clip[4];
    float slope, offset, x_major, unused;
};

class SilhouetteEdges {
public:
    // Builds the edge list of `primitive`'s triangles (strips and fans taken
    // apart); points and lines have none.
    void Build(const MeshPrimitive& primitive);

    // At most this many line vertices from one AppendLines.
    size_t MaxLineVertices() const { return edges_.size() * 2; }
    bool empty() const { return edges_.empty(); }

    // Appends the silhouette's lines, from the primitive's vertices' clip
    // positions (x, y, z, w per vertex, in vertex order) in a viewport of
    // width x height pixels, to `out` (at most `capacity` vertices);
    // returns how many vertices it wrote. `mirrored`: the transform turns
    // the winding round (front faces are clockwise on screen). Allocates
    // nothing.
    size_t AppendLines(const float* clip, float width, float height, bool mirrored, bool double_sided,
                       SilhouetteVertex* out, size_t capacity) const;

private:
    struct Edge {
        uint32_t a, b;        // vertex indices (one of each welded group)
        int32_t left, right;  // triangle indices; right -1 on an open border
    };
    std::vector<uint32_t> triangles_;  // three vertex indices each
    std::vector<Edge> edges_;
    mutable std::vector<uint8_t> facing_;  // per triangle, per frame: kFront, kBack or kUnseen
};

}  // namespace qx3d

#endif
