// Materials' alpha modes as drawn: OPAQUE ignores the colour's alpha, MASK
// leaves out what lies below its cutoff, BLEND lets the background through;
// an unlit material is drawn by its colour alone; a single-sided material
// shows its front faces only, counter-clockwise ones unless a mirroring
// transform turns them round, and a double-sided one shows its back faces
// lit as from their front.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gltf_model_test.h"

namespace qx3d_test {
namespace {

class MaterialRenderTest : public GltfModelTest {};

TEST_F(MaterialRenderTest, AlphaModesAsGltfDefinesThem) {
    const struct {
        const char* what;
        const char* mode;
        double alpha, cutoff;
        bool covers;  // the triangle's middle shows its colour, not the background
        bool hidden;  // nothing is drawn
    } cases[] = {
        {"opaque ignores alpha", "OPAQUE", 0.3, 0.5, true, false},
        {"mask below the cutoff: left out", "MASK", 0.3, 0.5, false, true},
        {"mask above the cutoff: opaque", "MASK", 0.7, 0.5, true, false},
        {"blend lets the background through", "BLEND", 0.3, 0.5, false, false},
    };
    const std::vector<uint8_t> background = Background(64, 64, 3);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        GltfBuilder b;
        b.model.scenes[0].nodes = {b.TriangleNode({-1, -1, 0, 1, -1, 0, 0, 1, 0})};
        tinygltf::Material material;
        material.pbrMetallicRoughness.baseColorFactor = {1, 0, 0, c.alpha};
        material.alphaMode = c.mode;
        material.alphaCutoff = c.cutoff;
        b.model.materials.push_back(material);
        b.model.meshes[0].primitives[0].material = 0;
        const std::vector<uint8_t> frame = DrawBuilt(b, std::to_string(&c - cases), 64, 64);
        if (frame.empty()) GTEST_SKIP() << LogCapture::Joined();
        const size_t middle = (32 * 64 + 32) * 3;
        EXPECT_EQ(frame[middle] == 255 && frame[middle + 1] == 0 && frame[middle + 2] == 0, c.covers)
            << int(frame[middle]) << "," << int(frame[middle + 1]) << "," << int(frame[middle + 2]);
        EXPECT_EQ(frame == background, c.hidden);
    }
}

TEST_F(MaterialRenderTest, BackFacesAsGltfDefinesThem) {
    // One lit triangle over the middle of the frame, its normals along its
    // own facing.
    const std::vector<float> toward = {-1, -1, 0, 1, -1, 0, 0, 1, 0};  // counter-clockwise seen from the camera
    const std::vector<float> away = {-1, -1, 0, 0, 1, 0, 1, -1, 0};
    const struct {
        const char* what;
        bool faces_camera;  // in its node's own space
        bool double_sided;
        bool mirrored;  // its node scaled by -1 along x
        bool drawn;
    } cases[] = {
        {"front face, single-sided: drawn", true, false, false, true},
        {"back face, single-sided: culled", false, false, false, false},
        {"back face, double-sided: drawn lit as its front", false, true, false, true},
        {"front face under a mirror: still the front", true, false, true, true},
        {"back face under a mirror: still culled", false, false, true, false},
    };
    const std::vector<uint8_t> background = Background(64, 64, 3);
    std::vector<uint8_t> front_colour;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        GltfBuilder b;
        const int node = b.TriangleNode(c.faces_camera ? toward : away);
        const float normal_z = c.faces_camera ? 1.0f : -1.0f;
        b.model.meshes[0].primitives[0].attributes["NORMAL"] =
            b.Floats({0, 0, normal_z, 0, 0, normal_z, 0, 0, normal_z}, TINYGLTF_TYPE_VEC3);
        if (c.mirrored) b.model.nodes[static_cast<size_t>(node)].scale = {-1, 1, 1};
        tinygltf::Material material;
        material.pbrMetallicRoughness.baseColorFactor = {0.2, 0.6, 0.9, 1};
        material.doubleSided = c.double_sided;
        b.model.materials.push_back(material);
        b.model.meshes[0].primitives[0].material = 0;
        b.model.scenes[0].nodes = {node};
        const std::vector<uint8_t> frame = DrawBuilt(b, "sides" + std::to_string(&c - cases), 64, 64);
        if (frame.empty()) GTEST_SKIP() << LogCapture::Joined();
        EXPECT_EQ(frame != background, c.drawn);
        if (!c.drawn) continue;
        const size_t middle = (32 * 64 + 32) * 3;
        const std::vector<uint8_t> colour(frame.begin() + middle, frame.begin() + middle + 3);
        if (front_colour.empty()) front_colour = colour;
        EXPECT_EQ(colour, front_colour) << "lit as the front face is";
    }
    ASSERT_FALSE(front_colour.empty());
    EXPECT_GT(front_colour[2], front_colour[0]) << "the material's colour shows";
}

}  // namespace
}  // namespace qx3d_test
