/*
 * Builds a box figure as a glTF file and measures where its head appears in a rendered frame. The
 * two halves depend on each other through colour: the writer paints the head magenta and the nose
 * green, and the finder picks out pixels by those colours, so changing a material means checking
 * the thresholds. The finder reads position, tilt and width from the mean and covariance of the
 * matching pixels, without tracing an outline.
 */
#include "follow_avatar.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "gltf_builder.h"

namespace qx3d_test {
namespace {

// The twelve triangles of a box, facing out.
std::vector<float> Box(float x0, float y0, float z0, float x1, float y1, float z1) {
    // Corners 0 to 3 go round the z0 side and 4 to 7 round the z1 side in the same order, so
    // corner v + 4 lies straight across from v.
    const float c[8][3] = {{x0, y0, z0}, {x1, y0, z0}, {x1, y1, z0}, {x0, y1, z0},
                           {x0, y0, z1}, {x1, y0, z1}, {x1, y1, z1}, {x0, y1, z1}};
    // Wound counter-clockwise as seen from outside, which glTF takes as the front. {4, 5, 6} runs
    // along +x and then +y, so it faces +z. This holds only while x0 < x1, y0 < y1 and z0 < z1.
    const int faces[12][3] = {{4, 5, 6}, {4, 6, 7}, {1, 0, 3}, {1, 3, 2}, {0, 4, 7}, {0, 7, 3},
                              {5, 1, 2}, {5, 2, 6}, {3, 7, 6}, {3, 6, 2}, {0, 1, 5}, {0, 5, 4}};
    std::vector<float> out;
    for (const auto& f : faces) {
        for (int v : f) out.insert(out.end(), c[v], c[v] + 3);
    }
    return out;
}

int Material(GltfBuilder* b, double r, double g, double bl) {
    tinygltf::Material m;
    m.pbrMetallicRoughness.baseColorFactor = {r, g, bl, 1.0};
    // glTF's default is 1, full metal, which has no diffuse colour of its own.
    m.pbrMetallicRoughness.metallicFactor = 0.0;
    b->model.materials.push_back(m);
    return static_cast<int>(b->model.materials.size() - 1);
}

// The node must have a mesh, as those from TriangleNode do; their mesh has a single primitive, so
// painting the first colours the whole box.
void Paint(GltfBuilder* b, int node, int material) {
    const int mesh = b->model.nodes[static_cast<size_t>(node)].mesh;
    b->model.meshes[static_cast<size_t>(mesh)].primitives[0].material = material;
}

}  // namespace

void WriteFollowAvatar(const std::string& dir, bool rigged) {
    GltfBuilder b;
    const int blue = Material(&b, 0.2, 0.35, 0.9);
    const int magenta = Material(&b, 1.0, 0.0, 1.0);
    const int green = Material(&b, 0.0, 1.0, 0.0);
    const std::vector<float> body_box = Box(-0.25f, 0.0f, -0.12f, 0.25f, 1.4f, 0.12f);
    const std::vector<float> head_box = Box(-0.09f, 1.44f, -0.01f, 0.09f, 1.7f, 0.01f);
    const std::vector<float> nose_box = Box(-0.02f, 1.55f, 0.01f, 0.02f, 1.59f, 0.09f);
    if (!rigged) {
        const int body = b.TriangleNode(body_box);
        const int head = b.TriangleNode(head_box);
        const int nose = b.TriangleNode(nose_box);
        Paint(&b, body, blue);
        Paint(&b, head, magenta);
        Paint(&b, nose, green);
        b.model.scenes[0].nodes = {body, head, nose};
        b.Write(dir + "/follow_avatar.gltf");
        return;
    }
    // A skin of three joints: the body's vertices on the spine, the head's
    // on the head, the neck joint between them at the body's top.
    const int spine = b.Node("Spine");
    // Translations are relative to the parent: the neck at 1.4 plus the head's 0.04 puts the head
    // joint at 1.44, the bottom of the head box.
    const int neck = b.Node("Neck", 0.0f, 1.4f, 0.0f);
    const int head_joint = b.Node("Head", 0.0f, 0.04f, 0.0f);
    b.model.nodes[static_cast<size_t>(spine)].children = {neck};
    b.model.nodes[static_cast<size_t>(neck)].children = {head_joint};
    // Every vertex of a box on one joint.
    const auto on_joint = [&](const std::vector<float>& box, uint16_t joint) {
        const size_t vertices = box.size() / 3;
        std::vector<uint16_t> joints(vertices * 4, 0);
        std::vector<float> weights(vertices * 4, 0.0f);
        for (size_t v = 0; v < vertices; ++v) {
            // Each vertex has four joint slots; the first takes the full weight and the other
            // three stay at weight 0.
            joints[v * 4] = joint;
            weights[v * 4] = 1.0f;
        }
        return b.TriangleNode(box, joints, weights);
    };
    const int body = on_joint(body_box, 0);
    // The 2 is a position in skin.joints below, not a node index, so the order of that list must
    // match these numbers.
    const int head = on_joint(head_box, 2);
    const int nose = on_joint(nose_box, 2);
    Paint(&b, body, blue);
    Paint(&b, head, magenta);
    Paint(&b, nose, green);
    std::vector<float> inverse_bind(48, 0.0f);
    // Must equal the joints' summed translations above, or the figure is distorted even at rest.
    const float joint_heights[3] = {0.0f, 1.4f, 1.44f};
    for (int m = 0; m < 3; ++m) {
        for (int d = 0; d < 4; ++d) inverse_bind[static_cast<size_t>(16 * m + 5 * d)] = 1.0f;
        // Matrices are column-major: 5 * d walks the diagonal and 13 is the y translation. For the
        // head, m = 2, that is element 45, set to -1.44, so a vertex at height 1.5 becomes 0.06
        // above its joint and the joint brings it back to 1.5.
        inverse_bind[static_cast<size_t>(16 * m + 13)] = -joint_heights[m];
    }
    tinygltf::Skin skin;
    skin.joints = {spine, neck, head_joint};
    skin.inverseBindMatrices = b.Floats(inverse_bind, TINYGLTF_TYPE_MAT4);
    b.model.skins.push_back(skin);
    b.model.nodes[static_cast<size_t>(body)].skin = 0;
    b.model.nodes[static_cast<size_t>(head)].skin = 0;
    b.model.nodes[static_cast<size_t>(nose)].skin = 0;
    b.model.scenes[0].nodes = {spine, body, head, nose};
    b.Write(dir + "/follow_avatar.gltf");
}

// Both frames must have the same size and layout, with at least three channels, red first.
HeadSeen FindHead(const std::vector<uint8_t>& drawn, const std::vector<uint8_t>& input, int width, int height,
                  int channels) {
    HeadSeen seen;
    double sx = 0, sy = 0, sxx = 0, syy = 0, sxy = 0, nx = 0, ny = 0;
    size_t nose = 0;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const size_t i = (static_cast<size_t>(y) * width + x) * channels;
            const int r = drawn[i], g = drawn[i + 1], b = drawn[i + 2];
            const int moved = std::abs(r - input[i]) + std::abs(g - input[i + 1]) + std::abs(b - input[i + 2]);
            if (moved >= 24 && g >= 60 && r * 4 < g && b * 4 < g) {
                ++nose;
                nx += x + 0.5;
                ny += y + 0.5;
            }
            // Lit magenta keeps red and blue alike and no green; the
            // blue body's edges over a photograph's purples do not.
            if (moved < 24 || r < 60 || b < 60 || g * 4 > std::min(r, b) || std::abs(r - b) * 4 > std::max(r, b)) {
                continue;
            }
            ++seen.pixels;
            const double px = x + 0.5, py = -(y + 0.5);  // y up
            sx += px;
            sy += py;
            sxx += px * px;
            syy += py * py;
            sxy += px * py;
        }
    }
    if (nose > 0) {
        seen.nose_x = nx / static_cast<double>(nose);
        seen.nose_y = ny / static_cast<double>(nose);
    }
    // Without head pixels the means below would divide by zero. The nose's centre is already set
    // by then, so it can be valid while pixels is 0.
    if (seen.pixels == 0) return seen;
    const double n = static_cast<double>(seen.pixels);
    const double mx = sx / n, my = sy / n;
    const double cxx = sxx / n - mx * mx, cyy = syy / n - my * my, cxy = sxy / n - mx * my;
    seen.x = mx;
    seen.y = -my;
    // The long axis's angle from +x; upright is 90 degrees.
    const double axis = 0.5 * std::atan2(2.0 * cxy, cxx - cyy) * 180.0 / 3.14159265358979;
    // The axis lies in (-90, 90], and a line looks the same after half a turn, so the roll is
    // folded into [-90, 90). An axis of 80 gives -10; an axis of -80 gives -170, which becomes 10.
    seen.roll = axis - 90.0;
    if (seen.roll < -90.0) seen.roll += 180.0;
    // The spread across the long axis: a uniform band's width is sqrt(12) of it.
    const double mean = 0.5 * (cxx + cyy);
    // The mean less half_gap is the covariance's smaller eigenvalue, the variance across the long
    // axis. A band 12 pixels wide has variance 12, and sqrt(12 * 12) gives 12 back. The max keeps
    // rounding from putting a negative number under the root.
    const double half_gap = std::sqrt(0.25 * (cxx - cyy) * (cxx - cyy) + cxy * cxy);
    seen.width = std::sqrt(12.0 * std::max(mean - half_gap, 0.0));
    return seen;
}

}  // namespace qx3d_test
