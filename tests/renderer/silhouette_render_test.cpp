// The default antialiasing, the silhouette pass, through the exported
// functions: a silhouette edge blends the pixels it crosses with the surface
// behind it, and an edge hidden behind a nearer surface blends nothing.
// (How close its edges come to the truth is antialiasing_quality_test's.)
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gltf_model_test.h"

namespace qx3d_test {
namespace {

constexpr int kSize = 96;

class SilhouetteRenderTest : public GltfModelTest {
protected:
    // A square over the whole model, white or (`shaded`) in colours that
    // change from pixel to pixel, and a red triangle with slanted edges at
    // depth `triangle_z` (the square at 0), both unlit. `triangle_drawn`
    // false puts a triangle of no area at that depth in its place, so that
    // the model's bounds and placement stay the same.
    static GltfBuilder SquareAndTriangle(float triangle_z, bool triangle_drawn, bool shaded) {
        GltfBuilder b;
        const int square = b.TriangleNode({-1, -1, 0, 1, -1, 0, 1, 1, 0, -1, -1, 0, 1, 1, 0, -1, 1, 0});
        if (shaded) {
            // Black, green, white and blue corners: every neighbour differs.
            b.model.meshes[0].primitives[0].attributes["COLOR_0"] =
                b.Floats({0, 0, 0, 0, 1, 0, 1, 1, 1, 0, 0, 0, 1, 1, 1, 0, 0, 1}, TINYGLTF_TYPE_VEC3);
        }
        const float z = triangle_z;
        const int triangle = triangle_drawn ? b.TriangleNode({-0.5f, -0.6f, z, 0.55f, -0.4f, z, -0.1f, 0.6f, z})
                                            : b.TriangleNode({0, 0, z, 0, 0, z, 0, 0, z});
        tinygltf::Material red;
        red.pbrMetallicRoughness.baseColorFactor = {1, 0, 0, 1};
        b.model.materials.push_back(red);
        b.model.meshes[1].primitives[0].material = 0;
        b.model.scenes[0].nodes = {square, triangle};
        return b;
    }
};

TEST_F(SilhouetteRenderTest, AnEdgeBlendsWithTheSurfaceBehindItAndNotThroughOneInFront) {
    // In front of the square, the triangle's edges blend red into white:
    // pixels between the two, which unlit single-sampled drawing never has.
    const std::vector<uint8_t> in_front = DrawBuilt(SquareAndTriangle(0.2f, true, false), "in_front", kSize, kSize);
    if (in_front.empty()) GTEST_SKIP() << LogCapture::Joined();
    size_t blended = 0;
    for (size_t i = 0; i < in_front.size(); i += 3) {
        const int r = in_front[i], g = in_front[i + 1], b = in_front[i + 2];
        if (r == 255 && g == b && g > 24 && g < 231) ++blended;
    }
    EXPECT_GT(blended, 40u) << "the triangle's three edges blend with the square";
    // Behind it, the square hides the triangle and its edges alike: the
    // frame is the square's alone. (Shaded, so that a hidden edge blending
    // the square's pixels with their neighbours would show.)
    const std::vector<uint8_t> behind = DrawBuilt(SquareAndTriangle(-0.2f, true, true), "behind", kSize, kSize);
    const std::vector<uint8_t> square_alone = DrawBuilt(SquareAndTriangle(-0.2f, false, true), "alone", kSize, kSize);
    const Diff diff = Compare(behind, square_alone, 3);
    EXPECT_EQ(diff.differing, 0u) << "max " << diff.max;
}

}  // namespace
}  // namespace qx3d_test
