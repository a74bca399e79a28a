// The two conversions around the render: a source frame (NV12, I420, YUY2,
// BGRA, ... whatever OBS hands an asynchronous filter) into the RGBA pixels
// of a frame record, and the rendered pixels back into the frame's own
// planes, in its own format, range and colour space. Both through OBS's
// video_scaler (libswscale), at the frame's size.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "frame_shape.h"

struct obs_source_frame;
struct video_scaler;

namespace qxavatar_obs {

class FrameConverter {
public:
    FrameConverter() = default;
    ~FrameConverter();
    FrameConverter(const FrameConverter&) = delete;
    FrameConverter& operator=(const FrameConverter&) = delete;

    // False, with *error saying which conversion OBS cannot make, for a
    // format it does not convert.
    bool open(const FrameShape& shape, std::string* error);

    // rgba: width * height * 4 bytes, rows tightly packed. Neither call
    // allocates.
    bool to_rgba(const obs_source_frame& frame, uint8_t* rgba);
    bool from_rgba(const uint8_t* rgba, obs_source_frame& frame) const;

    const FrameShape& shape() const { return shape_; }

private:
    void close();

    FrameShape shape_;
    // NV12 goes to RGBA through I420 (planar_), on libswscale's fast paths.
    video_scaler* into_planar_ = nullptr;
    std::vector<uint8_t> planar_;
    video_scaler* into_rgba_ = nullptr;
    video_scaler* out_of_rgba_ = nullptr;
};

}  // namespace qxavatar_obs
