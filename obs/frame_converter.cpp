#include "frame_converter.h"

#include <obs.h>
#include <media-io/video-scaler.h>

namespace qxavatar_obs {

namespace {

video_scale_info rgba_info(const FrameShape& shape) {
    video_scale_info info{};
    info.format = VIDEO_FORMAT_RGBA;
    info.width = shape.width;
    info.height = shape.height;
    info.range = VIDEO_RANGE_FULL;
    info.colorspace = shape.colorspace;
    return info;
}

video_scale_info frame_info(const FrameShape& shape) {
    video_scale_info info{};
    info.format = shape.format;
    info.width = shape.width;
    info.height = shape.height;
    info.range = shape.range;
    info.colorspace = shape.colorspace;
    return info;
}

}  // namespace

FrameConverter::~FrameConverter() {
    close();
}

void FrameConverter::close() {
    if (into_rgba_ != nullptr) video_scaler_destroy(into_rgba_);
    if (out_of_rgba_ != nullptr) video_scaler_destroy(out_of_rgba_);
    into_rgba_ = nullptr;
    out_of_rgba_ = nullptr;
}

bool FrameConverter::open(const FrameShape& shape, std::string* error) {
    close();
    shape_ = shape;
    const video_scale_info rgba = rgba_info(shape);
    const video_scale_info frame = frame_info(shape);
    // Same size both ways: the scale type only chooses how chroma planes of
    // half size are filled in and thinned out; bilinear is swscale's
    // usual choice for that.
    if (video_scaler_create(&into_rgba_, &rgba, &frame, VIDEO_SCALE_FAST_BILINEAR) != VIDEO_SCALER_SUCCESS ||
        video_scaler_create(&out_of_rgba_, &frame, &rgba, VIDEO_SCALE_FAST_BILINEAR) != VIDEO_SCALER_SUCCESS) {
        close();
        *error = std::string("OBS cannot convert frames of the format ") +
                 get_video_format_name(shape.format) + " to RGBA and back";
        return false;
    }
    return true;
}

bool FrameConverter::to_rgba(const obs_source_frame& frame, uint8_t* rgba) const {
    uint8_t* output[1] = {rgba};
    const uint32_t output_lines[1] = {shape_.width * 4};
    return video_scaler_scale(into_rgba_, output, output_lines, frame.data, frame.linesize);
}

bool FrameConverter::from_rgba(const uint8_t* rgba, obs_source_frame& frame) const {
    const uint8_t* const input[1] = {rgba};
    const uint32_t input_lines[1] = {shape_.width * 4};
    return video_scaler_scale(out_of_rgba_, frame.data, frame.linesize, input, input_lines);
}

}  // namespace qxavatar_obs
