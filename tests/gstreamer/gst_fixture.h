// What the qxavatar suites share: GStreamer set up for the test program, the
// element in a GstHarness with a bus, the element's debug output and bus
// warnings as the application sees them, and frames for either path (a
// buffer of the element's own pool, and a buffer of a foreign allocation).
#pragma once

#include <gst/check/gstharness.h>
#include <gst/video/video.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <mutex>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace qx_gst_test {

// The messages the element wrote to its debug category (level INFO and up)
// since the last clear().
class CategoryLog {
public:
    static CategoryLog& instance();
    void clear();
    std::vector<std::string> messages();
    // Messages written at exactly that level.
    std::vector<std::string> messages_at(GstDebugLevel level);
    bool contains(const std::string& part);
    void add(GstDebugLevel level, const std::string& message);

private:
    std::mutex mutex_;
    std::vector<std::pair<GstDebugLevel, std::string>> messages_;
};

// Installs the log capture; call once, after gst_init.
void capture_category_log();

struct FrameShape {
    const char* format;  // "RGB" or "RGBA"
    int width;
    int height;
};

std::string caps_text(const FrameShape& shape);
// Test names and failure messages show a shape as "RGB_161x97".
std::string shape_name(const FrameShape& shape);
void PrintTo(const FrameShape& shape, std::ostream* out);

// Elements before the element in a harness, in gst-launch's words; what
// they give the element has the caps of the harness's shape.
struct Upstream {
    std::string launch;
};

// The element with properties set (name=value pairs, as gst-launch takes
// them), in a harness whose src caps are shape's, with a bus of its own.
class ElementHarness {
public:
    ElementHarness(const std::string& properties, const FrameShape& shape);
    // With upstream a videotestsrc (pattern ball) of the given shape; the
    // harness's sink takes GstVideoMeta (as videoconvert does) unless told.
    ElementHarness(const std::string& properties, const FrameShape& shape, bool videotestsrc,
                   bool downstream_takes_video_meta = true);
    // With upstream those elements; the harness's sink takes GstVideoMeta.
    ElementHarness(const std::string& properties, const FrameShape& shape, const Upstream& upstream);
    ~ElementHarness();
    ElementHarness(const ElementHarness&) = delete;
    ElementHarness& operator=(const ElementHarness&) = delete;

    GstHarness* h() const { return harness_; }
    GstElement* element() const { return harness_->element; }
    // Whether start() succeeded (the element reached PLAYING).
    bool started() const;

    // A frame from the buffer pool the element proposes upstream, with
    // GstVideoMeta taken (the zero-copy path), filled from packed pixels.
    GstBuffer* pool_buffer(const std::vector<uint8_t>& packed);
    // A frame of plain system memory (no reserved bytes), with the default
    // stride of the caps or, with reserved > 0, that many bytes reserved.
    GstBuffer* foreign_buffer(const std::vector<uint8_t>& packed, gsize reserved = 0);

    // Pushes buffer, pulls what comes out; null when nothing came out.
    GstBuffer* push_and_pull(GstBuffer* buffer, GstFlowReturn* result = nullptr);

    // Warning texts posted on the bus since the last call.
    std::vector<std::string> take_warnings();
    // The same with each warning's debug detail: {text, detail} pairs.
    std::vector<std::pair<std::string, std::string>> take_warnings_with_details();
    // Error texts (with debug detail) posted on the bus since the last call.
    std::vector<std::string> take_errors();

    const GstVideoInfo& info() const { return info_; }

private:
    void set_up(const std::string& properties, const FrameShape& shape, const std::string& upstream,
                bool downstream_takes_video_meta);
    std::vector<std::pair<std::string, std::string>> take(GstMessageType type);

    GstHarness* harness_ = nullptr;
    GstBus* bus_ = nullptr;
    GstBufferPool* pool_ = nullptr;
    GstVideoInfo info_;
};

// The pixels of a frame buffer with rows packed (its stride taken off).
std::vector<uint8_t> packed_pixels(GstBuffer* buffer, const GstVideoInfo& info);
// Bytes of a repeatable pattern, packed frame size of shape.
std::vector<uint8_t> pattern_frame(const FrameShape& shape, uint32_t seed);
// Address of the first pixel of a frame buffer, as mapped for reading.
const uint8_t* first_pixel(GstBuffer* buffer, const GstVideoInfo& info);

}  // namespace qx_gst_test
