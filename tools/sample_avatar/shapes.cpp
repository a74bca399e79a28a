/*
 * Builds triangle meshes for four closed shapes and merges meshes into larger ones. The curved
 * surfaces are sampled as rows of vertices, which AddGrid then joins by position alone, so the
 * order in which a builder emits vertices decides which way its triangles face. Positions and
 * normals grow in step through AddVertex, and the vertex count so far gives the base for new
 * indices. Indices are 16-bit, so a mesh, merged ones included, must stay within 65536 vertices.
 */
#include "shapes.h"

#include <cmath>

namespace sample_avatar {
namespace {

constexpr float kPi = 3.14159265358979323846f;

// Scales the normal to unit length, so callers may pass one of any length except zero, which would
// divide by zero.
void AddVertex(MeshData* m, float x, float y, float z, float nx, float ny, float nz) {
    m->positions.insert(m->positions.end(), {x, y, z});
    const float len = std::sqrt(nx * nx + ny * ny + nz * nz);
    m->normals.insert(m->normals.end(), {nx / len, ny / len, nz / len});
}

uint16_t VertexCount(const MeshData& m) { return static_cast<uint16_t>(m.positions.size() / 3); }

// Indices of a (columns+1) x (rows+1) vertex grid starting at `base`.
void AddGrid(MeshData* m, uint16_t base, int columns, int rows) {
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < columns; ++c) {
            // A row holds columns + 1 vertices. With base 0 and 4 columns, the first cell yields
            // triangles (0, 5, 6) and (0, 6, 1).
            const auto at = [&](int rr, int cc) { return static_cast<uint16_t>(base + rr * (columns + 1) + cc); };
            m->indices.insert(m->indices.end(), {at(r, c), at(r + 1, c), at(r + 1, c + 1)});
            m->indices.insert(m->indices.end(), {at(r, c), at(r + 1, c + 1), at(r, c + 1)});
        }
    }
}

}  // namespace

void MeshData::Append(const MeshData& other, float dx, float dy, float dz) {
    // Must be read before the positions grow, since it is the offset that makes the other mesh's
    // indices point at its copied vertices.
    const uint16_t base = VertexCount(*this);
    for (size_t i = 0; i < other.positions.size(); i += 3) {
        positions.insert(positions.end(),
                         {other.positions[i] + dx, other.positions[i + 1] + dy, other.positions[i + 2] + dz});
    }
    // A pure translation leaves directions unchanged, so normals are copied as they are.
    normals.insert(normals.end(), other.normals.begin(), other.normals.end());
    for (uint16_t index : other.indices) indices.push_back(static_cast<uint16_t>(base + index));
}

MeshData Ellipsoid(float rx, float ry, float rz, int segments, int rings) {
    MeshData m;
    // Rows run from the north pole (ring 0) down; columns go round -z -> +x
    // so that the grid's triangles face outwards.
    for (int r = 0; r <= rings; ++r) {
        const float theta = kPi * static_cast<float>(r) / static_cast<float>(rings);
        // Runs to segments inclusive: the last column repeats the first at a full turn, because
        // AddGrid does not wrap round. Column 0 lies towards +z.
        for (int s = 0; s <= segments; ++s) {
            const float phi = 2.0f * kPi * static_cast<float>(s) / static_cast<float>(segments);
            const float x = std::sin(theta) * std::sin(phi), y = std::cos(theta), z = std::sin(theta) * std::cos(phi);
            // Dividing by the radii gives the direction perpendicular to the stretched surface, so
            // no radius may be zero. With radii (2, 1, 1), the unit-sphere point (0.6, 0.8, 0) has
            // normal direction (0.3, 0.8, 0).
            AddVertex(&m, rx * x, ry * y, rz * z, x / rx, y / ry, z / rz);
        }
    }
    AddGrid(&m, 0, segments, rings);
    return m;
}

MeshData Cylinder(float radius, float height, int segments) {
    MeshData m;
    for (int row = 0; row <= 1; ++row) {
        // The top row comes first, as in Ellipsoid, so that the side triangles face outwards.
        const float y = row == 0 ? height : 0.0f;
        for (int s = 0; s <= segments; ++s) {
            const float phi = 2.0f * kPi * static_cast<float>(s) / static_cast<float>(segments);
            AddVertex(&m, radius * std::sin(phi), y, radius * std::cos(phi), std::sin(phi), 0.0f, std::cos(phi));
        }
    }
    AddGrid(&m, 0, segments, 1);
    // Caps: a centre vertex and a ring with the cap's normal.
    for (int cap = 0; cap < 2; ++cap) {
        const float y = cap == 0 ? height : 0.0f, ny = cap == 0 ? 1.0f : -1.0f;
        // Caps get their own vertices because the rim needs a sideways normal for the wall and a
        // vertical one here. With 8 segments the wall uses 0 to 17, and the centres are 18 and 28.
        const uint16_t centre = VertexCount(m);
        AddVertex(&m, 0.0f, y, 0.0f, 0.0f, ny, 0.0f);
        for (int s = 0; s <= segments; ++s) {
            const float phi = 2.0f * kPi * static_cast<float>(s) / static_cast<float>(segments);
            AddVertex(&m, radius * std::sin(phi), y, radius * std::cos(phi), 0.0f, ny, 0.0f);
        }
        for (int s = 0; s < segments; ++s) {
            const uint16_t a = static_cast<uint16_t>(centre + 1 + s), b = static_cast<uint16_t>(centre + 2 + s);
            if (cap == 0) {
                m.indices.insert(m.indices.end(), {centre, a, b});
            } else {
                // Seen from below the ring runs the other way, so b and a swap to keep the bottom
                // facing outwards.
                m.indices.insert(m.indices.end(), {centre, b, a});
            }
        }
    }
    return m;
}

MeshData Torus(float major_radius, float tube_radius, int segments, int sides) {
    MeshData m;
    for (int s = 0; s <= segments; ++s) {
        const float u = 2.0f * kPi * static_cast<float>(s) / static_cast<float>(segments);
        for (int t = 0; t <= sides; ++t) {
            const float v = 2.0f * kPi * static_cast<float>(t) / static_cast<float>(sides);
            const float nx = std::cos(v) * std::cos(u), ny = std::cos(v) * std::sin(u), nz = std::sin(v);
            AddVertex(&m, major_radius * std::cos(u) + tube_radius * nx, major_radius * std::sin(u) + tube_radius * ny,
                      tube_radius * nz, nx, ny, nz);
        }
    }
    // Rows follow the major circle and columns the tube; exchanging these roles would turn the
    // triangles inwards.
    AddGrid(&m, 0, sides, segments);
    return m;
}

// Each lower bound should not exceed its upper one: swapping a single pair mirrors the box and
// reverses its winding, while the normals stay put.
MeshData Box(float x0, float y0, float z0, float x1, float y1, float z1) {
    MeshData m;
    // Each face: normal, then four corners counter-clockwise seen from outside.
    const float faces[6][3] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
    for (const auto& n : faces) {
        // Two axes spanning the face, chosen so that u x v = n.
        float u[3], v[3];
        if (n[0] != 0) {
            u[0] = 0;
            u[1] = 0;
            u[2] = -n[0];
            v[0] = 0;
            v[1] = 1;
            v[2] = 0;
        } else if (n[1] != 0) {
            u[0] = 1;
            u[1] = 0;
            u[2] = 0;
            v[0] = 0;
            v[1] = 0;
            v[2] = -n[1];
        } else {
            u[0] = n[2];
            u[1] = 0;
            u[2] = 0;
            v[0] = 0;
            v[1] = 1;
            v[2] = 0;
        }
        // Every face adds four vertices of its own, 24 in total, so that normals are not shared
        // across edges.
        const uint16_t base = VertexCount(m);
        const float corners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
        for (const auto& c : corners) {
            float p[3];
            for (int k = 0; k < 3; ++k) {
                const float unit = n[k] + c[0] * u[k] + c[1] * v[k];  // in [-1, 1]
                const float lo = k == 0 ? x0 : k == 1 ? y0 : z0, hi = k == 0 ? x1 : k == 1 ? y1 : z1;
                // Maps -1 to the lower bound and 1 to the upper. On the +x face, corner (-1, -1)
                // has units (1, -1, 1) and lands on (x1, y0, z1).
                p[k] = lo + (unit + 1.0f) * 0.5f * (hi - lo);
            }
            AddVertex(&m, p[0], p[1], p[2], n[0], n[1], n[2]);
        }
        m.indices.insert(m.indices.end(), {base, static_cast<uint16_t>(base + 1), static_cast<uint16_t>(base + 2), base,
                                           static_cast<uint16_t>(base + 2), static_cast<uint16_t>(base + 3)});
    }
    return m;
}

}  // namespace sample_avatar
