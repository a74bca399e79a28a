// How one video frame reaches the entry library, which reads three shape
// words right before the pixels and needs rows tightly packed.
//
// The library is handed the frame's visible window (frame_window.h): the
// whole frame, or the rectangle a crop meta leaves visible. In place: when
// the window starts the memory of a buffer of FrameRecordPool (whose bytes
// before the pixels are reserved for the element) and its rows are packed,
// the shape words go into those bytes and the library renders the buffer's
// own pixels. Otherwise the window is copied into a record of the element's
// own and, when rendered, back. Both give the same bytes.
#pragma once

#include <gst/video/video.h>

#include <cstdint>
#include <vector>

#include "entry_session.h"
#include "frame_window.h"

namespace qxavatar {

enum class FramePath { kNone, kInPlace, kCopy };

class FrameRecord {
public:
    // Sets the caps' frame size and channel count (3 RGB, 4 RGBA).
    void configure(int width, int height, int channels);

    // Renders frame's visible window through session. *path tells which way
    // it went and, for the copy, *why_copied why; a window with nothing
    // visible is not handed to the library and leaves both as they were.
    // The library's result; a frame it did not render is left as it came.
    // The first frame copied allocates the record, later ones of the same
    // size or smaller reuse it.
    int32_t render(EntrySession& session, GstVideoFrame* frame, FramePath* path,
                   const char** why_copied);

private:
    // Where the frame record would start in frame's own memory, or null with
    // *why_not set.
    uint8_t* record_in_place(GstVideoFrame* frame, const FrameWindow& window,
                             const char** why_not) const;
    void write_shape(uint8_t* record, const FrameWindow& window) const;
    int32_t render_copy(EntrySession& session, const FrameWindow& window, const char** why_copied);

    int32_t width_ = 0;
    int32_t height_ = 0;
    int32_t channels_ = 0;
    std::vector<uint8_t> copy_;
};

}  // namespace qxavatar
