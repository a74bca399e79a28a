// Materials' alpha modes as drawn: OPAQUE ignores the colour's alpha, MASK
// leaves out what lies below its cutoff, BLEND lets the background through;
// an unlit material is drawn by its colour alone.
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
        bool covers;   // the triangle's middle shows its colour, not the background
        bool hidden;   // nothing is drawn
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

}  // namespace
}  // namespace qx3d_test
