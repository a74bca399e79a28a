// Buffers as applications and upstream elements hand them to the element,
// with the recording renderer double behind the entry library (its render
// adds one to every byte of the frame it is handed): memory an application
// wrapped, and frames that come with a crop meta.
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

void PrintTo(const WrappedCase& c, std::ostream* out) {
    *out << c.name;
}

class WrappedApplicationMemory : public BuffersWithDouble,
                                 public ::testing::WithParamInterface<WrappedCase> {};

constexpr uint8_t kGuard = 0xa5;
constexpr size_t kGuardAfter = 32;

TEST_P(WrappedApplicationMemory, IsDrawnWithoutTouchingTheBytesAroundTheFrame) {
    const WrappedCase& c = GetParam();
    const std::vector<uint8_t> input = pattern_frame(c.shape, 4);
    std::vector<uint8_t> block(c.before + input.size() + kGuardAfter, kGuard);
    std::memcpy(block.data() + c.before, input.data(), input.size());

    GError* error = nullptr;
    GstElement* pipeline = gst_parse_launch(
        ("appsrc name=src format=time caps=" + caps_text(c.shape) + " ! qxavatar " + kEntry +
         kDirs + " ! appsink name=sink sync=false")
            .c_str(),
        &error);
    ASSERT_EQ(error, nullptr) << error->message;
    GstElement* src = gst_bin_get_by_name(GST_BIN(pipeline), "src");
    GstElement* sink = gst_bin_get_by_name(GST_BIN(pipeline), "sink");
    EXPECT_NE(gst_element_set_state(pipeline, GST_STATE_PLAYING), GST_STATE_CHANGE_FAILURE);

    // The only reference goes to appsrc, so the element may write the memory.
    GstBuffer* buffer = gst_buffer_new_wrapped_full(static_cast<GstMemoryFlags>(0), block.data(),
                                                    block.size(), c.before, input.size(),
                                                    nullptr, nullptr);
    GstFlowReturn flow = GST_FLOW_ERROR;
    g_signal_emit_by_name(src, "push-buffer", buffer, &flow);
    gst_buffer_unref(buffer);
    EXPECT_EQ(flow, GST_FLOW_OK);
    g_signal_emit_by_name(src, "end-of-stream", &flow);
    GstSample* sample = nullptr;
    g_signal_emit_by_name(sink, "pull-sample", &sample);
    EXPECT_NE(sample, nullptr);

    const std::vector<uint8_t> frame(block.begin() + static_cast<std::ptrdiff_t>(c.before),
                                     block.end() - static_cast<std::ptrdiff_t>(kGuardAfter));
    EXPECT_EQ(frame, plus_one(input)) << "the frame was not drawn in the application's memory";
    const auto is_guard = [](uint8_t byte) { return byte == kGuard; };
    EXPECT_TRUE(std::all_of(block.begin(), block.begin() + static_cast<std::ptrdiff_t>(c.before),
                            is_guard))
        << "bytes before the frame changed";
    EXPECT_TRUE(std::all_of(block.end() - static_cast<std::ptrdiff_t>(kGuardAfter), block.end(),
                            is_guard))
        << "bytes after the frame changed";
    EXPECT_TRUE(CategoryLog::instance().contains("copy: frames are copied"));

    if (sample != nullptr) gst_sample_unref(sample);
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(src);
    gst_object_unref(sink);
    gst_object_unref(pipeline);
    EXPECT_EQ(qxd_fault_count(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Blocks, WrappedApplicationMemory,
    ::testing::Values(WrappedCase{"RGBA_room_for_the_shape_words", {"RGBA", 16, 8}, 12},
                      WrappedCase{"RGB_a_header_before", {"RGB", 20, 6}, 64},
                      WrappedCase{"RGBA_at_the_block_start", {"RGBA", 9, 3}, 0}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qx_gst_test
