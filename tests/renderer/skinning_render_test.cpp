// Skinned meshes as drawn through the exported functions: the GPU's skinning
// against the same triangle placed where the hand-worked skinning puts it,
// and the corpus's skinned walker upright and wholly inside its region.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "gltf_model_test.h"

namespace qx3d_test {
namespace {

class SkinningRenderTest : public GltfModelTest {};

TEST_F(SkinningRenderTest, TheGpuSkinsAsWorkedOutByHand) {
    const std::vector<uint8_t> skinned = DrawBuilt(TwoJointLeg(true), "skinned", 96, 96);
    if (skinned.empty()) GTEST_SKIP() << LogCapture::Joined();
    const std::vector<uint8_t> placed = DrawBuilt(TwoJointLeg(false), "placed", 96, 96);
    const Diff drawn = Compare(skinned, Background(96, 96, 3), 3);
    EXPECT_GT(drawn.differing, 500u) << "the triangle shows";
    const Diff diff = Compare(skinned, placed, 3);
    EXPECT_LT(diff.differing, drawn.differing / 50) << "max " << diff.max << " mean " << diff.mean;
}

// The corpus's walker, skinned, stands upright: taller than wide on screen,
// every drawn pixel inside the region planned from the skinned bounds.
TEST_F(SkinningRenderTest, CorpusWalkerStandsUprightInsideItsRegion) {
    const std::filesystem::path file = std::filesystem::path(CorpusDir()) / "CesiumMan" / "CesiumMan.glb";
    if (!std::filesystem::exists(file)) GTEST_SKIP() << "no " << file;
    const std::string dir = ScratchDir();
    WriteTextFile(dir + "/config.ini", "[mesh]\nfile = CesiumMan.glb\n[animation]\nclip = none\nidle = none\n");
    void* handle = nullptr;
    QX3D_CREATE_OR_SKIP(handle, MakeParam(dir, file.parent_path().string()));
    const int width = 160, height = 120;
    const std::vector<uint8_t> background = Background(width, height, 3);
    const std::vector<uint8_t> frame = Rendered(handle, width, height, 3);
    const Region region = LastRegion();
    int left = width, right = -1, top = height, bottom = -1;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const size_t at = (static_cast<size_t>(y) * width + x) * 3;
            if (frame[at] == background[at] && frame[at + 1] == background[at + 1] &&
                frame[at + 2] == background[at + 2]) {
                continue;
            }
            EXPECT_TRUE(region.Contains(x, y)) << x << "," << y;
            left = std::min(left, x);
            right = std::max(right, x);
            top = std::min(top, y);
            bottom = std::max(bottom, y);
        }
    }
    ASSERT_GE(right, left) << "the figure shows";
    EXPECT_GT(bottom - top, right - left) << "upright";
}

}  // namespace
}  // namespace qx3d_test
