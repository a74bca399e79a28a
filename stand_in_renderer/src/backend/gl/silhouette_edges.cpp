/*
 * Build reduces a primitive to welded triangles and a list of undirected edges, once per mesh;
 * AppendLines then reads those lists with each frame's clip positions. It first classes every
 * triangle as front, back or unseen from its projected area, then walks the edges and writes two
 * vertices for each one on the silhouette. Build has to come first, since it also sizes facing_.
 * AppendLines is const but overwrites facing_, so two threads must not run it on one object at
 * once.
 */
#include "silhouette_edges.h"

#include <cmath>
#include <cstring>
#include <unordered_map>

namespace qx3d {
namespace {

// kUnseen: a vertex at or behind the eye, or no area on screen.
constexpr uint8_t kBack = 0, kFront = 1, kUnseen = 2;

// Vertices closer than this share of the primitive's size weld: files
// written by modelling tools round a seam's two copies of a vertex
// independently (a sphere's first and last column, for one).
constexpr float kWeldShare = 1e-5f;

// A position on a grid of the weld's cell size.
struct PositionKey {
    int64_t cell[3];
    bool operator==(const PositionKey& o) const {
        return cell[0] == o.cell[0] && cell[1] == o.cell[1] && cell[2] == o.cell[2];
    }
};
struct PositionHash {
    // The casts to unsigned let negative cells multiply with wraparound instead of signed
    // overflow. Cells that collide are still told apart by operator==.
    size_t operator()(const PositionKey& k) const {
        const uint64_t x = static_cast<uint64_t>(k.cell[0]), y = static_cast<uint64_t>(k.cell[1]),
                       z = static_cast<uint64_t>(k.cell[2]);
        return static_cast<size_t>(x * 73856093u ^ y * 19349663u ^ z * 83492791u);
    }
};

// Positions weld when all three rounded coordinates agree. With an extent of 2 the cell is
// 0.00002, so 1.0 and 1.000004 scale to about 50000 and 50000.2 and share cell 50000.
PositionKey KeyOf(const MeshVertex& v, float inverse_cell) {
    PositionKey k;
    for (int i = 0; i < 3; ++i) {
        const double scaled = static_cast<double>(v.position[i]) * inverse_cell;
        // The bound keeps llround within int64_t; infinities fail it too and land in cell 0.
        k.cell[i] = std::fabs(scaled) < 4e18 ? std::llround(scaled) : 0;  // not a number: one cell
    }
    return k;
}

}  // namespace

void SilhouetteEdges::Build(const MeshPrimitive& primitive) {
    triangles_.clear();
    edges_.clear();
    const size_t count = primitive.indices.empty() ? primitive.vertices.size() : primitive.indices.size();
    const auto vertex_at = [&](size_t i) {
        return primitive.indices.empty() ? static_cast<uint32_t>(i) : primitive.indices[i];
    };
    // The triangles as lists, each wound as the primitive draws it.
    std::vector<uint32_t> listed;
    if (primitive.mode == kModeTriangles) {
        // Written as i + 2 < count because count - 2 would wrap for fewer than two vertices. One
        // or two left over at the end form no triangle.
        for (size_t i = 0; i + 2 < count; i += 3) {
            listed.insert(listed.end(), {vertex_at(i), vertex_at(i + 1), vertex_at(i + 2)});
        }
    } else if (primitive.mode == kModeTriangleStrip) {
        for (size_t i = 0; i + 2 < count; ++i) {
            if (i % 2 == 0) {
                listed.insert(listed.end(), {vertex_at(i), vertex_at(i + 1), vertex_at(i + 2)});
            } else {
                // Every second strip triangle runs the other way, so its first two vertices are
                // swapped: the strip 0 1 2 3 gives (0, 1, 2) and (2, 1, 3).
                listed.insert(listed.end(), {vertex_at(i + 1), vertex_at(i), vertex_at(i + 2)});
            }
        }
    } else if (primitive.mode == kModeTriangleFan) {
        for (size_t i = 1; i + 1 < count; ++i)
            listed.insert(listed.end(), {vertex_at(0), vertex_at(i), vertex_at(i + 1)});
    }
    // Each vertex's welded group, named by its first vertex.
    std::vector<uint32_t> welded(primitive.vertices.size());
    float extent = 0.0f;
    for (const MeshVertex& v : primitive.vertices) {
        for (int i = 0; i < 3; ++i) {
            const float size = std::fabs(v.position[i]);
            // The extent is the largest finite coordinate by magnitude, measured from the origin.
            // An infinite one would make the inverse cell zero and weld everything together.
            if (size > extent && std::isfinite(size)) extent = size;
        }
    }
    const float inverse_cell = extent > 0.0f ? 1.0f / (extent * kWeldShare) : 1.0f;
    std::unordered_map<PositionKey, uint32_t, PositionHash> first_at;
    first_at.reserve(primitive.vertices.size());
    for (size_t v = 0; v < primitive.vertices.size(); ++v) {
        // emplace leaves an existing entry alone, so later vertices of a cell get the index of the
        // first.
        welded[v] =
            first_at.emplace(KeyOf(primitive.vertices[v], inverse_cell), static_cast<uint32_t>(v)).first->second;
    }
    std::unordered_map<uint64_t, size_t> edge_at;
    edge_at.reserve(listed.size());
    for (size_t t = 0; t + 2 < listed.size(); t += 3) {
        uint32_t w[3];
        bool valid = true;
        for (int k = 0; k < 3; ++k) {
            // Checked before the lookup in welded, which an index past the vertices would overrun.
            if (listed[t + k] >= primitive.vertices.size()) valid = false;
        }
        if (!valid) continue;
        for (int k = 0; k < 3; ++k) w[k] = welded[listed[t + k]];
        // A triangle that welding collapsed would add an edge from a vertex to itself.
        if (w[0] == w[1] || w[1] == w[2] || w[0] == w[2]) continue;
        // Counted from the triangles kept, not from t, because skipped ones leave no gap in
        // triangles_ or facing_.
        const int32_t triangle = static_cast<int32_t>(triangles_.size() / 3);
        triangles_.insert(triangles_.end(), {w[0], w[1], w[2]});
        for (int k = 0; k < 3; ++k) {
            const uint32_t a = w[k], b = w[(k + 1) % 3];
            // The smaller index goes first so that both directions of an edge meet in one entry:
            // (0, 1, 2) walks 1 to 2 and (2, 1, 3) walks 2 to 1, yet both give the key of 1 and 2.
            const uint64_t key = a < b ? (static_cast<uint64_t>(a) << 32 | b) : (static_cast<uint64_t>(b) << 32 | a);
            const auto found = edge_at.emplace(key, edges_.size());
            if (found.second) {
                edges_.push_back(Edge{a, b, triangle, -1});
            } else {
                // A third triangle on an edge (non-manifold) is left out of it.
                Edge& e = edges_[found.first->second];
                if (e.right < 0) e.right = triangle;
            }
        }
    }
    facing_.assign(triangles_.size() / 3, kUnseen);
}

size_t SilhouetteEdges::AppendLines(const float* clip, float width, float height, bool mirrored, bool double_sided,
                                    SilhouetteVertex* out, size_t capacity) const {
    constexpr float kNearestW = 1e-5f;
    const size_t triangle_count = facing_.size();
    for (size_t t = 0; t < triangle_count; ++t) {
        const float* p[3];
        bool seen = true;
        for (int k = 0; k < 3; ++k) {
            p[k] = clip + static_cast<size_t>(triangles_[t * 3 + k]) * 4;
            // Negated so that a w that is not a number counts as unseen too.
            if (!(p[k][3] > kNearestW)) seen = false;
        }
        if (!seen) {
            facing_[t] = kUnseen;
            continue;
        }
        const float x0 = p[0][0] / p[0][3], y0 = p[0][1] / p[0][3];
        const float x1 = p[1][0] / p[1][3], y1 = p[1][1] / p[1][3];
        const float x2 = p[2][0] / p[2][3], y2 = p[2][1] / p[2][3];
        // Twice the signed area, positive when counter-clockwise with y up: (0, 0), (1, 0), (0, 1)
        // gives 1, a front face, or a back face when mirrored.
        const float area = (x1 - x0) * (y2 - y0) - (x2 - x0) * (y1 - y0);
        // A triangle seen edge-on (or of no area at all, as some files carry
        // to widen their bounds) borders no silhouette.
        facing_[t] = area == 0.0f ? kUnseen : (area > 0.0f) != mirrored ? kFront : kBack;
    }
    size_t written = 0;
    for (const Edge& e : edges_) {
        const uint8_t left = facing_[static_cast<size_t>(e.left)];
        // The left triangle holds both ends of the edge, so past this test the w values divided by
        // below exceed kNearestW.
        if (left == kUnseen) continue;
        bool silhouette;
        if (e.right < 0) {
            silhouette = left == kFront || double_sided;
        } else {
            const uint8_t right = facing_[static_cast<size_t>(e.right)];
            silhouette = right != kUnseen && right != left;
        }
        if (!silhouette) continue;
        // Lines go out in whole pairs: a capacity of 5 takes at most 4 vertices.
        if (written + 2 > capacity) break;
        const float* a = clip + static_cast<size_t>(e.a) * 4;
        const float* b = clip + static_cast<size_t>(e.b) * 4;
        const float ax = (a[0] / a[3] * 0.5f + 0.5f) * width, ay = (a[1] / a[3] * 0.5f + 0.5f) * height;
        const float bx = (b[0] / b[3] * 0.5f + 0.5f) * width, by = (b[1] / b[3] * 0.5f + 0.5f) * height;
        const float dx = bx - ax, dy = by - ay;
        // Dividing by the longer run keeps the slope between -1 and 1, and also makes the test
        // below cover both axes.
        const bool x_major = std::fabs(dx) >= std::fabs(dy);
        const float run = x_major ? dx : dy;
        if (std::fabs(run) < 1e-4f) continue;  // a point on screen: nothing to smooth
        const float slope = (x_major ? dy : dx) / run;
        // From (10, 20) to (30, 30) x is major, the slope is 0.5 and the offset 20 - 0.5 * 10 =
        // 15.
        const float offset = x_major ? ay - slope * ax : ax - slope * ay;
        for (const float* end : {a, b}) {
            SilhouetteVertex& v = out[written++];
            std::memcpy(v.clip, end, sizeof(v.clip));
            v.slope = slope;
            v.offset = offset;
            v.x_major = x_major ? 1.0f : 0.0f;
            v.unused = 0.0f;
        }
    }
    return written;
}

}  // namespace qx3d
