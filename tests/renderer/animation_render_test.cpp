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
    // samples differ a little more) and returns
    // the region path's frames at those numbers.
    std::vector<std::vector<uint8_t>> RegionAgreesWithFullFrame(const AvatarCreateParam& region_param,
                                                                const AvatarCreateParam& full_param,
                                                                const std::vector<int>& checked, int max_diff) {
        std::vector<std::vector<uint8_t>> frames;
        void* region_handle = nullptr;
        void* full_handle = nullptr;
        if (Create(region_param, &region_handle) != 0 || Create(full_param, &full_handle) != 0) {
            ADD_FAILURE() << LogCapture::Joined();
            return frames;
        }
        for (int frame = 0; frame <= checked.back(); ++frame) {
            const std::vector<uint8_t> region = Rendered(region_handle, 120, 90, 3);
            const std::vector<uint8_t> full = Rendered(full_handle, 120, 90, 3);
            if (std::find(checked.begin(), checked.end(), frame) == checked.end()) continue;
            SCOPED_TRACE(frame);
            const Diff diff = Compare(region, full, 3);
            // A region cut too small shows as whole parts missing.
            EXPECT_LE(diff.max, max_diff);
            EXPECT_LT(diff.mean, 0.05);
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

}  // namespace
}  // namespace qx3d_test
