// The part of a video frame the avatar is drawn into: the rectangle a crop
// meta leaves visible when the buffer carries one (the pixels outside it are
// not shown downstream), else the frame of the caps.
#pragma once

#include <gst/video/video.h>

#include <cstddef>
#include <cstdint>

namespace qxavatar {

struct FrameWindow {
    uint8_t* pixels = nullptr;  // its top left pixel, in the mapped frame
    size_t stride = 0;          // bytes from a row to the next
    int32_t width = 0;
    int32_t height = 0;

    bool empty() const { return width <= 0 || height <= 0; }
};

// The window of a mapped single-plane frame whose caps are width x height
// pixels of pixel_bytes each. A crop rectangle that reaches past the frame
// is cut at its edges; one wholly outside gives an empty window.
FrameWindow visible_window(GstVideoFrame* frame, int width, int height, int pixel_bytes);

}  // namespace qxavatar
