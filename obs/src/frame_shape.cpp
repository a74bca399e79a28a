/*
 * Derives the shape that conversions are chosen by from a source frame. The frame carries a colour
 * matrix rather than a named colour space, so the name is found by comparing that matrix with
 * OBS's own for each candidate.
 */
#include "frame_shape.h"

#include <cmath>

#include <obs.h>

namespace qxavatar_obs {

namespace {

// Compares within a small tolerance, so rounding in the floats does not hide a match.
bool same_matrix(const float* a, const float* b) {
    for (int i = 0; i < 16; ++i) {
        if (std::fabs(a[i] - b[i]) > 1e-4f) return false;
    }
    return true;
}

bool is_rgb(video_format format) {
    return format == VIDEO_FORMAT_RGBA || format == VIDEO_FORMAT_BGRA ||
           format == VIDEO_FORMAT_BGRX || format == VIDEO_FORMAT_BGR3;
}

}  // namespace

FrameShape shape_of(const obs_source_frame& frame) {
    FrameShape shape;
    shape.format = frame.format;
    shape.width = frame.width;
    shape.height = frame.height;
    shape.range = frame.full_range ? VIDEO_RANGE_FULL : VIDEO_RANGE_PARTIAL;
    // RGB frames count as full range whatever their flag says, and skip the matrix search.
    if (is_rgb(frame.format)) {
        shape.range = VIDEO_RANGE_FULL;
        return shape;
    }
    // The matrices a source gets from video_format_get_parameters_for_format.
    static const video_colorspace kKnown[] = {VIDEO_CS_709, VIDEO_CS_601, VIDEO_CS_2100_PQ};
    // The first match wins; with none, colorspace keeps the value FrameShape starts with.
    for (video_colorspace colorspace : kKnown) {
        float matrix[16], low[3], high[3];
        if (video_format_get_parameters_for_format(colorspace, shape.range, frame.format, matrix,
                                                   low, high) &&
            same_matrix(matrix, frame.color_matrix)) {
            shape.colorspace = colorspace;
            break;
        }
    }
    return shape;
}

}  // namespace qxavatar_obs
