// The file's animation clips as drawn through the exported functions: the
// pose follows the frame count, the region planned from the posed joints
// holds the whole figure (the region path draws what the naive full-frame
// path draws, frame after frame), and the [animation] keys choose and time
// the clip.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "gltf_builder.h"
#include "renderer_fixture.h"

namespace qx3d_test {
namespace {

class AnimationRenderTest : public RendererTest {
protected:
    // A model directory holding the kicking leg and this config.
    std::string LegDir(const std::string& name, const std::string& animation_keys) {
        const std::string dir = ScratchDir() + "/" + name;
        std::filesystem::create_directories(dir);
        KickingLeg().Write(dir + "/leg.gltf");
        WriteTextFile(dir + "/config.ini", "[mesh]\nfile = leg.gltf\n[animation]\n" + animation_keys);
        return dir;
    }

    // Frames 0..last of both paths; checks the chosen ones agree (up to
    // `max_diff`: the two routes round differently, and a textured model's
    // samples differ a little more; a few pixels more where silhouette
    // lines fall either way) and returns
    // the region path's frames at those numbers.
    std::vector<std::vector<uint8_t>> RegionAgreesWithFullFrame(const AvatarCreateParam& region_param,
                                                                const AvatarCreateParam& full_param,
                                                                const std::vector<int>& checked, int max_diff,
                                                                const std::string& pendant_dir = "") {
        std::vector<std::vector<uint8_t>> frames;
        void* region_handle = nullptr;
        void* full_handle = nullptr;
        if (Create(region_param, &region_handle) != 0 || Create(full_param, &full_handle) != 0) {
            ADD_FAILURE() << LogCapture::Joined();
            return frames;
        }
        if (!pendant_dir.empty()) {
            EXPECT_EQ(qx_avatar3d_load_asset(region_handle, pendant_dir.c_str(), "params.json"), 0)
                << LogCapture::Joined();
            EXPECT_EQ(qx_avatar3d_load_asset(full_handle, pendant_dir.c_str(), "params.json"), 0);
        }
        for (int frame = 0; frame <= checked.back(); ++frame) {
            const std::vector<uint8_t> region = Rendered(region_handle, 120, 90, 3);
            const std::vector<uint8_t> full = Rendered(full_handle, 120, 90, 3);
            if (std::find(checked.begin(), checked.end(), frame) == checked.end()) continue;
            SCOPED_TRACE(frame);
            // A region cut too small shows as whole parts missing.
            EXPECT_LE(PixelsDifferingBy(region, full, 3, max_diff), 120u * 90u / kPathsDisagreeingShare);
            EXPECT_LT(Compare(region, full, 3).mean, 0.05);
            frames.push_back(region);
        }
        return frames;
    }
};

TEST_F(AnimationRenderTest, TheKickIsDrawnWholeAtEveryFrame) {
    const std::string dir = LegDir("kick", "");
    const auto frames =
        RegionAgreesWithFullFrame(MakeParam(dir, dir), MakeParam(dir, dir, kFullFramePath), {0, 8, 15, 23, 30, 45}, 3);
    ASSERT_EQ(frames.size(), 6u);
    EXPECT_GT(Compare(frames[0], frames[2], 3).differing, 100u) << "the leg moves";
}

// The box of the pixels where two frames differ.
Region Changed(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, int width, int height) {
    int left = width, right = -1, top = height, bottom = -1;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const size_t at = (static_cast<size_t>(y) * width + x) * 3;
            if (a[at] == b[at] && a[at + 1] == b[at + 1] && a[at + 2] == b[at + 2]) continue;
            left = std::min(left, x);
            right = std::max(right, x);
            top = std::min(top, y);
            bottom = std::max(bottom, y);
        }
    }
    return {left, top, right - left + 1, bottom - top + 1};
}

// A pendant attached to a joint follows the joint as the clip moves it, and
// the region follows the pendant.
TEST_F(AnimationRenderTest, APendantOnAJointFollowsIt) {
    const std::string dir = LegDir("leg", "");
    const std::string hat = dir + "_hat";
    std::filesystem::create_directories(hat);
    std::filesystem::copy_file(SamplesDir() + "/pendants/hat/hat.glb", hat + "/hat.glb");
    WriteTextFile(hat + "/params.json",
                  R"({"pendants": [{"mesh": "hat.glb", "attach": {"node": "knee"}, "scale": 0.8}]})");
    const auto with_hat =
        RegionAgreesWithFullFrame(MakeParam(dir, dir), MakeParam(dir, dir, kFullFramePath), {0, 15}, 3, hat);
    const auto bare = RegionAgreesWithFullFrame(MakeParam(dir, dir), MakeParam(dir, dir, kFullFramePath), {0, 15}, 3);
    ASSERT_EQ(with_hat.size(), 2u);
    ASSERT_EQ(bare.size(), 2u);
    const Region at_start = Changed(with_hat[0], bare[0], 120, 90);
    const Region later = Changed(with_hat[1], bare[1], 120, 90);
    EXPECT_GT(at_start.width, 0);
    EXPECT_TRUE(at_start.x != later.x || at_start.y != later.y) << "the hat moved with the knee";
}

TEST_F(AnimationRenderTest, CorpusWalkerWalksWholeInsideItsRegion) {
    const std::filesystem::path file = std::filesystem::path(CorpusDir()) / "CesiumMan" / "CesiumMan.glb";
    if (!std::filesystem::exists(file)) GTEST_SKIP() << "no " << file;
    const std::string dir = ScratchDir();
    WriteTextFile(dir + "/config.ini", "[mesh]\nfile = CesiumMan.glb\n");
    const std::string mesh_dir = file.parent_path().string();
    const auto frames = RegionAgreesWithFullFrame(MakeParam(dir, mesh_dir), MakeParam(dir, mesh_dir, kFullFramePath),
                                                  {0, 10, 20, 30}, 24);
    ASSERT_EQ(frames.size(), 4u);
    EXPECT_GT(Compare(frames[0], frames[1], 3).differing, 50u) << "it walks";
}

// The clip's time is frame * speed / fps, looped: the same pose comes back
// after the clip's length, and the keys choose and hold it.
TEST_F(AnimationRenderTest, TheAnimationKeysChooseAndTimeTheClip) {
    const struct {
        const char* what;
        const char* keys;
        int frame_a, frame_b;
        bool same;
    } cases[] = {
        {"looped after two seconds", "", 10, 70, true},
        {"moving by default", "", 0, 15, false},
        {"by name", "clip = kick\n", 0, 15, false},
        {"by index", "clip = 0\n", 0, 15, false},
        {"clip none: the idle motion as before", "clip = none\n", 0, 15, false},
        {"clip none and idle none: still", "clip = none\nidle = none\n", 0, 15, true},
        {"speed 0 holds the first pose", "speed = 0\n", 0, 15, true},
        {"double speed loops after 30 frames", "speed = 2\n", 5, 35, true},
        {"backwards, looped too", "speed = -1\n", 10, 70, true},
        {"fps 60: two seconds last 120 frames", "fps = 60\n", 10, 130, true},
        {"fps 60: not after 60 frames", "fps = 60\n", 10, 70, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string dir = LegDir(std::to_string(&c - cases), c.keys);
        void* handle = nullptr;
        QX3D_CREATE_OR_SKIP(handle, MakeParam(dir, dir));
        std::vector<uint8_t> a, b;
        for (int frame = 0; frame <= c.frame_b; ++frame) {
            const std::vector<uint8_t> image = Rendered(handle, 64, 48, 3);
            if (frame == c.frame_a) a = image;
            if (frame == c.frame_b) b = image;
        }
        EXPECT_EQ(Compare(a, b, 3).differing == 0, c.same);
    }
}

// A VRM humanoid without a clip lives: it blinks (about 150 ms every four
// seconds, from 1 s on), breathes and sways its head, all from the frame
// count, drawn whole; [expression] sets an expression's strength.
TEST_F(AnimationRenderTest, AVrmHumanoidWithoutAClipBlinksBreathesAndSways) {
    const std::string dir = ScratchDir();
    const auto config = [&](const std::string& name, const std::string& extra) {
        const std::string model = dir + "/" + name;
        std::filesystem::create_directories(model);
        WriteTextFile(model + "/config.ini",
                      "[mesh]\nfile = sample_avatar.vrm\n[animation]\nclip = none\nfps = 40\n" + extra);
        return model;
    };
    const std::string mesh = SamplesDir() + "/mesh";
    const std::string life = config("life", "");
    const auto frames = RegionAgreesWithFullFrame(MakeParam(life, mesh), MakeParam(life, mesh, kFullFramePath),
                                                  {0, 40, 43, 60}, 3, SamplesDir() + "/pendants/hat");
    ASSERT_EQ(frames.size(), 4u);
    EXPECT_GT(Compare(frames[0], frames[3], 3).differing, 20u) << "it moves";
    // At 40 fps, frame 40 is the blink's start (eyes open), frame 43 its
    // middle (1.075 s: eyes shut), as with the blink held at full strength.
    const std::string shut = config("shut", "[expression]\nblink = 1\n");
    void* life_handle = nullptr;
    void* shut_handle = nullptr;
    QX3D_CREATE_OR_SKIP(life_handle, MakeParam(life, mesh));
    QX3D_CREATE_OR_SKIP(shut_handle, MakeParam(shut, mesh));
    for (int frame = 0; frame <= 43; ++frame) {
        const std::vector<uint8_t> a = Rendered(life_handle, 120, 90, 3);
        const std::vector<uint8_t> b = Rendered(shut_handle, 120, 90, 3);
        if (frame == 40) {
            EXPECT_GT(Compare(a, b, 3).differing, 0u) << "open at the blink's start";
        } else if (frame == 43) {
            EXPECT_EQ(Compare(a, b, 3).differing, 0u) << "shut in its middle";
        }
    }
    const std::string hand = dir + "/hand";
    std::filesystem::create_directories(hand);
    std::filesystem::copy_file(SamplesDir() + "/pendants/hat/hat.glb", hand + "/hat.glb");
    WriteTextFile(hand + "/params.json", R"({"pendants": [{"mesh": "hat.glb", "attach": {"node": "leftHand"}}]})");
    EXPECT_EQ(qx_avatar3d_load_asset(life_handle, hand.c_str(), "params.json"), 0) << "a VRM bone name as attach.node";
}

}  // namespace
}  // namespace qx3d_test
