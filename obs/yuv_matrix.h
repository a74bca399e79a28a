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

// The matrix in fixed point, 15 fraction bits: per output, the weights of
// R, G, B and 0 for the ignored alpha, as the kernels multiply 16-bit lanes
// of RGBA pixels; and the bias that rounds and offsets a single pixel's
// luma (y_bias) or the sum of four pixels' chroma (chroma_bias, 17 bits).
struct YuvCoefficients {
    int16_t y[4];
    int16_t u[4];
    int16_t v[4];
    int32_t y_bias;
    int32_t chroma_bias;
};

inline constexpr int kLumaShift = 15;
// Chroma is worked out from the sum of a 2x2 block of pixels (4:2:0; a
// 4:2:2 pair counts twice): two bits more.
inline constexpr int kChromaShift = 17;

YuvCoefficients yuv_coefficients(const YuvMatrix& matrix);

}  // namespace qxavatar_obs
