// Morph targets as drawn through the exported functions: the node's weights
// over the mesh's defaults, the eight largest blended, the weights driven by
// a clip; each against the same triangle placed where the blend puts it.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "gltf_model_test.h"

namespace qx3d_test {
namespace {

class MorphRenderTest : public GltfModelTest {
protected:
    std::vector<uint8_t> DrawAt(GltfBuilder builder, const std::string& name, int frame) {
        return DrawBuilt(std::move(builder), name, 96, 96, frame);
    }
};

TEST_F(MorphRenderTest, TheEightLargestWeightsAreBlended) {
    const std::vector<uint8_t> morphed = DrawAt(MorphingTriangle(false), "morphed", 0);
    if (morphed.empty()) GTEST_SKIP() << LogCapture::Joined();
    const std::vector<uint8_t> placed = DrawAt(LiftedTriangle(kMorphedLift), "placed", 0);
    const std::vector<uint8_t> all_nine = DrawAt(LiftedTriangle(kMorphedLift + 0.15f), "nine", 0);
    EXPECT_GT(Compare(morphed, all_nine, 3).differing, 20u) << "the ninth, smallest weight is left out";
    EXPECT_LT(Compare(morphed, placed, 3).differing, 20u);
}

TEST_F(MorphRenderTest, AClipDrivesTheWeights) {
    const std::vector<uint8_t> start = DrawAt(MorphingTriangle(true), "start", 0);
    if (start.empty()) GTEST_SKIP() << LogCapture::Joined();
    // At 0.5 s of the 1 s clip (frame 15 at 30 fps) the weights are half the node's.
    const std::vector<uint8_t> halfway = DrawAt(MorphingTriangle(true), "halfway", 15);
    EXPECT_LT(Compare(start, DrawAt(LiftedTriangle(0), "rest", 0), 3).differing, 20u);
    EXPECT_LT(Compare(halfway, DrawAt(LiftedTriangle(kMorphedLift / 2), "half", 0), 3).differing, 20u);
    EXPECT_GT(Compare(start, halfway, 3).differing, 20u);
}

}  // namespace
}  // namespace qx3d_test
