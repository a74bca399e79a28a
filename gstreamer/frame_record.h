// How one video frame reaches the entry library, which reads three shape
// words right before the pixels and needs rows tightly packed.
//
// In place: when the frame's memory reserves at least 12 bytes before its
// pixels (the buffers of FrameRecordPool do) and its rows are packed, the
// shape words go into those bytes and the library renders the buffer's own
// pixels. Otherwise the frame is copied into a record of the element's own
// and, when rendered, back. Both give the same bytes.
#pragma once

#include <gst/video/video.h>

#include <cstdint>
#include <vector>

#include "entry_session.h"

namespace qxavatar {

enum class FramePath { kNone, kInPlace, kCopy };

class FrameRecord {
public:
    // Sets the frame size and channel count (3 RGB, 4 RGBA).
    void configure(int width, int height, int channels);

    // Renders frame through session. *path tells which way it went and, for
    // the copy, *why_copied why. The library's result; a frame it did not
    // render is left as it came. The first frame copied allocates the record,
    // later ones reuse it.
    int32_t render(EntrySession& session, GstVideoFrame* frame, FramePath* path,
                   const char** why_copied);

    // Where the frame record would start in frame's own memory, or null with
    // *why_not set.
    uint8_t* record_in_place(GstVideoFrame* frame, const char** why_not) const;

private:
    void write_shape(uint8_t* record) const;

    int32_t width_ = 0;
    int32_t height_ = 0;
    int32_t channels_ = 0;
    size_t row_bytes_ = 0;
    std::vector<uint8_t> copy_;
};

}  // namespace qxavatar
