// The element with the stand-in renderer that draws, as a pipeline uses it:
// the avatar changes the frame where it stands and nowhere else, both paths
// give the same bytes, and bad directories leave frames untouched with
// warnings while the stream goes on.
#include <cstring>
#include <string>
#include <vector>

#include "gst_fixture.h"

namespace qx_gst_test {
namespace {

const std::string kSamples = QX_SAMPLES_DIR;
const std::string kAssets =
    " model-dir=" + kSamples + "/model mesh-dir=" + kSamples + "/mesh pendant-dir=" + kSamples + "/pendants/hat";

// The renderer draws through EGL; a machine without a usable display makes
// it refuse every handle, and these tests have nothing to look at.
bool renderer_cannot_draw(const std::vector<std::string>& warnings) {
    for (const std::string& warning : warnings) {
        if (warning.find("no-egl") != std::string::npos) return true;
    }
    return false;
}

size_t channels_of(const FrameShape& shape) { return std::strcmp(shape.format, "RGBA") == 0 ? 4 : 3; }

class AvatarInFrames : public ::testing::TestWithParam<FrameShape> {};

TEST_P(AvatarInFrames, ChangeWhereItStandsAndNowhereElseAlikeOnBothPaths) {
    const FrameShape shape = GetParam();
    const std::vector<uint8_t> input = pattern_frame(shape, 11);

    ElementHarness in_place(kAssets, shape);
    GstBuffer* pooled = in_place.push_and_pull(in_place.pool_buffer(input));
    ASSERT_NE(pooled, nullptr);
    if (renderer_cannot_draw(in_place.take_warnings())) GTEST_SKIP() << "no usable EGL display";
    const std::vector<uint8_t> drawn = packed_pixels(pooled, in_place.info());
    gst_buffer_unref(pooled);

    ElementHarness copying(kAssets, shape);
    GstBuffer* foreign = copying.push_and_pull(copying.foreign_buffer(input));
    ASSERT_NE(foreign, nullptr);
    EXPECT_EQ(packed_pixels(foreign, copying.info()), drawn) << "the two paths differ";
    gst_buffer_unref(foreign);
    EXPECT_EQ(in_place.take_warnings(), std::vector<std::string>{});
    EXPECT_EQ(copying.take_warnings(), std::vector<std::string>{});

    // The sample avatar stands in the middle of the frame, its height 70 % of
    // the frame's, its arms spread less wide than that: in a frame at least as
    // wide as high, the columns of the left and right tenth are byte for byte
    // the input's, and a good part of the frame between them is not.
    const size_t channels = channels_of(shape);
    const size_t width = static_cast<size_t>(shape.width);
    const size_t margin = shape.width >= shape.height ? width / 10 : 0;
    size_t changed = 0;
    size_t changed_in_margin = 0;
    for (size_t i = 0; i < drawn.size(); ++i) {
        if (drawn[i] == input[i]) continue;
        ++changed;
        const size_t x = (i / channels) % width;
        if (x < margin || x >= width - margin) ++changed_in_margin;
    }
    EXPECT_EQ(changed_in_margin, 0u);
    EXPECT_GT(changed, drawn.size() / 20) << "hardly anything drawn";
}

INSTANTIATE_TEST_SUITE_P(Shapes, AvatarInFrames,
                         ::testing::Values(FrameShape{"RGB", 161, 97}, FrameShape{"RGBA", 161, 97},
                                           FrameShape{"RGB", 320, 240}, FrameShape{"RGBA", 75, 203}),
                         [](const auto& info) { return shape_name(info.param); });

// The pixels of a mapped RGB frame in the rectangle (x, y, w, h), rows packed.
std::vector<uint8_t> rectangle_pixels(GstBuffer* buffer, const GstVideoInfo& caps, int x, int y, int w, int h) {
    std::vector<uint8_t> pixels;
    GstVideoInfo info = caps;
    GstVideoFrame frame;
    if (!gst_video_frame_map(&frame, &info, buffer, GST_MAP_READ)) return pixels;
    for (int row = y; row < y + h; ++row) {
        const auto* start = static_cast<const uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(&frame, 0)) +
                            row * GST_VIDEO_FRAME_PLANE_STRIDE(&frame, 0) + x * 3;
        pixels.insert(pixels.end(), start, start + w * 3);
    }
    gst_video_frame_unmap(&frame);
    return pixels;
}

// videocrop left=80 in front of the element over a solid 320x240 frame: the
// avatar stands in the visible 240x240, whether the sink takes the crop meta
// (the whole frame goes on, the part left of the crop untouched) or
// videocrop crops for real; the visible pixels are the same both ways.
TEST(AvatarInCroppedFrames, StandsInTheVisibleRectangleWhetherOrNotTheSinkTakesCropMetas) {
    const int left = 80, width = 240, height = 240;
    const std::string upstream =
        "videotestsrc pattern=solid-color foreground-color=0xff3060a0 "
        "! video/x-raw,format=RGB,width=320,height=240,framerate=30/1 ! videocrop left=80";
    const FrameShape cropped{"RGB", width, height};
    std::vector<uint8_t> visible[2];
    for (bool crop_meta : {true, false}) {
        SCOPED_TRACE(crop_meta ? "sink takes crop metas" : "videocrop crops");
        ElementHarness harness(kAssets, cropped, Upstream{upstream});
        if (crop_meta) {
            gst_harness_add_propose_allocation_meta(harness.h(), GST_VIDEO_CROP_META_API_TYPE, nullptr);
        }
        ASSERT_EQ(gst_harness_src_crank_and_push_many(harness.h(), 0, 1), GST_FLOW_OK);
        GstBuffer* out = gst_harness_pull(harness.h());
        ASSERT_NE(out, nullptr);
        if (renderer_cannot_draw(harness.take_warnings())) {
            gst_buffer_unref(out);
            GTEST_SKIP() << "no usable EGL display";
        }
        ASSERT_EQ(gst_buffer_get_video_crop_meta(out) != nullptr, crop_meta);
        const int x = crop_meta ? left : 0;
        visible[crop_meta] = rectangle_pixels(out, harness.info(), x, 0, width, height);
        if (crop_meta) {
            const std::vector<uint8_t> hidden = rectangle_pixels(out, harness.info(), 0, 0, left, height);
            std::vector<uint8_t> solid;
            for (int i = 0; i < left * height; ++i) solid.insert(solid.end(), {0x30, 0x60, 0xa0});
            EXPECT_EQ(hidden, solid) << "drawn into the part cropped away";
        }
        gst_buffer_unref(out);
    }
    size_t avatar_bytes = 0;
    for (size_t i = 0; i < visible[0].size(); ++i) {
        const uint8_t solid[3] = {0x30, 0x60, 0xa0};
        avatar_bytes += visible[0][i] != solid[i % 3];
    }
    EXPECT_GT(avatar_bytes, visible[0].size() / 20) << "hardly anything drawn";
    EXPECT_EQ(visible[1], visible[0]);
}

struct BadDirectory {
    const char* name;
    const char* properties;  // after the good assets, so these win
    bool frames_drawn;       // a bad pendant directory leaves the avatar drawn
    const char* cause;       // part of a warning's text
};

void PrintTo(const BadDirectory& c, std::ostream* out) { *out << c.name; }

class BadDirectories : public ::testing::TestWithParam<BadDirectory> {};

TEST_P(BadDirectories, WarnAndLeaveTheStreamRunning) {
    const FrameShape shape{"RGBA", 96, 64};
    const std::vector<uint8_t> input = pattern_frame(shape, 5);
    ElementHarness harness(kAssets + " " + GetParam().properties, shape);
    for (int i = 0; i < 5; ++i) {
        GstFlowReturn flow;
        GstBuffer* out = harness.push_and_pull(harness.foreign_buffer(input), &flow);
        EXPECT_EQ(flow, GST_FLOW_OK);
        ASSERT_NE(out, nullptr);
        if (GetParam().frames_drawn) {
            EXPECT_NE(packed_pixels(out, harness.info()), input);
        } else {
            EXPECT_EQ(packed_pixels(out, harness.info()), input);
        }
        gst_buffer_unref(out);
    }
    const std::vector<std::string> warnings = harness.take_warnings();
    if (renderer_cannot_draw(warnings)) GTEST_SKIP() << "no usable EGL display";
    ASSERT_FALSE(warnings.empty());
    bool named = false;
    for (const std::string& warning : warnings) {
        named = named || warning.find(GetParam().cause) != std::string::npos;
    }
    EXPECT_TRUE(named) << warnings.front();

    // Good directories again, while playing: the next frame has the avatar.
    g_object_set(harness.element(), "model-dir", (kSamples + "/model").c_str(), "mesh-dir",
                 (kSamples + "/mesh").c_str(), "pendant-dir", (kSamples + "/pendants/glasses").c_str(), nullptr);
    GstBuffer* out = harness.push_and_pull(harness.foreign_buffer(input));
    ASSERT_NE(out, nullptr);
    EXPECT_NE(packed_pixels(out, harness.info()), input);
    gst_buffer_unref(out);
}

INSTANTIATE_TEST_SUITE_P(
    Directories, BadDirectories,
    ::testing::Values(BadDirectory{"model", "model-dir=/nonexistent/model", false, "/nonexistent/model/config.ini"},
                      BadDirectory{"mesh", "mesh-dir=/nonexistent/mesh", false, "/nonexistent/mesh"},
                      BadDirectory{"pendant", "pendant-dir=/nonexistent/pendant", true, "/nonexistent/pendant"},
                      BadDirectory{"empty_model", "model-dir=", false, "model_dir is emptry"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qx_gst_test
