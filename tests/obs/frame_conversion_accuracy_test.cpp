// The filter's conversions against an exact conversion in floating point,
// for each format converted without video_scaler, colour space and range:
// the way back (libyuv's for BT.601, the filter's kernels for the others)
// within 1 level of luma and 2 of chroma (chroma the mean of the pixels a
// sample covers), on a table of colours and edges and on random pixels; the
// way in, each pixel by the chroma sample it lies in, within 1 level for
// NV12 and I420 (the filter's kernels) and 3 for YUY2 (libyuv's fixed-point
// matrices; more in blue for two of them, below). And the two kernels of
// each way give the same bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "frame_converter.h"
#include "frame_shape.h"
#include "rgba_to_yuv.h"
#include "test_frame.h"
#include "yuv_matrix.h"
#include "yuv_to_rgba.h"

namespace {

using qx_test::TestFrame;
using qxavatar_obs::FrameConverter;
using qxavatar_obs::YuvMatrix;

// ---- the exact conversions --------------------------------------------------

struct Yuv {
    // Left unrounded, so that the distance measured later is the whole error of the converter, its
    // rounding included.
    double y, u, v;
};

// Takes levels from 0 to 255; the weight of green is whatever kr and kb leave of 1. In limited
// range, white gives 16 + 219 = 235. Pure blue has b - luma = 255 * (1 - kb), which the division
// turns into 127.5 and the scale into 112, so u is 240. In full range the same blue gives 255.5,
// beyond a byte, which is why callers clamp.
Yuv exact_yuv(const YuvMatrix& m, double r, double g, double b) {
    const double luma = m.kr * r + (1 - m.kr - m.kb) * g + m.kb * b;
    const double luma_scale = m.full_range ? 1.0 : 219.0 / 255.0;
    const double chroma_scale = m.full_range ? 1.0 : 224.0 / 255.0;
    return {(m.full_range ? 0.0 : 16.0) + luma * luma_scale, 128.0 + chroma_scale * (b - luma) / (2 * (1 - m.kb)),
            128.0 + chroma_scale * (r - luma) / (2 * (1 - m.kr))};
}

// The inverse of exact_yuv. Many combinations of legal luma and chroma are no RGB colour at all,
// so results can fall below 0 or above 255; the caller clamps them as a byte would.
std::array<double, 3> exact_rgb(const YuvMatrix& m, double y, double u, double v) {
    const double luma_scale = m.full_range ? 1.0 : 219.0 / 255.0;
    const double chroma_scale = m.full_range ? 1.0 : 224.0 / 255.0;
    const double luma = (y - (m.full_range ? 0.0 : 16.0)) / luma_scale;
    const double pb = (u - 128.0) / chroma_scale, pr = (v - 128.0) / chroma_scale;
    const double r = luma + 2 * (1 - m.kr) * pr;
    const double b = luma + 2 * (1 - m.kb) * pb;
    // Solves the definition of luma for green, so red and blue must be worked out first.
    const double g = (luma - m.kr * r - m.kb * b) / (1 - m.kr - m.kb);
    return {r, g, b};
}

// Brings an exact level to the ends of a byte before it is compared, since no converter can store
// more than 255 or less than 0.
double clamped(double level) { return std::min(255.0, std::max(0.0, level)); }

// ---- the cases --------------------------------------------------------------

struct Space {
    video_colorspace colorspace;
    video_range_type range;
    const char* name;
};

// The BT2020 rows use the PQ colour space, but the tests look at its matrix and range only: the
// exact functions above apply no transfer curve.
const Space kSpaces[] = {
    {VIDEO_CS_601, VIDEO_RANGE_PARTIAL, "BT601_limited"},      {VIDEO_CS_601, VIDEO_RANGE_FULL, "BT601_full"},
    {VIDEO_CS_709, VIDEO_RANGE_PARTIAL, "BT709_limited"},      {VIDEO_CS_709, VIDEO_RANGE_FULL, "BT709_full"},
    {VIDEO_CS_2100_PQ, VIDEO_RANGE_PARTIAL, "BT2020_limited"}, {VIDEO_CS_2100_PQ, VIDEO_RANGE_FULL, "BT2020_full"},
};

const video_format kFormats[] = {VIDEO_FORMAT_NV12, VIDEO_FORMAT_I420, VIDEO_FORMAT_YUY2};

struct Case {
    video_format format;
    Space space;
};

// Crosses the 3 formats with the 6 spaces: 18 cases for each of the two suites below.
std::vector<Case> all_cases() {
    std::vector<Case> cases;
    for (video_format format : kFormats) {
        for (const Space& space : kSpaces) cases.push_back({format, space});
    }
    return cases;
}

// The format and space together make each name unique, which GoogleTest demands within a suite; it
// also wants only letters, digits and underscores.
std::string case_name(const testing::TestParamInfo<Case>& info) {
    return std::string(get_video_format_name(info.param.format)) + "_" + info.param.space.name;
}

// Beyond the AVX2 kernels' 32 pixels, a tail of 6 for the scalar code;
// several bands and a short last one.
constexpr uint32_t kWidth = 70;
// Width and height are both even, so the shifts by one below drop no pixel and each chroma sample
// covers a whole block: 35 samples across and, for NV12 and I420, 19 down.
constexpr uint32_t kHeight = 38;

// Where pixel (x, y) finds its chroma sample, as (column, row) of samples.
struct Sampling {
    // How far to shift a pixel's x and y to the right to reach its sample; 0 means one sample for
    // each pixel in that direction.
    uint32_t x_shift, y_shift;
};

// Anything other than YUY2 counts as halved both ways. A format with other sampling added to
// kFormats needs its own answer here, or the planes are read at the wrong places.
Sampling sampling_of(video_format format) { return format == VIDEO_FORMAT_YUY2 ? Sampling{1, 0} : Sampling{1, 1}; }

// Luma and chroma of one frame, read out of its planes.
struct Planes {
    std::vector<uint8_t> y, u, v;  // u, v: (width / 2) x (height >> y_shift)
};

// Brings the three layouts into one form without padding, so the tests can index every format
// alike. Rows are stepped by linesize, which may be larger than the picture's width.
Planes read_planes(const obs_source_frame& f) {
    const Sampling s = sampling_of(f.format);
    const uint32_t cw = f.width >> s.x_shift, ch = f.height >> s.y_shift;
    Planes p;
    p.y.resize(size_t{f.width} * f.height);
    p.u.resize(size_t{cw} * ch);
    p.v.resize(p.u.size());
    for (uint32_t row = 0; row < f.height; ++row) {
        for (uint32_t x = 0; x < f.width; ++x) {
            // YUY2 stores Y U Y V for each two pixels, so luma sits in every other byte: pixel 5
            // of a row has its luma at byte 10.
            p.y[row * f.width + x] = f.format == VIDEO_FORMAT_YUY2 ? f.data[0][row * f.linesize[0] + x * 2]
                                                                   : f.data[0][row * f.linesize[0] + x];
        }
    }
    for (uint32_t row = 0; row < ch; ++row) {
        for (uint32_t x = 0; x < cw; ++x) {
            const size_t i = size_t{row} * cw + x;
            if (f.format == VIDEO_FORMAT_NV12) {
                // NV12 keeps both chroma values in one plane, U before V, which makes a row of
                // samples as wide in bytes as a row of luma.
                p.u[i] = f.data[1][row * f.linesize[1] + x * 2];
                p.v[i] = f.data[1][row * f.linesize[1] + x * 2 + 1];
            } else if (f.format == VIDEO_FORMAT_I420) {
                p.u[i] = f.data[1][row * f.linesize[1] + x];
                p.v[i] = f.data[2][row * f.linesize[2] + x];
            } else {
                // A sample's four bytes hold U at 1 and V at 3. Pixels 4 and 5 share sample 2,
                // whose U is at byte 9 and V at byte 11.
                p.u[i] = f.data[0][row * f.linesize[0] + x * 4 + 1];
                p.v[i] = f.data[0][row * f.linesize[0] + x * 4 + 3];
            }
        }
    }
    return p;
}

// The inverse of read_planes, with the same offsets; change the two together. The planes must
// already have the sizes that sampling_of gives for the frame's format, as nothing is checked
// here. Padding at the ends of rows is left alone.
void write_planes(const Planes& p, obs_source_frame& f) {
    const Sampling s = sampling_of(f.format);
    const uint32_t cw = f.width >> s.x_shift, ch = f.height >> s.y_shift;
    for (uint32_t row = 0; row < f.height; ++row) {
        for (uint32_t x = 0; x < f.width; ++x) {
            const uint8_t y = p.y[row * f.width + x];
            if (f.format == VIDEO_FORMAT_YUY2) {
                f.data[0][row * f.linesize[0] + x * 2] = y;
            } else {
                f.data[0][row * f.linesize[0] + x] = y;
            }
        }
    }
    for (uint32_t row = 0; row < ch; ++row) {
        for (uint32_t x = 0; x < cw; ++x) {
            const size_t i = size_t{row} * cw + x;
            if (f.format == VIDEO_FORMAT_NV12) {
                f.data[1][row * f.linesize[1] + x * 2] = p.u[i];
                f.data[1][row * f.linesize[1] + x * 2 + 1] = p.v[i];
            } else if (f.format == VIDEO_FORMAT_I420) {
                f.data[1][row * f.linesize[1] + x] = p.u[i];
                f.data[2][row * f.linesize[2] + x] = p.v[i];
            } else {
                f.data[0][row * f.linesize[0] + x * 4 + 1] = p.u[i];
                f.data[0][row * f.linesize[0] + x * 4 + 3] = p.v[i];
            }
        }
    }
}

// The table: each colour on a whole 2x2 block, then edges through a block
// (left and right, top and bottom apart), then random pixels.
std::vector<uint8_t> test_picture(uint32_t seed) {
    // On a block of one colour the mean over a chroma sample is that colour's own chroma, so an
    // error here comes from the matrix or the rounding and not from the averaging.
    static const uint8_t kColours[][3] = {{0, 0, 0},       {255, 255, 255}, {255, 0, 0},     {0, 255, 0},
                                          {0, 0, 255},     {0, 255, 255},   {255, 0, 255},   {255, 255, 0},
                                          {128, 128, 128}, {1, 2, 3},       {254, 253, 252}, {255, 0, 1},
                                          {16, 235, 16},   {200, 100, 50},  {50, 100, 200}};
    // Pairs far apart in luma or chroma. Inside one block they make the chroma sample a true mean,
    // so a converter that took a single pixel of the block would miss by far more than the limit.
    static const uint8_t kEdges[][2][3] = {{{255, 0, 0}, {0, 0, 255}},   {{255, 255, 255}, {0, 0, 0}},
                                           {{0, 255, 0}, {255, 0, 255}}, {{255, 255, 0}, {0, 0, 255}},
                                           {{0, 0, 0}, {255, 255, 255}}, {{0, 255, 255}, {255, 0, 0}}};
    std::vector<uint8_t> rgba(size_t{kWidth} * kHeight * 4);
    std::mt19937 random(seed);
    // Fills alpha with random bytes too. The expected values never look at alpha, so a conversion
    // that let it into the colours would show. A fixed seed gives the same picture on each run.
    for (size_t i = 0; i < rgba.size(); ++i) rgba[i] = static_cast<uint8_t>(random());
    const auto put = [&](uint32_t x, uint32_t y, const uint8_t* rgb) {
        uint8_t* pixel = &rgba[(size_t{y} * kWidth + x) * 4];
        for (int ch = 0; ch < 3; ++ch) pixel[ch] = rgb[ch];
        pixel[3] = 255;
    };
    // Runs on through both tables, so the edges follow the colours without covering them: 15
    // colours and 6 edges in two directions take 27 blocks, which fit in the first row of 35.
    uint32_t block = 0;
    for (const auto& colour : kColours) {
        // Blocks fill a row from the left and then go on 2 pixels further down: block 36 would
        // start at x 2, y 2. Starting on even coordinates keeps each block within one chroma
        // sample.
        const uint32_t x = block % (kWidth / 2) * 2, y = block / (kWidth / 2) * 2;
        for (uint32_t i = 0; i < 4; ++i) put(x + i % 2, y + i / 2, colour);
        ++block;
    }
    for (const auto& edge : kEdges) {
        for (int across = 0; across < 2; ++across) {  // vertical edge, then horizontal
            const uint32_t x = block % (kWidth / 2) * 2, y = block / (kWidth / 2) * 2;
            for (uint32_t i = 0; i < 4; ++i) {
                // i counts the block's pixels row by row, so i % 2 is the column and i / 2 the
                // row. A vertical edge gives the left column the first colour, a horizontal one
                // the top row.
                const uint32_t side = across == 0 ? i % 2 : i / 2;
                put(x + i % 2, y + i / 2, edge[side]);
            }
            ++block;
        }
    }
    return rgba;
}

// From RGBA to the frame's own format.
class WayBack : public testing::TestWithParam<Case> {};

TEST_P(WayBack, WithinOneLevelOfLumaAndTwoOfChromaOfTheExactConversion) {
    const Case c = GetParam();
    TestFrame frame(c.format, kWidth, kHeight, c.space.colorspace, c.space.range);
    const qxavatar_obs::FrameShape shape = qxavatar_obs::shape_of(frame.frame);
    // The exact matrix below is made from the case's colour space. Were the shape to report
    // another one, the converter would be measured against the wrong matrix.
    ASSERT_EQ(shape.colorspace, c.space.colorspace);
    FrameConverter converter;
    std::string error;
    ASSERT_TRUE(converter.open(shape, &error)) << error;
    const YuvMatrix m = qxavatar_obs::yuv_matrix(c.space.colorspace, c.space.range);
    const Sampling s = sampling_of(c.format);
    // The colours and edges are the same for every seed; only the random pixels around them
    // change.
    for (uint32_t seed : {1u, 2u, 3u}) {
        std::vector<uint8_t> rgba(size_t{kWidth} * kHeight * 4);
        // Each round reads the frame before writing it, on the same converter. From the second
        // seed on, the frame holds what the round before wrote.
        ASSERT_TRUE(converter.to_rgba(frame.frame, rgba.data()));
        // Every band differs from what the frame held: all are converted.
        rgba = test_picture(seed);
        ASSERT_TRUE(converter.from_rgba(rgba.data(), frame.frame));
        const Planes got = read_planes(frame.frame);

        double worst_luma = 0, worst_chroma = 0;
        for (uint32_t y = 0; y < kHeight; ++y) {
            for (uint32_t x = 0; x < kWidth; ++x) {
                const uint8_t* p = &rgba[(size_t{y} * kWidth + x) * 4];
                const double exact = clamped(exact_yuv(m, p[0], p[1], p[2]).y);
                // Perfect rounding alone is off by up to half a level from the unrounded value, so
                // a limit of 1 leaves the converter another half.
                worst_luma = std::max(worst_luma, std::fabs(got.y[y * kWidth + x] - exact));
            }
        }
        const uint32_t cw = kWidth >> s.x_shift, ch = kHeight >> s.y_shift;
        for (uint32_t cy = 0; cy < ch; ++cy) {
            for (uint32_t cx = 0; cx < cw; ++cx) {
                double u = 0, v = 0;
                // 2 rows of pixels to a sample for NV12 and I420, 1 for YUY2; the loop below thus
                // takes the mean of 4 pixels or of 2.
                const uint32_t rows = 1u << s.y_shift;
                for (uint32_t i = 0; i < 2 * rows; ++i) {
                    // For sample column 5, row 3 with two rows to a sample, i = 3 gives pixel row
                    // 3 * 2 + 1 = 7 and column 5 * 2 + 1 = 11, the block's lower right corner.
                    const uint8_t* p = &rgba[((size_t{cy} * rows + i / 2) * kWidth + cx * 2 + i % 2) * 4];
                    const Yuv exact = exact_yuv(m, p[0], p[1], p[2]);
                    // The mean is of unclamped values, and only the result is clamped. As the
                    // conversion is linear, this equals the chroma of the block's mean colour,
                    // whichever of the two a converter works out.
                    u += exact.u / (2 * rows);
                    v += exact.v / (2 * rows);
                }
                const size_t i = size_t{cy} * cw + cx;
                worst_chroma =
                    std::max({worst_chroma, std::fabs(got.u[i] - clamped(u)), std::fabs(got.v[i] - clamped(v))});
            }
        }
        // The worst pixel counts, not the mean, so a single bad value fails the seed. EXPECT lets
        // the remaining seeds run and report as well.
        EXPECT_LE(worst_luma, 1.0) << "seed " << seed;
        EXPECT_LE(worst_chroma, 2.0) << "seed " << seed;
    }
}

INSTANTIATE_TEST_SUITE_P(Spaces, WayBack, testing::ValuesIn(all_cases()), case_name);

// From the frame's own format to RGBA.
class WayIn : public testing::TestWithParam<Case> {};

// The filter's kernels (NV12, I420) round once, from 5 bits of fraction:
// within 1 level. libyuv's matrices (YUY2) carry 6 bits of fraction: within
// 3 levels. But its weight of U in blue is at most 2 (it is kept in a signed
// byte), where limited-range BT.709 needs 2.11 and BT.2020 2.14: there blue
// comes out up to 13 and 16 levels low for the largest U.
constexpr double kKernelWayInLevels = 1.0;
constexpr double kLibyuvWayInLevels = 3.0;

// The limit for one channel, 0 to 2 for red, green and blue. The weight is what a step of U adds
// to blue, stretched by 255 / 224 in limited range. For limited BT.709 it is about 2.11, so blue
// may be off by 3 + 0.11 * 112, roughly 15.6 levels.
double way_in_levels(video_format format, const YuvMatrix& m, int channel) {
    if (format != VIDEO_FORMAT_YUY2) return kKernelWayInLevels;
    const double exact_weight = 2 * (1 - m.kb) * (m.full_range ? 1.0 : 255.0 / 224.0);
    if (channel != 2 || exact_weight <= 2.0) return kLibyuvWayInLevels;
    // Limited-range U lies at most 112 from the middle (240 - 128), so the missing weight times
    // 112 is the most that the capped weight can cost.
    return kLibyuvWayInLevels + (exact_weight - 2.0) * 112;
}

// Fills the frame with random samples, converts it once, and compares each pixel with the exact
// colour of its luma and the one chroma sample it lies in. A converter that blended neighbouring
// samples would fail, as random neighbours have nothing in common.
TEST_P(WayIn, WithinItsLevelsOfTheExactConversion) {
    const Case c = GetParam();
    TestFrame frame(c.format, kWidth, kHeight, c.space.colorspace, c.space.range);
    FrameConverter converter;
    std::string error;
    ASSERT_TRUE(converter.open(qxavatar_obs::shape_of(frame.frame), &error)) << error;
    const YuvMatrix m = qxavatar_obs::yuv_matrix(c.space.colorspace, c.space.range);
    const Sampling s = sampling_of(c.format);
    // Every legal value, random: luma and chroma in their ranges.
    const int low = m.full_range ? 0 : 16;
    // Kept after the conversion, because the expected colours are worked out from these values and
    // not from the frame.
    Planes planes;
    planes.y.resize(size_t{kWidth} * kHeight);
    planes.u.resize(size_t{kWidth >> s.x_shift} * (kHeight >> s.y_shift));
    planes.v.resize(planes.u.size());
    std::mt19937 random(7);
    // Limited range ends at 235 for luma but at 240 for chroma; both start at 16.
    const int luma_high = m.full_range ? 255 : 235, chroma_high = m.full_range ? 255 : 240;
    // The + 1 makes the upper end reachable: in limited range the remainder by 220 is 0 to 219,
    // which gives 16 to 235.
    for (uint8_t& y : planes.y) y = static_cast<uint8_t>(low + random() % (luma_high - low + 1));
    for (std::vector<uint8_t>* chroma : {&planes.u, &planes.v}) {
        for (uint8_t& value : *chroma) {
            value = static_cast<uint8_t>(low + random() % (chroma_high - low + 1));
        }
    }
    write_planes(planes, frame.frame);
    std::vector<uint8_t> rgba(size_t{kWidth} * kHeight * 4);
    ASSERT_TRUE(converter.to_rgba(frame.frame, rgba.data()));

    // The worst error is kept for each channel, since blue can have a wider limit than the others.
    // The sum only feeds the failure message.
    double worst[3] = {}, sum = 0;
    for (uint32_t y = 0; y < kHeight; ++y) {
        for (uint32_t x = 0; x < kWidth; ++x) {
            // Pixel (5, 3) lies in sample 1 * 35 + 2 = 37 for NV12 and I420, and in 3 * 35 + 2 =
            // 107 for YUY2, which has a row of samples for each row of pixels.
            const size_t sample = size_t{y >> s.y_shift} * (kWidth >> s.x_shift) + (x >> s.x_shift);
            const std::array<double, 3> exact =
                exact_rgb(m, planes.y[y * kWidth + x], planes.u[sample], planes.v[sample]);
            const uint8_t* got = &rgba[(size_t{y} * kWidth + x) * 4];
            for (int ch = 0; ch < 3; ++ch) {
                // The exact colour is clamped first: a legal pair of luma and chroma may stand for
                // a blue of 300, for which 255 is the right byte.
                const double off = std::fabs(got[ch] - clamped(exact[ch]));
                worst[ch] = std::max(worst[ch], off);
                sum += off;
            }
            // The frame carries no alpha, so the conversion has to fill in opaque itself. ASSERT
            // ends the test at the first miss instead of reporting every pixel.
            ASSERT_EQ(got[3], 255);
        }
    }
    for (int ch = 0; ch < 3; ++ch) {
        EXPECT_LE(worst[ch], way_in_levels(c.format, m, ch))
            << "channel " << ch << ", mean of all " << sum / (kWidth * kHeight * 3);
    }
}

INSTANTIATE_TEST_SUITE_P(Spaces, WayIn, testing::ValuesIn(all_cases()), case_name);

// ---- the kernels --------------------------------------------------------------

TEST(RgbaToYuvKernels, AvxAndScalarGiveTheSameBytes) {
    const qxavatar_obs::RgbaToYuvKernels& best = qxavatar_obs::best_rgba_to_yuv_kernels();
    const qxavatar_obs::RgbaToYuvKernels& scalar = qxavatar_obs::scalar_rgba_to_yuv_kernels();
    // Each function returns a reference to a set of kernels, so equal addresses mean the scalar
    // set is also the best one here. Comparing it with itself would prove nothing, hence a skip
    // and not a pass.
    if (&best == &scalar) GTEST_SKIP() << "this processor has no AVX2";
    std::mt19937 random(11);
    for (const Space& space : kSpaces) {
        const qxavatar_obs::YuvCoefficients c =
            qxavatar_obs::yuv_coefficients(qxavatar_obs::yuv_matrix(space.colorspace, space.range));
        // Widths below, at and beyond a block of 32 and a camera's.
        for (uint32_t width : {1u, 2u, 31u, 32u, 33u, 64u, 95u, 1280u}) {
            // Two rows of 4 bytes to a pixel; row1 below points to the second.
            std::vector<uint8_t> rgba(size_t{width} * 8);
            for (uint8_t& byte : rgba) byte = static_cast<uint8_t>(random());
            const uint8_t* row1 = rgba.data() + width * 4;
            const std::string where = std::string(space.name) + " width " + std::to_string(width);
            // Rounded up, so the last pixel of an odd row has a sample of its own: width 33 needs
            // 17.
            const uint32_t cw = (width + 1) / 2;
            // With a single row, the kernel gets that row as both inputs and null for the second
            // luma row.
            for (bool two_rows : {true, false}) {
                // Room for two rows of luma, then the chroma, then 8 bytes that no kernel should
                // touch. Both buffers start as zeros and are compared whole, so a stray write by
                // one kernel shows, be it past the end or into the luma row left out when there is
                // a single row.
                std::vector<uint8_t> a(width * 2 + cw * 2 + 8, 0), b = a;
                const auto nv12 = [&](const qxavatar_obs::RgbaToYuvKernels& k, uint8_t* out) {
                    k.nv12(rgba.data(), two_rows ? row1 : rgba.data(), width, c, out, two_rows ? out + width : nullptr,
                           out + 2 * width);
                };
                nv12(best, a.data());
                nv12(scalar, b.data());
                EXPECT_EQ(a, b) << "NV12 " << where;
                // The same buffer as for NV12, with the chroma split: U starts at 2 * width and V
                // follows cw bytes later.
                const auto i420 = [&](const qxavatar_obs::RgbaToYuvKernels& k, uint8_t* out) {
                    k.i420(rgba.data(), two_rows ? row1 : rgba.data(), width, c, out, two_rows ? out + width : nullptr,
                           out + 2 * width, out + 2 * width + cw);
                };
                i420(best, a.data());
                i420(scalar, b.data());
                EXPECT_EQ(a, b) << "I420 " << where;
            }
            // Four bytes to each pair of pixels, with an odd last pixel taking a full group: 68
            // bytes for width 33.
            std::vector<uint8_t> a(cw * 4, 0), b = a;
            best.yuy2(rgba.data(), width, c, a.data());
            scalar.yuy2(rgba.data(), width, c, b.data());
            EXPECT_EQ(a, b) << "YUY2 " << where;
        }
    }
}

// Beyond the legal ranges too: every byte of luma and chroma, where the
// sums reach furthest past a byte's ends.
TEST(YuvToRgbaKernels, AvxAndScalarGiveTheSameBytes) {
    const qxavatar_obs::YuvToRgbaKernels& best = qxavatar_obs::best_yuv_to_rgba_kernels();
    const qxavatar_obs::YuvToRgbaKernels& scalar = qxavatar_obs::scalar_yuv_to_rgba_kernels();
    // As in the test above, one and the same set means there is nothing to compare.
    if (&best == &scalar) GTEST_SKIP() << "this processor has no AVX2";
    std::mt19937 random(13);
    for (const Space& space : kSpaces) {
        const qxavatar_obs::RgbCoefficients c =
            qxavatar_obs::rgb_coefficients(qxavatar_obs::yuv_matrix(space.colorspace, space.range));
        // Just below, at and just above 16 and its double, with 47 leaving 15 pixels after two
        // blocks of 16; 1 and 2 are shorter than any such block.
        for (uint32_t width : {1u, 2u, 15u, 16u, 17u, 32u, 47u, 1280u}) {
            const uint32_t cw = (width + 1) / 2;
            std::vector<uint8_t> y(width), uv(cw * 2), u(cw), v(cw);
            for (uint8_t& byte : y) byte = static_cast<uint8_t>(random());
            // The extremes first, then random samples.
            for (uint32_t i = 0; i < cw; ++i) {
                // The first four samples pair U of 0, 255, 0, 255 with V of 0, 0, 255, 255: all
                // four corners of the chroma range. Narrow rows get only the first of them, as
                // width 2 has a single sample.
                u[i] = i < 4 ? static_cast<uint8_t>(i % 2 * 255) : static_cast<uint8_t>(random());
                v[i] = i < 4 ? static_cast<uint8_t>(i / 2 * 255) : static_cast<uint8_t>(random());
                // NV12 gets the same samples as I420, interleaved with U first.
                uv[i * 2] = u[i];
                uv[i * 2 + 1] = v[i];
            }
            const std::string where = std::string(space.name) + " width " + std::to_string(width);
            // a_copy and b_copy take the second output of the NV12 kernels, which must match the
            // first byte for byte.
            std::vector<uint8_t> a(width * 4, 0), a_copy = a, b = a, b_copy = a;
            best.nv12(y.data(), uv.data(), width, c, a.data(), a_copy.data());
            scalar.nv12(y.data(), uv.data(), width, c, b.data(), b_copy.data());
            EXPECT_EQ(a, b) << "NV12 " << where;
            EXPECT_EQ(a, a_copy) << "NV12 copy " << where;
            EXPECT_EQ(b, b_copy) << "NV12 scalar copy " << where;
            // Null in place of the second output: the kernels have to work without a copy too.
            best.i420(y.data(), u.data(), v.data(), width, c, a.data(), nullptr);
            scalar.i420(y.data(), u.data(), v.data(), width, c, b.data(), nullptr);
            EXPECT_EQ(a, b) << "I420 " << where;
        }
    }
}

}  // namespace
