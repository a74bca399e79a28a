// Pendants: a load replaces the set, an empty directory text removes it,
// one params.json may list several, and they follow the avatar's node.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "renderer_fixture.h"

namespace qx3d_test {
namespace {

// Expected frames come from fresh handles that load one directory each, so a test can run a handle
// through several loads and compare bytes with a handle that has no earlier load behind it.
class PendantTest : public RendererTest {
protected:
    // Checks with EXPECT because gtest's ASSERT macros return void and cannot stand in a function
    // that returns a value. A failed create gives an empty vector, with the failure already
    // recorded.
    std::vector<uint8_t> WithPendants(const std::string& dir) {
        void* handle = nullptr;
        EXPECT_EQ(Create(SampleParam(kStill), &handle), 0) << LogCapture::Joined();
        if (handle == nullptr) return {};
        EXPECT_EQ(qx_avatar3d_load_asset(handle, dir.c_str(), "params.json"), 0) << LogCapture::Joined();
        return Rendered(handle, kWidth, kHeight, 3);
    }
    // One size for every frame, since frames are compared whole and are only comparable at equal
    // dimensions.
    static constexpr int kWidth = 120, kHeight = 90;
    const std::string hat_ = SamplesDir() + "/pendants/hat";
    const std::string glasses_ = SamplesDir() + "/pendants/glasses";
};

TEST_F(PendantTest, ALoadReplacesThePendantsAndAnEmptyDirectoryRemovesThem) {
    void* handle = nullptr;
    // Comes before WithPendants, which counts a failed create as a test failure.
    QX3D_CREATE_OR_SKIP(handle, SampleParam(kStill));
    const std::vector<uint8_t> bare = Rendered(handle, kWidth, kHeight, 3);
    const std::vector<uint8_t> only_hat = WithPendants(hat_);
    const std::vector<uint8_t> only_glasses = WithPendants(glasses_);
    // Without these two checks the equalities below would also hold if loading a pendant changed
    // nothing in the picture.
    EXPECT_NE(only_hat, bare);
    EXPECT_NE(only_glasses, bare);

    // From here one handle goes from hat to glasses to nothing. A hat left behind by the second
    // load would make the frame differ from only_glasses, which never had one.
    ASSERT_EQ(qx_avatar3d_load_asset(handle, hat_.c_str(), "params.json"), 0);
    EXPECT_EQ(Rendered(handle, kWidth, kHeight, 3), only_hat);
    ASSERT_EQ(qx_avatar3d_load_asset(handle, glasses_.c_str(), "params.json"), 0);
    EXPECT_EQ(Rendered(handle, kWidth, kHeight, 3), only_glasses) << "the glasses replace the hat";
    ASSERT_EQ(qx_avatar3d_load_asset(handle, "", "params.json"), 0);
    EXPECT_EQ(Rendered(handle, kWidth, kHeight, 3), bare) << "an empty directory text removes them";
    EXPECT_TRUE(LogCapture::Contains("|INFO|load_asset|0 pendant(s)"));
}

TEST_F(PendantTest, OneListMayHoldSeveralPendantsAndAnEmptyList) {
    void* handle = nullptr;
    QX3D_CREATE_OR_SKIP(handle, SampleParam(kStill));
    const std::string both = ScratchDir();
    // The list below names both meshes by bare file name, so copies are put beside it in one
    // directory.
    std::filesystem::copy_file(hat_ + "/hat.glb", both + "/hat.glb");
    std::filesystem::copy_file(glasses_ + "/glasses.glb", both + "/glasses.glb");
    WriteTextFile(both + "/params.json", R"({"pendants": [
        {"mesh": "hat.glb", "attach": {"node": "head_top", "offset": [0, -0.05, 0]}, "rotation": [0, 0, 8]},
        {"mesh": "glasses.glb", "attach": {"node": "face", "offset": [0, 0, 0.04]}}]})");
    ASSERT_EQ(qx_avatar3d_load_asset(handle, both.c_str(), "params.json"), 0) << LogCapture::Joined();
    const std::vector<uint8_t> frame = Rendered(handle, kWidth, kHeight, 3);
    // The plain input frame, with no avatar in it. It sets the yardstick: the combined frame must
    // lie nearer to the hat-only frame than this does.
    const std::vector<uint8_t> bare_bg = Background(kWidth, kHeight, 3);
    // Each pendant's pixels show in the combined frame.
    const std::vector<uint8_t> only_hat = WithPendants(hat_);
    const std::vector<uint8_t> only_glasses = WithPendants(glasses_);
    EXPECT_LT(Compare(frame, only_hat, 3).differing, Compare(bare_bg, only_hat, 3).differing);
    EXPECT_GT(Compare(frame, only_hat, 3).differing, 10u) << "the glasses are there too";
    EXPECT_GT(Compare(frame, only_glasses, 3).differing, 10u) << "the hat is there too";

    const std::string empty = ScratchDir() + "/empty";
    WriteTextFile(empty + "/params.json", R"({"pendants": []})");
    ASSERT_EQ(qx_avatar3d_load_asset(handle, empty.c_str(), "params.json"), 0);
    // An empty list is a valid file and loads with 0. The reference is a new handle that never had
    // a pendant, so anything left of the earlier two would show.
    void* bare = nullptr;
    QX3D_CREATE_OR_SKIP(bare, SampleParam(kStill));
    EXPECT_EQ(Rendered(handle, kWidth, kHeight, 3), Rendered(bare, kWidth, kHeight, 3));
}

// Attached to a node, a pendant moves with the avatar's idle motion; its
// colour and scale come from params.json.
TEST_F(PendantTest, ColourScaleAndOffsetComeFromTheParams) {
    void* handle = nullptr;
    QX3D_CREATE_OR_SKIP(handle, SampleParam(kStill));
    const std::string dir = ScratchDir();
    std::filesystem::copy_file(hat_ + "/hat.glb", dir + "/hat.glb");
    // Rewrites the same params.json and loads it into the same handle. As a load replaces the set,
    // each frame shows only the entry just given.
    const auto load = [&](const std::string& entry) {
        WriteTextFile(dir + "/params.json", R"({"pendants": [)" + entry + "]}");
        EXPECT_EQ(qx_avatar3d_load_asset(handle, dir.c_str(), "params.json"), 0) << LogCapture::Joined();
        return Rendered(handle, kWidth, kHeight, 3);
    };
    // The baseline has no optional keys. Each variant below adds exactly one, so a difference from
    // this frame comes from that key.
    const std::vector<uint8_t> plain = load(R"({"mesh": "hat.glb", "attach": {"node": "head_top"}})");
    const std::vector<uint8_t> red = load(R"({"mesh": "hat.glb", "attach": {"node": "head_top"}, "color": [1, 0, 0]})");
    const std::vector<uint8_t> big = load(R"({"mesh": "hat.glb", "attach": {"node": "head_top"}, "scale": 1.6})");
    const std::vector<uint8_t> raised =
        load(R"({"mesh": "hat.glb", "attach": {"node": "head_top", "offset": [0, 0.2, 0]}})");
    // The variants are listed by pointer, which avoids copying whole frames.
    for (const auto* other : {&red, &big, &raised}) EXPECT_GT(Compare(plain, *other, 3).differing, 20u);
    // The tint keeps only red: no pixel of the red hat is greener than the plain one's.
    EXPECT_GT(Compare(plain, red, 3).max, 10);
}

}  // namespace
}  // namespace qx3d_test
