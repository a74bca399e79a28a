/*
 * Converts a frame between its own video format and packed RGBA, using scalers that open() builds
 * once for one frame shape. to_rgba() and from_rgba() only run those scalers, so open() must have
 * succeeded first and the frames must have the shape it was given. NV12 reaches RGBA by way of an
 * I420 buffer kept in the object; the way back is a single step. Since to_rgba() writes that
 * buffer, two such calls on one converter must not overlap.
 */
#include "frame_converter.h"

#include <obs.h>
#include <media-io/video-scaler.h>

namespace qxavatar_obs {

namespace {

// RGBA is full range whatever the frame's range is, so the scalers also stretch or squeeze the
// levels where the two differ.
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
    // The loop goes over the members' addresses so that it can null them, which lets close() run
    // twice or before open().
    for (video_scaler** scaler : {&into_planar_, &into_rgba_, &out_of_rgba_}) {
        if (*scaler != nullptr) video_scaler_destroy(*scaler);
        *scaler = nullptr;
    }
    planar_.clear();
}

bool FrameConverter::open(const FrameShape& shape, std::string* error) {
    // Besides freeing the old scalers, this nulls into_planar_, by which to_rgba() chooses its
    // path.
    close();
    shape_ = shape;
    const video_scale_info rgba = rgba_info(shape);
    const video_scale_info frame = frame_info(shape);
    // Same size both ways: the scale type only chooses how chroma planes of
    // half size are filled in and thinned out; fast bilinear is swscale's
    // usual choice for that.
    const video_scale_type type = VIDEO_SCALE_FAST_BILINEAR;
    bool made = true;
    if (shape.format == VIDEO_FORMAT_NV12) {
        // libswscale has no fast path from NV12 to RGBA but one from NV12 to
        // I420 and one from I420 to RGBA: the two take a quarter of the
        // time of its general path (BENCHMARKS.md).
        video_scale_info planar = frame;
        planar.format = VIDEO_FORMAT_I420;
        // Halves round up so that an odd last column or row keeps its chroma: 5 x 3 gives 3 * 2 =
        // 6 bytes a plane and 15 + 2 * 6 = 27 in all.
        const size_t chroma = size_t{(shape.width + 1) / 2} * ((shape.height + 1) / 2);
        planar_.assign(size_t{shape.width} * shape.height + 2 * chroma, 0);
        // The destination comes before the source in these calls.
        made = video_scaler_create(&into_planar_, &planar, &frame, type) == VIDEO_SCALER_SUCCESS &&
               video_scaler_create(&into_rgba_, &rgba, &planar, type) == VIDEO_SCALER_SUCCESS;
    } else {
        made = video_scaler_create(&into_rgba_, &rgba, &frame, type) == VIDEO_SCALER_SUCCESS;
    }
    if (!made || video_scaler_create(&out_of_rgba_, &frame, &rgba, type) != VIDEO_SCALER_SUCCESS) {
        // Drops whichever scalers were made before the failure.
        close();
        *error = std::string("OBS cannot convert frames of the format ") +
                 get_video_format_name(shape.format) + " to RGBA and back";
        return false;
    }
    return true;
}

bool FrameConverter::to_rgba(const obs_source_frame& frame, uint8_t* rgba) {
    uint8_t* output[1] = {rgba};
    const uint32_t output_lines[1] = {shape_.width * 4};
    // Null here means a format other than NV12, which takes one step.
    if (into_planar_ == nullptr) {
        return video_scaler_scale(into_rgba_, output, output_lines, frame.data, frame.linesize);
    }
    const uint32_t chroma_width = (shape_.width + 1) / 2;
    // Y, U and V lie end to end, sized as in open(): for 5 x 3 they start at 0, 15 and 21.
    uint8_t* planes[3] = {planar_.data(), planar_.data() + size_t{shape_.width} * shape_.height,
                          planar_.data() + size_t{shape_.width} * shape_.height +
                              size_t{chroma_width} * ((shape_.height + 1) / 2)};
    const uint32_t plane_lines[3] = {shape_.width, chroma_width, chroma_width};
    return video_scaler_scale(into_planar_, planes, plane_lines, frame.data, frame.linesize) &&
           video_scaler_scale(into_rgba_, output, output_lines, planes, plane_lines);
}

bool FrameConverter::from_rgba(const uint8_t* rgba, obs_source_frame& frame) const {
    const uint8_t* const input[1] = {rgba};
    const uint32_t input_lines[1] = {shape_.width * 4};
    return video_scaler_scale(out_of_rgba_, frame.data, frame.linesize, input, input_lines);
}

}  // namespace qxavatar_obs
