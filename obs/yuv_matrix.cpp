/*
 * Turns a colour space and range into luma weights, and those into integer weights and biases for
 * fixed-point sums.
 */
#include "yuv_matrix.h"

#include <cmath>

namespace qxavatar_obs {

namespace {

// Rounds to the nearest 1/32768. A weight must stay below 1.0, which would give 32768 and not fit
// int16_t; full-range BT.709 green, 0.7152, gives 23436.
int16_t fixed(double weight) {
    return static_cast<int16_t>(std::lround(weight * (1 << kLumaShift)));
}

}  // namespace

YuvMatrix yuv_matrix(video_colorspace colorspace, video_range_type range) {
    YuvMatrix matrix;
    switch (colorspace) {
        case VIDEO_CS_601:
            matrix.kr = 0.299;
            matrix.kb = 0.114;
            break;
        case VIDEO_CS_2100_PQ:
        case VIDEO_CS_2100_HLG:
            matrix.kr = 0.2627;
            matrix.kb = 0.0593;
            break;
        default:
            break;
    }
    matrix.full_range = range == VIDEO_RANGE_FULL;
    return matrix;
}

YuvCoefficients yuv_coefficients(const YuvMatrix& matrix) {
    const double kr = matrix.kr, kb = matrix.kb, kg = 1.0 - kr - kb;
    const double luma_scale = matrix.full_range ? 1.0 : 219.0 / 255.0;
    const double chroma_scale = matrix.full_range ? 1.0 : 224.0 / 255.0;
    // Cb = (B - Y') / (2 (1 - kb)), Cr = (R - Y') / (2 (1 - kr)), scaled.
    const double cb = chroma_scale / (2.0 * (1.0 - kb));
    const double cr = chroma_scale / (2.0 * (1.0 - kr));
    // Zeroed first, so the fourth weight of each output, alpha's, stays 0.
    YuvCoefficients c{};
    c.y[0] = fixed(kr * luma_scale);
    c.y[1] = fixed(kg * luma_scale);
    c.y[2] = fixed(kb * luma_scale);
    c.u[0] = fixed(-kr * cb);
    c.u[1] = fixed(-kg * cb);
    c.u[2] = fixed((1.0 - kb) * cb);
    c.v[0] = fixed((1.0 - kr) * cr);
    c.v[1] = fixed(-kg * cr);
    c.v[2] = fixed(-kb * cr);
    const int32_t y_offset = matrix.full_range ? 0 : 16;
    c.y_bias = (y_offset << kLumaShift) + (1 << (kLumaShift - 1));
    // The weights have 15 fraction bits, but a sum of four pixels is four times their mean, so the
    // offset sits at 17 bits: 16777216, plus 65536 for one half.
    c.chroma_bias = (128 << kChromaShift) + (1 << (kChromaShift - 1));
    return c;
}

}  // namespace qxavatar_obs
