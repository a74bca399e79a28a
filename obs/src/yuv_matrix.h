// The colour matrix of a frame: the luma weights of its colour space and
// whether it uses the full range of a byte or the limited (studio) range,
// as OBS reports them for a source frame; and that matrix as the integer
// coefficients the RGBA to YUV kernels (rgba_to_yuv.h) work with.
#pragma once

#include <cstdint>

#include <media-io/video-io.h>

namespace qxavatar_obs {

// Y' = kr R + (1 - kr - kb) G + kb B; Pb, Pr the scaled differences B - Y',
// R - Y'. Limited range: Y 16 to 235, Cb and Cr 16 to 240; full range: Y 0
// to 255, Cb and Cr 128 +- 127.5.
struct YuvMatrix {
    double kr = 0.2126;
    double kb = 0.0722;
    bool full_range = false;
};

// BT.601, BT.709 (also for the default and sRGB colour spaces, as OBS
// takes them) or BT.2020 (the two BT.2100 colour spaces).
YuvMatrix yuv_matrix(video_colorspace colorspace, video_range_type range);

// The matrix as the kernels work it out, in 16-bit lanes: a channel
// level v (or the mean of the pixels a chroma sample covers) taken as
// v * 256, multiplied by a weight of 16 fraction bits keeping the high 16
// bits of the product (v * weight / 256, truncated), the terms and the bias
// added, the sum shifted right by 8. Chroma weights are magnitudes: Cb
// gains with blue and loses with red and green, Cr gains with red and loses
// with green and blue, in every colour space. No sum leaves 0 to 65535.
struct YuvCoefficients {
    uint16_t y_r, y_g, y_b;
    uint16_t u_r, u_g, u_b;  // Cb = bias + u_b B - u_r R - u_g G
    uint16_t v_r, v_g, v_b;  // Cr = bias + v_r R - v_g G - v_b B
    uint16_t y_bias;         // the luma offset and one half, in 1/256 levels
    uint16_t chroma_bias;    // 128 and a little under one half (255.5 stays 255)
};

YuvCoefficients yuv_coefficients(const YuvMatrix& matrix);

}  // namespace qxavatar_obs
