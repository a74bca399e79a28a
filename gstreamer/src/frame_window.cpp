#include "frame_window.h"

#include <algorithm>

namespace qxavatar {

FrameWindow visible_window(GstVideoFrame* frame, int width, int height, int pixel_bytes) {
    // The mapped frame may be larger than the caps: a crop meta comes with
    // a video meta describing the whole frame, and the caps the crop's size.
    const int frame_width = GST_VIDEO_FRAME_WIDTH(frame);
    const int frame_height = GST_VIDEO_FRAME_HEIGHT(frame);
    int x = 0;
    int y = 0;
    int w = width;
    int h = height;
    if (const GstVideoCropMeta* crop = gst_buffer_get_video_crop_meta(frame->buffer)) {
        x = static_cast<int>(std::min<guint>(crop->x, static_cast<guint>(frame_width)));
        y = static_cast<int>(std::min<guint>(crop->y, static_cast<guint>(frame_height)));
        w = static_cast<int>(std::min<guint>(crop->width, static_cast<guint>(frame_width)));
        h = static_cast<int>(std::min<guint>(crop->height, static_cast<guint>(frame_height)));
    }
    FrameWindow window;
    window.width = std::min(w, frame_width - x);
    window.height = std::min(h, frame_height - y);
    window.stride = static_cast<size_t>(GST_VIDEO_FRAME_PLANE_STRIDE(frame, 0));
    window.pixels = static_cast<uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(frame, 0)) +
                    static_cast<size_t>(y) * window.stride +
                    static_cast<size_t>(x) * static_cast<size_t>(pixel_bytes);
    return window;
}

}  // namespace qxavatar
