#include "rgba_to_yuv.h"

#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define QX_HAVE_AVX2_KERNELS 1
#endif

namespace qxavatar_obs {

namespace {

// ---- scalar: every pixel, every processor ----------------------------------

uint8_t clamp_byte(int32_t value) {
    return static_cast<uint8_t>(value < 0 ? 0 : value > 255 ? 255 : value);
}

uint8_t luma(const uint8_t* pixel, const YuvCoefficients& c) {
    return clamp_byte((c.y[0] * pixel[0] + c.y[1] * pixel[1] + c.y[2] * pixel[2] + c.y_bias) >>
                      kLumaShift);
}

// R, G and B summed over the 2x2 block at column x of the two rows; a
// block cut by the frame's right edge counts its one column twice.
void block_sums(const uint8_t* rgba0, const uint8_t* rgba1, uint32_t x, uint32_t width,
                int32_t sums[3]) {
    const uint32_t right = x + 1 < width ? x + 1 : x;
    for (int ch = 0; ch < 3; ++ch) {
        sums[ch] =
            rgba0[x * 4 + ch] + rgba0[right * 4 + ch] + rgba1[x * 4 + ch] + rgba1[right * 4 + ch];
    }
}

uint8_t chroma(const int16_t weights[4], const int32_t sums[3], const YuvCoefficients& c) {
    return clamp_byte(
        (weights[0] * sums[0] + weights[1] * sums[1] + weights[2] * sums[2] + c.chroma_bias) >>
        kChromaShift);
}

// The columns from x0 (even) to the row's end.
void luma_span(const uint8_t* rgba, uint32_t x0, uint32_t width, const YuvCoefficients& c,
               uint8_t* y) {
    for (uint32_t x = x0; x < width; ++x) y[x] = luma(rgba + x * 4, c);
}

void nv12_span(const uint8_t* rgba0, const uint8_t* rgba1, uint32_t x0, uint32_t width,
               const YuvCoefficients& c, uint8_t* y0, uint8_t* y1, uint8_t* uv) {
    luma_span(rgba0, x0, width, c, y0);
    if (y1 != nullptr) luma_span(rgba1, x0, width, c, y1);
    for (uint32_t x = x0; x < width; x += 2) {
        int32_t sums[3];
        block_sums(rgba0, rgba1, x, width, sums);
        uv[x] = chroma(c.u, sums, c);
        uv[x + 1] = chroma(c.v, sums, c);
    }
}

void i420_span(const uint8_t* rgba0, const uint8_t* rgba1, uint32_t x0, uint32_t width,
               const YuvCoefficients& c, uint8_t* y0, uint8_t* y1, uint8_t* u, uint8_t* v) {
    luma_span(rgba0, x0, width, c, y0);
    if (y1 != nullptr) luma_span(rgba1, x0, width, c, y1);
    for (uint32_t x = x0; x < width; x += 2) {
        int32_t sums[3];
        block_sums(rgba0, rgba1, x, width, sums);
        u[x / 2] = chroma(c.u, sums, c);
        v[x / 2] = chroma(c.v, sums, c);
    }
}

// A pair of one row, counted as a 2x2 block of that row twice. A pair cut
// by the right edge repeats its pixel's luma.
void yuy2_span(const uint8_t* rgba, uint32_t x0, uint32_t width, const YuvCoefficients& c,
               uint8_t* yuy2) {
    for (uint32_t x = x0; x < width; x += 2) {
        int32_t sums[3];
        block_sums(rgba, rgba, x, width, sums);
        uint8_t* out = yuy2 + x * 2;
        out[0] = luma(rgba + x * 4, c);
        out[1] = chroma(c.u, sums, c);
        out[2] = luma(rgba + (x + 1 < width ? x + 1 : x) * 4, c);
        out[3] = chroma(c.v, sums, c);
    }
}

void nv12_scalar(const uint8_t* rgba0, const uint8_t* rgba1, uint32_t width,
                 const YuvCoefficients& c, uint8_t* y0, uint8_t* y1, uint8_t* uv) {
    nv12_span(rgba0, rgba1, 0, width, c, y0, y1, uv);
}

void i420_scalar(const uint8_t* rgba0, const uint8_t* rgba1, uint32_t width,
                 const YuvCoefficients& c, uint8_t* y0, uint8_t* y1, uint8_t* u, uint8_t* v) {
    i420_span(rgba0, rgba1, 0, width, c, y0, y1, u, v);
}

void yuy2_scalar(const uint8_t* rgba, uint32_t width, const YuvCoefficients& c, uint8_t* yuy2) {
    yuy2_span(rgba, 0, width, c, yuy2);
}

void copy_scalar(uint8_t* to, const uint8_t* from, size_t bytes) { std::memcpy(to, from, bytes); }

const RgbaToYuvKernels kScalar = {"scalar", nv12_scalar, i420_scalar, yuy2_scalar, copy_scalar};

#ifdef QX_HAVE_AVX2_KERNELS

// ---- AVX2: 32 pixels at a time, the same sums as the scalar kernels -------
//
// Pixels are widened to 16-bit lanes (R G B A) and multiplied by the
// weights (wR wG wB 0) with madd, which sums pairs of lanes: a pixel's dot
// product is two 32-bit sums, added by hadd. Chroma takes the two rows'
// 16-bit sums and adds neighbouring pixels' products with one more hadd.

#define QX_AVX2 __attribute__((target("avx2")))

struct Avx2Weights {
    __m256i y, u, v, y_bias, chroma_bias;
};

QX_AVX2 inline __m256i weights_of(const int16_t w[4]) {
    int64_t lanes;
    std::memcpy(&lanes, w, sizeof lanes);
    return _mm256_set1_epi64x(lanes);
}

QX_AVX2 inline Avx2Weights avx2_weights(const YuvCoefficients& c) {
    return {weights_of(c.y), weights_of(c.u), weights_of(c.v), _mm256_set1_epi32(c.y_bias),
            _mm256_set1_epi32(c.chroma_bias)};
}

// lo: pixels 0, 1 | 4, 5 of eight; hi: 2, 3 | 6, 7. Out: the eight dot
// products in order.
QX_AVX2 inline __m256i dot8(__m256i lo, __m256i hi, __m256i weights) {
    return _mm256_hadd_epi32(_mm256_madd_epi16(lo, weights), _mm256_madd_epi16(hi, weights));
}

// Four groups of eight 32-bit values in order into 32 bytes in order.
QX_AVX2 inline __m256i bytes_of(__m256i a, __m256i b, __m256i c, __m256i d) {
    const __m256i packed = _mm256_packus_epi16(_mm256_packs_epi32(a, b), _mm256_packs_epi32(c, d));
    return _mm256_permutevar8x32_epi32(packed, _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7));
}

struct Avx2Block {
    __m256i y0, y1;  // luma of the 32 pixels of each row
    __m256i uv;      // 16 chroma samples, U V interleaved
};

// 32 pixels of two rows (two_rows false: of one row, counted twice).
template <bool kTwoRows>
QX_AVX2 inline Avx2Block convert_block(const uint8_t* rgba0, const uint8_t* rgba1,
                                       const Avx2Weights& w) {
    const __m256i zero = _mm256_setzero_si256();
    __m256i y0[4], y1[4], u[4], v[4];
    for (int g = 0; g < 4; ++g) {
        const __m256i p0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(rgba0 + g * 32));
        const __m256i lo0 = _mm256_unpacklo_epi8(p0, zero), hi0 = _mm256_unpackhi_epi8(p0, zero);
        y0[g] = _mm256_srai_epi32(_mm256_add_epi32(dot8(lo0, hi0, w.y), w.y_bias), kLumaShift);
        __m256i lo = _mm256_add_epi16(lo0, lo0), hi = _mm256_add_epi16(hi0, hi0);
        if (kTwoRows) {
            const __m256i p1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(rgba1 + g * 32));
            const __m256i lo1 = _mm256_unpacklo_epi8(p1, zero);
            const __m256i hi1 = _mm256_unpackhi_epi8(p1, zero);
            y1[g] = _mm256_srai_epi32(_mm256_add_epi32(dot8(lo1, hi1, w.y), w.y_bias), kLumaShift);
            lo = _mm256_add_epi16(lo0, lo1);
            hi = _mm256_add_epi16(hi0, hi1);
        }
        u[g] = dot8(lo, hi, w.u);
        v[g] = dot8(lo, hi, w.v);
    }
    // Neighbours added: samples 0 1 4 5 | 2 3 6 7, then 8 9 12 13 | 10 11 14 15.
    __m256i pairs[4];
    const __m256i* sources[2] = {u, v};
    for (int s = 0; s < 2; ++s) {
        for (int half = 0; half < 2; ++half) {
            const __m256i sum = _mm256_hadd_epi32(sources[s][half * 2], sources[s][half * 2 + 1]);
            pairs[s * 2 + half] =
                _mm256_srai_epi32(_mm256_add_epi32(sum, w.chroma_bias), kChromaShift);
        }
    }
    // Per lane: eight U bytes then eight V, interleaved into pairs, the
    // lanes' dwords put in order.
    const __m256i uv = _mm256_packus_epi16(_mm256_packs_epi32(pairs[0], pairs[1]),
                                           _mm256_packs_epi32(pairs[2], pairs[3]));
    const __m256i interleave =
        _mm256_setr_epi8(0, 8, 1, 9, 2, 10, 3, 11, 4, 12, 5, 13, 6, 14, 7, 15, 0, 8, 1, 9, 2, 10, 3,
                         11, 4, 12, 5, 13, 6, 14, 7, 15);
    Avx2Block block;
    block.uv = _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(uv, interleave),
                                           _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7));
    block.y0 = bytes_of(y0[0], y0[1], y0[2], y0[3]);
    if (kTwoRows) block.y1 = bytes_of(y1[0], y1[1], y1[2], y1[3]);
    return block;
}

QX_AVX2 inline void store(uint8_t* to, __m256i bytes) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(to), bytes);
}

constexpr uint32_t kBlock = 32;

QX_AVX2 void nv12_avx2(const uint8_t* rgba0, const uint8_t* rgba1, uint32_t width,
                       const YuvCoefficients& c, uint8_t* y0, uint8_t* y1, uint8_t* uv) {
    const Avx2Weights w = avx2_weights(c);
    uint32_t x = 0;
    for (; x + kBlock <= width; x += kBlock) {
        const Avx2Block block = convert_block<true>(rgba0 + x * 4, rgba1 + x * 4, w);
        store(y0 + x, block.y0);
        if (y1 != nullptr) store(y1 + x, block.y1);
        store(uv + x, block.uv);
    }
    nv12_span(rgba0, rgba1, x, width, c, y0, y1, uv);
}

QX_AVX2 void i420_avx2(const uint8_t* rgba0, const uint8_t* rgba1, uint32_t width,
                       const YuvCoefficients& c, uint8_t* y0, uint8_t* y1, uint8_t* u, uint8_t* v) {
    const Avx2Weights w = avx2_weights(c);
    // Interleaved pairs apart: per lane eight U then eight V; then U's
    // quarters before V's.
    const __m256i apart = _mm256_setr_epi8(0, 2, 4, 6, 8, 10, 12, 14, 1, 3, 5, 7, 9, 11, 13, 15, 0,
                                           2, 4, 6, 8, 10, 12, 14, 1, 3, 5, 7, 9, 11, 13, 15);
    uint32_t x = 0;
    for (; x + kBlock <= width; x += kBlock) {
        const Avx2Block block = convert_block<true>(rgba0 + x * 4, rgba1 + x * 4, w);
        store(y0 + x, block.y0);
        if (y1 != nullptr) store(y1 + x, block.y1);
        const __m256i planes =
            _mm256_permute4x64_epi64(_mm256_shuffle_epi8(block.uv, apart), _MM_SHUFFLE(3, 1, 2, 0));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(u + x / 2), _mm256_castsi256_si128(planes));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(v + x / 2),
                         _mm256_extracti128_si256(planes, 1));
    }
    i420_span(rgba0, rgba1, x, width, c, y0, y1, u, v);
}

QX_AVX2 void yuy2_avx2(const uint8_t* rgba, uint32_t width, const YuvCoefficients& c,
                       uint8_t* yuy2) {
    const Avx2Weights w = avx2_weights(c);
    uint32_t x = 0;
    for (; x + kBlock <= width; x += kBlock) {
        const Avx2Block block = convert_block<false>(rgba + x * 4, rgba + x * 4, w);
        // Per lane: Y0 U Y1 V of pixels 0-7 | 16-23, then 8-15 | 24-31.
        const __m256i lo = _mm256_unpacklo_epi8(block.y0, block.uv);
        const __m256i hi = _mm256_unpackhi_epi8(block.y0, block.uv);
        store(yuy2 + x * 2, _mm256_permute2x128_si256(lo, hi, 0x20));
        store(yuy2 + x * 2 + 32, _mm256_permute2x128_si256(lo, hi, 0x31));
    }
    yuy2_span(rgba, x, width, c, yuy2);
}

QX_AVX2 void copy_avx2(uint8_t* to, const uint8_t* from, size_t bytes) {
    size_t i = 0;
    for (; i + 32 <= bytes; i += 32) {
        store(to + i, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from + i)));
    }
    std::memcpy(to + i, from + i, bytes - i);
}

const RgbaToYuvKernels kAvx2 = {"avx2", nv12_avx2, i420_avx2, yuy2_avx2, copy_avx2};

#endif  // QX_HAVE_AVX2_KERNELS

}  // namespace

const RgbaToYuvKernels& scalar_rgba_to_yuv_kernels() { return kScalar; }

const RgbaToYuvKernels& best_rgba_to_yuv_kernels() {
#ifdef QX_HAVE_AVX2_KERNELS
    static const RgbaToYuvKernels* const best = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") ? &kAvx2 : &kScalar;
    }();
    return *best;
#else
    return kScalar;
#endif
}

}  // namespace qxavatar_obs
