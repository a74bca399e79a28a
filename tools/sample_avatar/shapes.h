// Simple closed shapes as indexed triangle meshes with smooth normals.
#ifndef SAMPLE_AVATAR_SHAPES_H
#define SAMPLE_AVATAR_SHAPES_H

#include <cstdint>
#include <vector>

namespace sample_avatar {

struct MeshData {
    std::vector<float> positions;   // x y z per vertex
    std::vector<float> normals;     // x y z per vertex
    std::vector<uint16_t> indices;  // counter-clockwise triangles seen from outside

    // Appends another mesh, moved by (dx, dy, dz).
    void Append(const MeshData& other, float dx = 0, float dy = 0, float dz = 0);
};

// An ellipsoid centred on the origin with radii (rx, ry, rz).
MeshData Ellipsoid(float rx, float ry, float rz, int segments, int rings);

// A closed cylinder along y from y = 0 to y = height.
MeshData Cylinder(float radius, float height, int segments);

// A ring in the x-y plane (facing +z): major radius R, tube radius r.
MeshData Torus(float major_radius, float tube_radius, int segments, int sides);

// A box from (x0, y0, z0) to (x1, y1, z1) with flat faces.
MeshData Box(float x0, float y0, float z0, float x1, float y1, float z1);

}  // namespace sample_avatar

#endif
