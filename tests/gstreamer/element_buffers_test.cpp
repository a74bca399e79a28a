// Buffers as applications and upstream elements hand them to the element,
// with the recording renderer double behind the entry library (its render
// adds one to every byte of the frame it is handed): memory an application
// wrapped, and frames that come with a crop meta.
#include <gst/app/gstappsrc.h>
#include <gst/video/gstvideometa.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "double_calls.h"
#include "gst_fixture.h"

namespace qx_gst_test {
namespace {

class BuffersWithDouble : public ::testing::Test {
protected:
    void SetUp() override {
        qxd_reset();
        CategoryLog::instance().clear();
    }
};

// A frame inside a larger block of the application's, as a producer that
// hands appsrc windows of its own memory makes it: guard bytes before the
// frame (a header, the last pixels of the previous frame) and after it.
struct WrappedCase {
    const char* name;
    FrameShape shape;  // rows packed at the caps' default stride
    size_t before;     // bytes of the block before the frame
};

void PrintTo(const WrappedCase& c, std::ostream* out) { *out << c.name; }

class WrappedApplicationMemory : public BuffersWithDouble, public ::testing::WithParamInterface<WrappedCase> {};

constexpr uint8_t kGuard = 0xa5;
constexpr size_t kGuardAfter = 32;

TEST_P(WrappedApplicationMemory, IsDrawnWithoutTouchingTheBytesAroundTheFrame) {
    const WrappedCase& c = GetParam();
    const std::vector<uint8_t> input = pattern_frame(c.shape, 4);
    std::vector<uint8_t> block(c.before + input.size() + kGuardAfter, kGuard);
    std::memcpy(block.data() + c.before, input.data(), input.size());

    GError* error = nullptr;
    GstElement* pipeline = gst_parse_launch(("appsrc name=src format=time caps=" + caps_text(c.shape) + " ! qxavatar " +
                                             kEntry + kDirs + " ! appsink name=sink sync=false async=false")
                                                .c_str(),
                                            &error);
    ASSERT_EQ(error, nullptr) << error->message;
    GstElement* src = gst_bin_get_by_name(GST_BIN(pipeline), "src");
    GstElement* sink = gst_bin_get_by_name(GST_BIN(pipeline), "sink");
    // A sink that does not wait for a first buffer: the pipeline is PLAYING
    // when set_state returns, with no thread of its own still changing it
    // when the test ends.
    EXPECT_EQ(gst_element_set_state(pipeline, GST_STATE_PLAYING), GST_STATE_CHANGE_SUCCESS);

    // appsrc takes the only reference, so the element may write the memory.
    GstBuffer* buffer = gst_buffer_new_wrapped_full(static_cast<GstMemoryFlags>(0), block.data(), block.size(),
                                                    c.before, input.size(), nullptr, nullptr);
    EXPECT_EQ(gst_app_src_push_buffer(GST_APP_SRC(src), buffer), GST_FLOW_OK);
    EXPECT_EQ(gst_app_src_end_of_stream(GST_APP_SRC(src)), GST_FLOW_OK);
    GstSample* sample = nullptr;
    g_signal_emit_by_name(sink, "pull-sample", &sample);
    EXPECT_NE(sample, nullptr);

    const std::vector<uint8_t> frame(block.begin() + static_cast<std::ptrdiff_t>(c.before),
                                     block.end() - static_cast<std::ptrdiff_t>(kGuardAfter));
    EXPECT_EQ(frame, plus_one(input)) << "the frame was not drawn in the application's memory";
    const auto is_guard = [](uint8_t byte) { return byte == kGuard; };
    EXPECT_TRUE(std::all_of(block.begin(), block.begin() + static_cast<std::ptrdiff_t>(c.before), is_guard))
        << "bytes before the frame changed";
    EXPECT_TRUE(std::all_of(block.end() - static_cast<std::ptrdiff_t>(kGuardAfter), block.end(), is_guard))
        << "bytes after the frame changed";
    EXPECT_TRUE(CategoryLog::instance().contains("copy: frames are copied"));

    if (sample != nullptr) gst_sample_unref(sample);
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(src);
    gst_object_unref(sink);
    gst_object_unref(pipeline);
    EXPECT_EQ(qxd_fault_count(), 0);
}

INSTANTIATE_TEST_SUITE_P(Blocks, WrappedApplicationMemory,
                         ::testing::Values(WrappedCase{"RGBA_room_for_the_shape_words", {"RGBA", 16, 8}, 12},
                                           WrappedCase{"RGB_a_header_before", {"RGB", 20, 6}, 64},
                                           WrappedCase{"RGBA_at_the_block_start", {"RGBA", 9, 3}, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

// videocrop in front of the element, over a solid frame; a harness sink that
// takes crop metas (it answers the allocation query with the crop meta API)
// or does not. Either way the avatar goes where the crop leaves the frame
// visible, and only there.
struct CropCase {
    const char* name;
    bool sink_takes_crop_meta;
};

void PrintTo(const CropCase& c, std::ostream* out) { *out << c.name; }

class Crops : public BuffersWithDouble, public ::testing::WithParamInterface<CropCase> {};

constexpr int kFullWidth = 64, kFullHeight = 48;
constexpr int kLeft = 20, kTop = 6, kRight = 4, kBottom = 2;
constexpr uint8_t kColor[3] = {0x20, 0x40, 0x60};

// Pixels of a mapped RGB frame that are kColor plus add, inside and outside
// the rectangle (x, y, w, h).
struct ColorCount {
    size_t inside = 0;
    size_t outside = 0;
};

ColorCount count_color(GstBuffer* buffer, const GstVideoInfo& caps, int x, int y, int w, int h, uint8_t add) {
    ColorCount count;
    GstVideoInfo info = caps;
    GstVideoFrame frame;
    if (!gst_video_frame_map(&frame, &info, buffer, GST_MAP_READ)) return count;
    for (int row = 0; row < GST_VIDEO_FRAME_HEIGHT(&frame); ++row) {
        const auto* pixel = static_cast<const uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(&frame, 0)) +
                            row * GST_VIDEO_FRAME_PLANE_STRIDE(&frame, 0);
        for (int column = 0; column < GST_VIDEO_FRAME_WIDTH(&frame); ++column, pixel += 3) {
            bool same = true;
            for (int c = 0; c < 3; ++c) same = same && pixel[c] == uint8_t(kColor[c] + add);
            if (!same) continue;
            const bool in = column >= x && column < x + w && row >= y && row < y + h;
            ++(in ? count.inside : count.outside);
        }
    }
    gst_video_frame_unmap(&frame);
    return count;
}

TEST_P(Crops, TheAvatarIsDrawnIntoTheVisibleRectangleOnly) {
    const int width = kFullWidth - kLeft - kRight, height = kFullHeight - kTop - kBottom;
    const FrameShape cropped{"RGB", width, height};
    const std::string upstream =
        "videotestsrc pattern=solid-color foreground-color=0xff204060 "
        "! video/x-raw,format=RGB,width=" +
        std::to_string(kFullWidth) + ",height=" + std::to_string(kFullHeight) +
        ",framerate=30/1 ! videocrop left=" + std::to_string(kLeft) + " top=" + std::to_string(kTop) +
        " right=" + std::to_string(kRight) + " bottom=" + std::to_string(kBottom);
    ElementHarness harness(kEntry + kDirs, cropped, Upstream{upstream});
    if (GetParam().sink_takes_crop_meta) {
        gst_harness_add_propose_allocation_meta(harness.h(), GST_VIDEO_CROP_META_API_TYPE, nullptr);
    }
    ASSERT_EQ(gst_harness_src_crank_and_push_many(harness.h(), 0, 1), GST_FLOW_OK);
    GstBuffer* out = gst_harness_pull(harness.h());
    ASSERT_NE(out, nullptr);

    const GstVideoCropMeta* crop = gst_buffer_get_video_crop_meta(out);
    EXPECT_EQ(crop != nullptr, GetParam().sink_takes_crop_meta);
    const size_t visible = static_cast<size_t>(width) * height;
    if (crop != nullptr) {
        // The whole frame, the crop meta saying which part is shown.
        EXPECT_EQ(crop->x, guint(kLeft));
        EXPECT_EQ(crop->y, guint(kTop));
        const ColorCount drawn = count_color(out, harness.info(), kLeft, kTop, width, height, 1);
        const ColorCount left = count_color(out, harness.info(), kLeft, kTop, width, height, 0);
        EXPECT_EQ(drawn.inside, visible);
        EXPECT_EQ(drawn.outside, 0u);
        EXPECT_EQ(left.outside, size_t(kFullWidth) * kFullHeight - visible);
    } else {
        // videocrop cropped for real.
        EXPECT_EQ(count_color(out, harness.info(), 0, 0, width, height, 1).inside, visible);
    }
    const std::vector<qxd_call> renders = calls_of(QXD_RENDER);
    ASSERT_EQ(renders.size(), 1u);
    EXPECT_EQ(renders[0].shape0, height);
    EXPECT_EQ(renders[0].shape1, width);
    gst_buffer_unref(out);
    EXPECT_EQ(qxd_fault_count(), 0);
}

INSTANTIATE_TEST_SUITE_P(Sinks, Crops,
                         ::testing::Values(CropCase{"sink_takes_crop_meta", true},
                                           CropCase{"sink_without_crop_meta", false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qx_gst_test
