/*
 * Turns a colour space and range into luma weights, and those into integer factors for RGB to YUV
 * and back. Both directions take green's weight as what red's and blue's leave of 1.
 */
#include "yuv_matrix.h"

#include <cmath>

namespace qxavatar_obs {

namespace {

// Scales to 16 fractional bits: 0.299 gives 19595. The sign is dropped because the kernels
// subtract the negative terms. A factor of 1.0 would wrap to 0, so factors must stay below it.
uint16_t weight(double w) { return static_cast<uint16_t>(std::lround(std::fabs(w) * 65536.0)); }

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
        // Other colour spaces keep the weights YuvMatrix starts with.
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
    YuvCoefficients c{};
    c.y_r = weight(kr * luma_scale);
    c.y_g = weight(kg * luma_scale);
    c.y_b = weight(kb * luma_scale);
    c.u_r = weight(kr * cb);
    c.u_g = weight(kg * cb);
    c.u_b = weight((1.0 - kb) * cb);
    c.v_r = weight((1.0 - kr) * cr);
    c.v_g = weight(kg * cr);
    c.v_b = weight(kb * cr);
    // Limited range gives 16 * 256 + 128 = 4224; the 128 rounds the later shift by 8.
    c.y_bias = static_cast<uint16_t>(((matrix.full_range ? 0 : 16) << 8) + 128);
    // 127 rather than 128 keeps full-range pure blue within 16 bits: 32768 + 32640 + 127 = 65535,
    // where one more would wrap to 0.
    c.chroma_bias = (128 << 8) + 127;
    return c;
}

RgbCoefficients rgb_coefficients(const YuvMatrix& matrix) {
    const double kr = matrix.kr, kb = matrix.kb, kg = 1.0 - kr - kb;
    const double luma_scale = matrix.full_range ? 1.0 : 255.0 / 219.0;
    const double chroma_scale = matrix.full_range ? 1.0 : 255.0 / 224.0;
    const double v_r = 2.0 * (1.0 - kr) * chroma_scale;
    const double u_b = 2.0 * (1.0 - kb) * chroma_scale;
    // G = (Y' - kr R - kb B) / kg: the chroma terms of R and B weighted.
    const double u_g = kb * u_b / kg, v_g = kr * v_r / kg;
    // 13 fractional bits leave an int16_t room for factors just under 4; limited-range luma, 255 /
    // 219, becomes 9539.
    const auto fixed = [](double factor) {
        return static_cast<int16_t>(std::lround(factor * 8192.0));
    };
    RgbCoefficients c{};
    c.y = fixed(luma_scale);
    // Counted in 1/32 of a level, with 16 as the rounding half: limited range gives -596 + 16 =
    // -580.
    c.bias = static_cast<int16_t>(
        std::lround(-(matrix.full_range ? 0.0 : 16.0) * luma_scale * 32.0) + 16);
    c.v_r = fixed(v_r);
    c.u_g = fixed(u_g);
    c.v_g = fixed(v_g);
    c.u_b = fixed(u_b);
    return c;
}

}  // namespace qxavatar_obs
