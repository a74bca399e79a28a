// The colour matrix of a frame: the luma weights of its colour space and
// whether it uses the full range of a byte or the limited (studio) range,
// as OBS reports them for a source frame; and that matrix as the integer
// coefficients the RGBA to YUV kernels (rgba_to_yuv.h) and the YUV to RGBA
// kernels (yuv_to_rgba.h) work with.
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

// The way in, in signed 16-bit lanes with 5 fraction bits: luma Y taken as
// Y * 256 times y (unsigned, high 16 bits of the product: Y times the range's
// luma scale, times 32), plus bias (the luma offset scaled, and one half for
// the final shift); a chroma value C as (C - 128) * 256 times a weight
// (signed, high 16 bits: C - 128 times the weight's factor, times 32).
// R = luma + v_r V', G = luma - u_g U' - v_g V', B = luma + u_b U'; each
// shifted right by 5 and clamped to a byte. Every truncation is under 1/32
// of a level, so the bytes stay within one level of the exact conversion;
// no sum leaves the signed 16-bit range.
struct RgbCoefficients {
    int16_t y;
    int16_t bias;
    int16_t v_r, u_g, v_g, u_b;
};

RgbCoefficients rgb_coefficients(const YuvMatrix& matrix);

}  // namespace qxavatar_obs
