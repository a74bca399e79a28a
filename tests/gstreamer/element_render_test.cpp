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
const std::string kAssets = " model-dir=" + kSamples + "/model mesh-dir=" + kSamples +
                            "/mesh pendant-dir=" + kSamples + "/pendants/hat";

// The renderer draws through EGL; a machine without a usable display makes
// it refuse every handle, and these tests have nothing to look at.
bool renderer_cannot_draw(const std::vector<std::string>& warnings) {
    for (const std::string& warning : warnings) {
        if (warning.find("no-egl") != std::string::npos) return true;
    }
    return false;
}

size_t channels_of(const FrameShape& shape) {
    return std::strcmp(shape.format, "RGBA") == 0 ? 4 : 3;
}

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
                                           FrameShape{"RGB", 320, 240},
                                           FrameShape{"RGBA", 75, 203}),
                         [](const auto& info) { return shape_name(info.param); });

struct BadDirectory {
    const char* name;
    const char* properties;  // after the good assets, so these win
    bool frames_drawn;       // a bad pendant directory leaves the avatar drawn
    const char* cause;       // part of a warning's text
};

void PrintTo(const BadDirectory& c, std::ostream* out) {
    *out << c.name;
}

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
                 (kSamples + "/mesh").c_str(), "pendant-dir",
                 (kSamples + "/pendants/glasses").c_str(), nullptr);
    GstBuffer* out = harness.push_and_pull(harness.foreign_buffer(input));
    ASSERT_NE(out, nullptr);
    EXPECT_NE(packed_pixels(out, harness.info()), input);
    gst_buffer_unref(out);
}

INSTANTIATE_TEST_SUITE_P(
    Directories, BadDirectories,
    ::testing::Values(
        BadDirectory{"model", "model-dir=/nonexistent/model", false,
                     "/nonexistent/model/config.ini"},
        BadDirectory{"mesh", "mesh-dir=/nonexistent/mesh", false, "/nonexistent/mesh"},
        BadDirectory{"pendant", "pendant-dir=/nonexistent/pendant", true,
                     "/nonexistent/pendant"},
        BadDirectory{"empty_model", "model-dir=", false, "model_dir is emptry"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qx_gst_test
