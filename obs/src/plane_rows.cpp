/*
 * Looks up, by pixel format, a frame's plane count and the right shift that turns a frame row into
 * each plane's row.
 */
#include "plane_rows.h"

namespace qxavatar_obs {

// With shift 1, frame rows 6 and 7 both map to chroma row 3.
bool plane_row_shifts(video_format format, int* planes, uint32_t shifts[4]) {
    // Planes not named in a case keep shift 0, one plane row per frame row.
    for (int i = 0; i < 4; ++i) shifts[i] = 0;
    switch (format) {
        case VIDEO_FORMAT_NV12:
            *planes = 2;
            shifts[1] = 1;
            return true;
        case VIDEO_FORMAT_I420:
            *planes = 3;
            shifts[1] = shifts[2] = 1;
            return true;
        case VIDEO_FORMAT_I40A:  // 4:2:0 colour, alpha at full size
            *planes = 4;
            shifts[1] = shifts[2] = 1;
            return true;
        // I422 halves chroma in width only, so its rows need no shift.
        case VIDEO_FORMAT_I422:
        case VIDEO_FORMAT_I444:
            *planes = 3;
            return true;
        case VIDEO_FORMAT_YUY2:
        case VIDEO_FORMAT_UYVY:
        case VIDEO_FORMAT_YVYU:
        case VIDEO_FORMAT_RGBA:
        case VIDEO_FORMAT_BGRA:
        case VIDEO_FORMAT_BGRX:
        case VIDEO_FORMAT_BGR3:
        case VIDEO_FORMAT_Y800:
            *planes = 1;
            return true;
        default:
            return false;
    }
}

}  // namespace qxavatar_obs
