// The layout of the frames a source hands the filter: when any of it
// changes, the conversions and the renderer handle are made anew.
#pragma once

#include <cstdint>

#include <media-io/video-io.h>

struct obs_source_frame;

namespace qxavatar_obs {

struct FrameShape {
    video_format format = VIDEO_FORMAT_NONE;
    uint32_t width = 0;
    uint32_t height = 0;
    video_range_type range = VIDEO_RANGE_DEFAULT;
    video_colorspace colorspace = VIDEO_CS_DEFAULT;

    bool operator==(const FrameShape& other) const {
        return format == other.format && width == other.width && height == other.height &&
               range == other.range && colorspace == other.colorspace;
    }
    bool operator!=(const FrameShape& other) const { return !(*this == other); }
};

// The frame's shape; its colour space read back from its colour matrix (a
// source frame carries the matrix, not the name). Allocates nothing.
FrameShape shape_of(const obs_source_frame& frame);

}  // namespace qxavatar_obs
