// What a rendered frame looks like: against committed reference images, and
// in the properties the frame path promises (untouched outside the region,
// same result in place or into another buffer, RGB and RGBA alike, the idle
// motion deterministic by frame count, the region path equal to the naive
// full-frame path).
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "png_io.h"
#include "renderer_fixture.h"

namespace qx3d_test {
namespace {

class FrameRenderTest : public RendererTest {};

struct GoldenCase {
    const char* name;      // file name under tests/renderer/golden/
    const char* pendants;  // pendant directory under samples/pendants/, "" for none
    int width, height, channels;
    int frame = -1;  // -1: held still (the bind pose); else this frame of the idle clip
};

// Regenerate the references after an intended change of the drawing with
//   QX3D_UPDATE_GOLDEN=1 ctest --test-dir build -R Golden
// and look at the PNGs before committing them.
TEST_F(FrameRenderTest, GoldenImagesMatchWithinTolerance) {
    const GoldenCase cases[] = {
        {"avatar_hat_rgb.png", "hat", 160, 120, 3},
        {"avatar_glasses_rgba.png", "glasses", 120, 160, 4},
        // The sample's idle clip: the head turned furthest at 1 s, the eyes
        // shut mid-blink at 1.6 s, the hat following the head bone.
        {"avatar_clip_head_turned_rgb.png", "hat", 160, 120, 3, 30},
        {"avatar_clip_blink_rgb.png", "", 160, 120, 3, 48},
    };
    for (const GoldenCase& c : cases) {
        SCOPED_TRACE(c.name);
        void* handle = nullptr;
        QX3D_CREATE_OR_SKIP(handle, SampleParam(c.frame < 0 ? kStill : 0));
        const std::string pendants = *c.pendants ? SamplesDir() + "/pendants/" + c.pendants : "";
        ASSERT_EQ(qx_avatar3d_load_asset(handle, pendants.c_str(), "params.json"), 0) << LogCapture::Joined();
        std::vector<uint8_t> frame;
        for (int i = 0; i <= std::max(c.frame, 0); ++i) frame = Rendered(handle, c.width, c.height, c.channels);
        const std::string path = GoldenDir() + "/" + c.name;
        std::string error;
        if (UpdateGoldens()) {
            ASSERT_TRUE(WritePng(path, Image{c.width, c.height, c.channels, frame}, &error)) << error;
            continue;
        }
        Image golden;
        ASSERT_TRUE(ReadPng(path, c.channels, &golden, &error)) << error;
        ASSERT_EQ(golden.width, c.width);
        ASSERT_EQ(golden.height, c.height);
        const Diff diff = Compare(frame, golden.pixels, c.channels);
        // Tolerant of a different rasteriser's edge samples and rounding,
        // not of a moved, recoloured or missing part.
        EXPECT_LE(diff.max, 128);
        EXPECT_LE(diff.mean, 1.0);
        EXPECT_LE(diff.differing, static_cast<size_t>(c.width * c.height / 20));
        if (HasFailure()) {
            WritePng(ScratchDir() + "/actual_" + c.name, Image{c.width, c.height, c.channels, frame}, &error);
        }
    }
}

TEST_F(FrameRenderTest, PixelsOutsideTheAvatarRegionStayAsTheyWere) {
    void* handle = nullptr;
    QX3D_CREATE_OR_SKIP(handle, SampleParam());
    ASSERT_EQ(qx_avatar3d_load_asset(handle, (SamplesDir() + "/pendants/hat").c_str(), "params.json"), 0);
    for (int channels : {3, 4}) {
        SCOPED_TRACE(channels);
        const int width = 320, height = 180;
        const std::vector<uint8_t> background = Background(width, height, channels);
        const std::vector<uint8_t> frame = Rendered(handle, width, height, channels);
        const Region region = LastRegion();
        ASSERT_GT(region.width, 0);
        // The avatar takes a part of a wide frame, not all of it.
        EXPECT_LT(region.width * region.height, width * height * 6 / 10);
        size_t changed_inside = 0;
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                const size_t at = (static_cast<size_t>(y) * width + x) * channels;
                const bool same = std::equal(&frame[at], &frame[at] + channels, &background[at]);
                if (region.Contains(x, y)) {
                    changed_inside += same ? 0 : 1;
                } else if (!same) {
                    FAIL() << "pixel " << x << "," << y << " outside the region changed";
                }
            }
        }
        EXPECT_GT(changed_inside, static_cast<size_t>(region.width * region.height / 4));
    }
}

TEST_F(FrameRenderTest, RegionPathMatchesTheFullFramePath) {
    // The default antialiasing, and 4x multisampling, whose samples the two
    // paths take alike: only the rounding of the compositing routes differs.
    const struct {
        const char* name;
        uint64_t options;
        size_t disagreeing;  // pixels allowed to differ by more than 3
    } methods[] = {{"default", 0, 200 * 150 / kPathsDisagreeingShare}, {"4x multisampling", kMultisample, 0}};
    for (const auto& method : methods) {
        SCOPED_TRACE(method.name);
        void* region_handle = nullptr;
        void* full_handle = nullptr;
        QX3D_CREATE_OR_SKIP(region_handle, SampleParam(kStill | method.options));
        QX3D_CREATE_OR_SKIP(full_handle, SampleParam(kStill | kFullFramePath | method.options));
        const std::string hat = SamplesDir() + "/pendants/hat";
        ASSERT_EQ(qx_avatar3d_load_asset(region_handle, hat.c_str(), "params.json"), 0);
        ASSERT_EQ(qx_avatar3d_load_asset(full_handle, hat.c_str(), "params.json"), 0);
        for (int channels : {3, 4}) {
            SCOPED_TRACE(channels);
            const std::vector<uint8_t> region = Rendered(region_handle, 200, 150, channels);
            const std::vector<uint8_t> full = Rendered(full_handle, 200, 150, channels);
            // A region cut too small would show here as whole avatar parts
            // missing.
            EXPECT_LE(PixelsDifferingBy(region, full, channels, 3), method.disagreeing);
            EXPECT_LT(Compare(region, full, channels).mean, 0.05);
        }
    }
}

TEST_F(FrameRenderTest, AnotherOutputBufferGetsTheCompositeAndTheInputStays) {
    void* handle = nullptr;
    QX3D_CREATE_OR_SKIP(handle, SampleParam(kStill));
    const int width = 96, height = 64, channels = 4;
    const std::vector<uint8_t> in_place = Rendered(handle, width, height, channels);
    const std::vector<uint8_t> input = Background(width, height, channels);
    std::vector<uint8_t> output(input.size(), 0xAB);
    ASSERT_EQ(qx_avatar3d_render(handle, input.data(), output.data(), kFormat, height, width, channels), 0);
    EXPECT_EQ(input, Background(width, height, channels));
    EXPECT_EQ(output, in_place);
}

TEST_F(FrameRenderTest, RgbAndRgbaFramesGetTheSameColours) {
    void* handle = nullptr;
    QX3D_CREATE_OR_SKIP(handle, SampleParam(kStill));
    const int width = 120, height = 90;
    // An opaque RGBA background with the RGB background's colours.
    std::vector<uint8_t> rgb = Background(width, height, 3);
    std::vector<uint8_t> rgba(static_cast<size_t>(width) * height * 4);
    for (size_t i = 0, j = 0; i < rgb.size(); i += 3, j += 4) {
        std::copy(&rgb[i], &rgb[i] + 3, &rgba[j]);
        rgba[j + 3] = 255;
    }
    ASSERT_EQ(Render(handle, &rgb, width, height, 3), 0);
    ASSERT_EQ(Render(handle, &rgba, width, height, 4), 0);
    for (size_t i = 0, j = 0; i < rgb.size(); i += 3, j += 4) {
        ASSERT_TRUE(std::equal(&rgb[i], &rgb[i] + 3, &rgba[j])) << "pixel " << i / 3;
        ASSERT_EQ(rgba[j + 3], 255) << "over an opaque background the frame stays opaque";
    }
    // Over a see-through background the avatar's own coverage shows in alpha.
    std::vector<uint8_t> clear(static_cast<size_t>(width) * height * 4, 0);
    ASSERT_EQ(Render(handle, &clear, width, height, 4), 0);
    const size_t centre = (static_cast<size_t>(height / 2) * width + width / 2) * 4;
    EXPECT_EQ(clear[centre + 3], 255) << "the body covers the frame's centre";
    EXPECT_EQ(clear[3], 0) << "the corner is not covered";
}

TEST_F(FrameRenderTest, IdleMotionFollowsTheFrameCount) {
    void* first = nullptr;
    void* second = nullptr;
    void* still = nullptr;
    QX3D_CREATE_OR_SKIP(first, SampleParam());
    QX3D_CREATE_OR_SKIP(second, SampleParam());
    QX3D_CREATE_OR_SKIP(still, SampleParam(kStill));
    std::vector<std::vector<uint8_t>> a, b, s;
    for (int i = 0; i < 31; ++i) {
        a.push_back(Rendered(first, 80, 60, 3));
        b.push_back(Rendered(second, 80, 60, 3));
        s.push_back(Rendered(still, 80, 60, 3));
    }
    for (int i = 0; i < 31; ++i) EXPECT_EQ(a[i], b[i]) << "frame " << i << " differs between two handles";
    EXPECT_GT(Compare(a[0], a[30], 3).differing, 20u) << "the avatar moves over 30 frames";
    EXPECT_EQ(s[0], s[30]) << "held still, it does not";
    EXPECT_EQ(a[0], s[0]) << "frame 0 is the rest pose";
}

// Every config.ini key changes the drawing the way its name says; the
// region follows placement.
TEST_F(FrameRenderTest, ConfigKeysChangeWhatIsDrawn) {
    const std::string dir = ScratchDir();
    const auto render = [&](const std::string& extra, int frames, Region* region) {
        WriteTextFile(dir + "/config.ini", "[mesh]\nfile = sample_avatar.glb\n" + extra);
        void* handle = nullptr;
        EXPECT_EQ(Create(MakeParam(dir, SamplesDir() + "/mesh"), &handle), 0) << LogCapture::Joined();
        std::vector<uint8_t> frame;
        for (int i = 0; i < frames; ++i) frame = Rendered(handle, 160, 90, 3);
        if (region != nullptr) *region = LastRegion();
        return frame;
    };
    Region base_region;
    const std::vector<uint8_t> base = render("[animation]\nidle = none\n", 1, &base_region);
    const char* changes[] = {
        "[material]\nbase_color = 1 0.2 0.2\n",
        "[light]\ndirection = 1 0 0.2\n",
        "[light]\ncolor = 0.5 0.5 1\n",
        "[light]\nambient = 1\n",
        "[orientation]\nyaw = 90\n",
        "[orientation]\npitch = 30\n",
        "[orientation]\nroll = 20\n",
    };
    for (const char* change : changes) {
        SCOPED_TRACE(change);
        EXPECT_GT(Compare(render(std::string("[animation]\nidle = none\n") + change, 1, nullptr), base, 3).differing,
                  50u);
    }
    Region moved, small;
    render("[animation]\nidle = none\n[placement]\nanchor = 0.25 0.5\n", 1, &moved);
    EXPECT_LT(moved.x + moved.width / 2, base_region.x + base_region.width / 2 - 30) << "anchor x moves it left";
    render("[animation]\nidle = none\n[placement]\nscale = 0.35\n", 1, &small);
    EXPECT_LT(small.height, base_region.height * 6 / 10) << "scale shrinks it";
    // Each idle motion moves the avatar away from the rest pose by frame 15.
    for (const char* idle : {"sway", "nod", "bob"}) {
        SCOPED_TRACE(idle);
        const std::string motion = std::string("[animation]\nidle = ") + idle + "\nperiod = 60\namplitude = 10\n";
        EXPECT_EQ(render(motion, 1, nullptr), base) << "frame 0 is the rest pose";
        EXPECT_GT(Compare(render(motion, 16, nullptr), base, 3).differing, 20u);
    }
}

// Small and odd shapes, and an avatar standing half outside the frame or
// wholly outside it: the region is clipped and nothing outside is written.
TEST_F(FrameRenderTest, SmallOddFramesAndAnAvatarPartlyOrWhollyOutside) {
    struct Case {
        const char* anchor;
        int width, height, channels;
        int visible;  // 1 the avatar shows, 0 it does not, -1 either (one pixel's samples may miss it)
    };
    const Case cases[] = {
        {"0.5 0.5", 1, 1, 3, -1},   {"0.5 0.5", 3, 2, 4, 1},   {"0.5 0.5", 33, 17, 3, 1},
        {"0.95 0.1", 64, 48, 4, 1}, {"0.0 1.0", 48, 64, 3, 1}, {"-1 -1", 64, 48, 3, 0},
    };
    const std::string dir = ScratchDir();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.anchor + std::string(" ") + std::to_string(c.width) + "x" + std::to_string(c.height));
        WriteTextFile(dir + "/config.ini", std::string("[mesh]\nfile = sample_avatar.glb\n[placement]\nanchor = ") +
                                               c.anchor + "\n[animation]\nidle = none\n");
        void* handle = nullptr;
        QX3D_CREATE_OR_SKIP(handle, MakeParam(dir, SamplesDir() + "/mesh"));
        const std::vector<uint8_t> background = Background(c.width, c.height, c.channels);
        const std::vector<uint8_t> frame = Rendered(handle, c.width, c.height, c.channels);
        if (c.visible >= 0) {
            EXPECT_EQ(frame != background, c.visible == 1);
        }
    }
}

}  // namespace
}  // namespace qx3d_test
