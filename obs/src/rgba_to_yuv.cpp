#include "rgba_to_yuv.h"

#include <algorithm>
#include <cstring>

#include "avx2_dispatch.h"

namespace qxavatar_obs {

namespace {

// ---- scalar: every pixel, every processor ----------------------------------
//
// The arithmetic of yuv_matrix.h, lane by lane as the AVX2 kernels do it:
// unsigned 16-bit values, products keeping their high 16 bits.

uint32_t term(uint32_t value, uint16_t weight) { return (value * weight) >> 16; }

uint8_t luma(const uint8_t* pixel, const YuvCoefficients& c) {
    return static_cast<uint8_t>((term(pixel[0] << 8, c.y_r) + term(pixel[1] << 8, c.y_g) +
                                 term(pixel[2] << 8, c.y_b) + c.y_bias) >>
                                8);
}

// The mean of R, G and B over a chroma sample's pixels, times 256: the
// 2x2 block at column x of the two rows (the same row twice for 4:2:2),
// a block cut by the frame's right edge counting its one column twice.
// (Exactly what the kernels' rounded averages of v * 256 give.)
struct Means {
    uint32_t r, g, b;
};

Means block_means(const uint8_t* rgba0, const uint8_t* rgba1, uint32_t x, uint32_t width) {
    const uint8_t* a = rgba0 + x * 4;
    const uint8_t* b = rgba1 + x * 4;
    const uint32_t next = x + 1 < width ? 4 : 0;
    return {64u * (a[0] + a[next] + b[0] + b[next]),
            64u * (a[1] + a[next + 1] + b[1] + b[next + 1]),
            64u * (a[2] + a[next + 2] + b[2] + b[next + 2])};
}

uint8_t cb(const Means& m, const YuvCoefficients& c) {
    return static_cast<uint8_t>(
        (c.chroma_bias + term(m.b, c.u_b) - term(m.r, c.u_r) - term(m.g, c.u_g)) >> 8);
}

uint8_t cr(const Means& m, const YuvCoefficients& c) {
    return static_cast<uint8_t>(
        (c.chroma_bias + term(m.r, c.v_r) - term(m.g, c.v_g) - term(m.b, c.v_b)) >> 8);
}

// The columns from x0 (even) to the row's end, chroma sample i at u[i *
// step] and v[i * step] (NV12: v = u + 1, step 2); a pair cut by the right
// edge repeats its pixel for the luma it has no column for, where the
// format has a byte for it (YUY2).
void planes_span(const uint8_t* rgba0, const uint8_t* rgba1, uint32_t x0, uint32_t width,
                 const YuvCoefficients& c, uint8_t* y0, uint8_t* y1, uint8_t* u, uint8_t* v,
                 uint32_t step) {
    for (uint32_t x = x0; x < width; x += 2) {
        const bool pair = x + 1 < width;
        y0[x] = luma(rgba0 + x * 4, c);
        if (pair) y0[x + 1] = luma(rgba0 + x * 4 + 4, c);
        if (y1 != nullptr) {
            y1[x] = luma(rgba1 + x * 4, c);
            if (pair) y1[x + 1] = luma(rgba1 + x * 4 + 4, c);
        }
        const Means m = block_means(rgba0, rgba1, x, width);
        u[x / 2 * step] = cb(m, c);
        v[x / 2 * step] = cr(m, c);
    }
}

void nv12_span(const uint8_t* rgba0, const uint8_t* rgba1, uint32_t x0, uint32_t width,
               const YuvCoefficients& c, uint8_t* y0, uint8_t* y1, uint8_t* uv) {
    planes_span(rgba0, rgba1, x0, width, c, y0, y1, uv, uv + 1, 2);
}

void i420_span(const uint8_t* rgba0, const uint8_t* rgba1, uint32_t x0, uint32_t width,
               const YuvCoefficients& c, uint8_t* y0, uint8_t* y1, uint8_t* u, uint8_t* v) {
    planes_span(rgba0, rgba1, x0, width, c, y0, y1, u, v, 1);
}

void yuy2_span(const uint8_t* rgba, uint32_t x0, uint32_t width, const YuvCoefficients& c,
               uint8_t* yuy2) {
    for (uint32_t x = x0; x < width; x += 2) {
        const Means m = block_means(rgba, rgba, x, width);
        uint8_t* out = yuy2 + x * 2;
        out[0] = luma(rgba + x * 4, c);
        out[1] = cb(m, c);
        out[2] = luma(rgba + (x + 1 < width ? x + 1 : x) * 4, c);
        out[3] = cr(m, c);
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

// ---- AVX2: 32 pixels at a time, the same arithmetic ------------------------
//
// Sixteen pixels are pulled apart into three vectors of 16-bit lanes, one a
// channel, each level v as v * 256 (its byte in the lane's high half). A
// lane of 128 bits then holds pixels 0-3 and 8-11 of the sixteen (the other
// 4-7 and 12-15); the stores put them back in order. Chroma averages
// neighbouring rows, then neighbouring lanes, which are neighbouring
// pixels: the rounded average of two multiples of 256 (then of 128) is
// exact.

#define QX_AVX2 __attribute__((target("avx2")))
// The helpers of a kernel inlined into it, their vectors kept in registers.
#define QX_AVX2_INLINE __attribute__((target("avx2"), always_inline)) inline

struct Avx2Weights {
    __m256i y_r, y_g, y_b, u_r, u_g, u_b, v_r, v_g, v_b, y_bias, chroma_bias;
};

QX_AVX2_INLINE __m256i lanes_of(uint16_t value) {
    return _mm256_set1_epi16(static_cast<short>(value));
}

QX_AVX2_INLINE Avx2Weights avx2_weights(const YuvCoefficients& c) {
    return {lanes_of(c.y_r), lanes_of(c.y_g),    lanes_of(c.y_b),        lanes_of(c.u_r),
            lanes_of(c.u_g), lanes_of(c.u_b),    lanes_of(c.v_r),        lanes_of(c.v_g),
            lanes_of(c.v_b), lanes_of(c.y_bias), lanes_of(c.chroma_bias)};
}

struct Channels {
    __m256i r, g, b;
};

// Sixteen RGBA pixels into their channels.
QX_AVX2_INLINE Channels channels_of(const uint8_t* rgba) {
    const __m256i apart = _mm256_setr_epi8(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15, 0,
                                           4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15);
    const __m256i a =
        _mm256_shuffle_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(rgba)), apart);
    const __m256i b =
        _mm256_shuffle_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(rgba + 32)), apart);
    // Per lane: R of a, R of b, G of a, G of b; then B, B, A, A.
    const __m256i rg = _mm256_unpacklo_epi32(a, b), ba = _mm256_unpackhi_epi32(a, b);
    const __m256i zero = _mm256_setzero_si256();
    return {_mm256_unpacklo_epi8(zero, rg), _mm256_unpackhi_epi8(zero, rg),
            _mm256_unpacklo_epi8(zero, ba)};
}

QX_AVX2_INLINE __m256i luma16(const Channels& p, const Avx2Weights& w) {
    __m256i sum = _mm256_add_epi16(w.y_bias, _mm256_mulhi_epu16(p.r, w.y_r));
    sum = _mm256_add_epi16(sum, _mm256_mulhi_epu16(p.g, w.y_g));
    sum = _mm256_add_epi16(sum, _mm256_mulhi_epu16(p.b, w.y_b));
    return _mm256_srli_epi16(sum, 8);
}

// Channels averaged with the neighbouring lane: kOdd false, the means of
// pixel pairs in the even lanes; true, the same means in the odd lanes
// (the rounded average is symmetric), where both_halves wants the second
// half's, so that no shift moves them there.
template <bool kOdd>
QX_AVX2_INLINE __m256i pair_mean(__m256i v) {
    return _mm256_avg_epu16(v, kOdd ? _mm256_slli_epi32(v, 16) : _mm256_srli_epi32(v, 16));
}

template <bool kOdd>
QX_AVX2_INLINE Channels pair_means(const Channels& p) {
    return {pair_mean<kOdd>(p.r), pair_mean<kOdd>(p.g), pair_mean<kOdd>(p.b)};
}

QX_AVX2_INLINE Channels row_means(const Channels& a, const Channels& b) {
    return {_mm256_avg_epu16(a.r, b.r), _mm256_avg_epu16(a.g, b.g), _mm256_avg_epu16(a.b, b.b)};
}

// The pair means of two halves of 32 pixels, first's in its even lanes and
// second's in its odd ones, into one vector a channel.
QX_AVX2_INLINE Channels both_halves(const Channels& first, const Channels& second) {
    return {_mm256_blend_epi16(first.r, second.r, 0xAA),
            _mm256_blend_epi16(first.g, second.g, 0xAA),
            _mm256_blend_epi16(first.b, second.b, 0xAA)};
}

// The 16 samples' U V pairs, in order.
QX_AVX2_INLINE __m256i chroma_bytes(const Channels& m, const Avx2Weights& w) {
    __m256i u = _mm256_add_epi16(w.chroma_bias, _mm256_mulhi_epu16(m.b, w.u_b));
    u = _mm256_sub_epi16(u, _mm256_mulhi_epu16(m.r, w.u_r));
    u = _mm256_sub_epi16(u, _mm256_mulhi_epu16(m.g, w.u_g));
    __m256i v = _mm256_add_epi16(w.chroma_bias, _mm256_mulhi_epu16(m.r, w.v_r));
    v = _mm256_sub_epi16(v, _mm256_mulhi_epu16(m.g, w.v_g));
    v = _mm256_sub_epi16(v, _mm256_mulhi_epu16(m.b, w.v_b));
    // Per lane eight U then eight V of samples 0 8 1 9 4 12 5 13 (the other
    // lane 2 10 3 11 6 14 7 15): into pairs of samples 0 1 4 5 8 9 12 13,
    // then the lanes' dwords in order.
    const __m256i bytes = _mm256_packus_epi16(_mm256_srli_epi16(u, 8), _mm256_srli_epi16(v, 8));
    const __m256i pairs = _mm256_setr_epi8(0, 8, 2, 10, 4, 12, 6, 14, 1, 9, 3, 11, 5, 13, 7, 15, 0,
                                           8, 2, 10, 4, 12, 6, 14, 1, 9, 3, 11, 5, 13, 7, 15);
    return _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(bytes, pairs),
                                       _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7));
}

// Two vectors of sixteen 16-bit values (pixels 0-15, then 16-31, in the
// lanes' order above) into 32 bytes in order.
QX_AVX2_INLINE __m256i bytes_of(__m256i first, __m256i second) {
    return _mm256_permutevar8x32_epi32(_mm256_packus_epi16(first, second),
                                       _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7));
}

struct Avx2Block {
    __m256i y0, y1;  // luma of the 32 pixels of each row
    __m256i uv;      // 16 chroma samples, U V interleaved
};

// Sixteen pixels of two rows (kTwoRows false: of one row, its chroma that
// row's) into 16-bit luma of each row and the means of their chroma
// samples' pixels (in the odd lanes for kOdd, see pair_means).
template <bool kTwoRows, bool kOdd>
QX_AVX2_INLINE Channels convert_half(const uint8_t* rgba0, const uint8_t* rgba1,
                                     const Avx2Weights& w, __m256i* y0, __m256i* y1) {
    const Channels p0 = channels_of(rgba0);
    *y0 = luma16(p0, w);
    if (!kTwoRows) return pair_means<kOdd>(p0);
    const Channels p1 = channels_of(rgba1);
    *y1 = luma16(p1, w);
    return pair_means<kOdd>(row_means(p0, p1));
}

// 32 pixels of two rows, or of one.
template <bool kTwoRows>
QX_AVX2_INLINE Avx2Block convert_block(const uint8_t* rgba0, const uint8_t* rgba1,
                                       const Avx2Weights& w) {
    __m256i y0_first, y1_first, y0_second, y1_second;
    const Channels first = convert_half<kTwoRows, false>(rgba0, rgba1, w, &y0_first, &y1_first);
    const Channels second =
        convert_half<kTwoRows, true>(rgba0 + 64, rgba1 + 64, w, &y0_second, &y1_second);
    Avx2Block block;
    block.y0 = bytes_of(y0_first, y0_second);
    if (kTwoRows) block.y1 = bytes_of(y1_first, y1_second);
    block.uv = chroma_bytes(both_halves(first, second), w);
    return block;
}

QX_AVX2_INLINE void store(uint8_t* to, __m256i bytes) {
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

// The stores aligned: a store that crosses a cache line costs two.
QX_AVX2 void copy_avx2(uint8_t* to, const uint8_t* from, size_t bytes) {
    size_t i = std::min(bytes, (32 - (reinterpret_cast<uintptr_t>(to) & 31)) & 31);
    std::memcpy(to, from, i);
    for (; i + 32 <= bytes; i += 32) {
        _mm256_store_si256(reinterpret_cast<__m256i*>(to + i),
                           _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from + i)));
    }
    std::memcpy(to + i, from + i, bytes - i);
}

const RgbaToYuvKernels kAvx2 = {"avx2", nv12_avx2, i420_avx2, yuy2_avx2, copy_avx2};

#endif  // QX_HAVE_AVX2_KERNELS

}  // namespace

const RgbaToYuvKernels& scalar_rgba_to_yuv_kernels() { return kScalar; }

const RgbaToYuvKernels& best_rgba_to_yuv_kernels() {
#ifdef QX_HAVE_AVX2_KERNELS
    return cpu_runs_avx2() ? kAvx2 : kScalar;
#else
    return kScalar;
#endif
}

}  // namespace qxavatar_obs
