#include "yuv_to_rgba.h"

#include "avx2_dispatch.h"

namespace qxavatar_obs {

namespace {

// ---- scalar: every pixel, every processor ----------------------------------
//
// The arithmetic of yuv_matrix.h lane by lane as the AVX2 kernel does it:
// products keeping their high 16 bits (rounded down), sums in 16 bits.

int32_t luma_term(uint8_t y, const RgbCoefficients& c) {
    return static_cast<int32_t>((uint32_t{y} * 256u * static_cast<uint16_t>(c.y)) >> 16) + c.bias;
}

int32_t chroma_term(uint8_t value, int16_t weight) {
    // An arithmetic shift of the signed product, as the processor's.
    return ((int32_t{value} - 128) * 256 * weight) >> 16;
}

uint8_t level(int32_t fixed) {
    const int32_t v = fixed >> 5;
    return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
}

// Pixels x0 to the row's end; sample i's U at u[i * step], V at v[i * step].
void row_span(const uint8_t* y, const uint8_t* u, const uint8_t* v, uint32_t step, uint32_t x0,
              uint32_t width, const RgbCoefficients& c, uint8_t* rgba, uint8_t* copy) {
    for (uint32_t x = x0; x < width; ++x) {
        const uint8_t cb = u[x / 2 * step], cr = v[x / 2 * step];
        const int32_t luma = luma_term(y[x], c);
        uint8_t* out = rgba + size_t{x} * 4;
        out[0] = level(luma + chroma_term(cr, c.v_r));
        out[1] = level(luma - chroma_term(cb, c.u_g) - chroma_term(cr, c.v_g));
        out[2] = level(luma + chroma_term(cb, c.u_b));
        out[3] = 255;
        if (copy != nullptr) {
            for (int i = 0; i < 4; ++i) copy[size_t{x} * 4 + i] = out[i];
        }
    }
}

void nv12_scalar(const uint8_t* y, const uint8_t* uv, uint32_t width, const RgbCoefficients& c,
                 uint8_t* rgba, uint8_t* copy) {
    row_span(y, uv, uv + 1, 2, 0, width, c, rgba, copy);
}

void i420_scalar(const uint8_t* y, const uint8_t* u, const uint8_t* v, uint32_t width,
                 const RgbCoefficients& c, uint8_t* rgba, uint8_t* copy) {
    row_span(y, u, v, 1, 0, width, c, rgba, copy);
}

const YuvToRgbaKernels kScalar = {"scalar", nv12_scalar, i420_scalar};

#ifdef QX_HAVE_AVX2_KERNELS

// ---- AVX2: 16 pixels at a time, the same arithmetic ------------------------
//
// The 16 luma bytes widen to 16-bit lanes in order, and the 8 chroma
// samples of those pixels to U V pairs in order: a 128-bit lane holds
// pixels 0-7 and the samples 0-3 they lie in (the other 8-15 and 4-7), so
// every shuffle stays inside its lane. The chroma products are taken once a
// sample, U's in the even lanes and V's in the odd, then spread to both
// pixels of the sample.

#define QX_AVX2 __attribute__((target("avx2")))
#define QX_AVX2_INLINE __attribute__((target("avx2"), always_inline)) inline

struct Avx2Weights {
    __m256i y, bias;
    __m256i blue_red;   // u_b in the even lanes, v_r in the odd
    __m256i green;      // u_g, v_g
    __m256i even, odd;  // shuffles spreading the even (odd) lanes to pairs
    __m256i alpha;
};

QX_AVX2_INLINE __m256i pairs_of(int16_t even, int16_t odd) {
    return _mm256_set1_epi32(static_cast<int>((uint32_t{static_cast<uint16_t>(odd)} << 16) |
                                              static_cast<uint16_t>(even)));
}

QX_AVX2_INLINE Avx2Weights avx2_weights(const RgbCoefficients& c) {
    return {_mm256_set1_epi16(c.y),
            _mm256_set1_epi16(c.bias),
            pairs_of(c.u_b, c.v_r),
            pairs_of(c.u_g, c.v_g),
            _mm256_setr_epi8(0, 1, 0, 1, 4, 5, 4, 5, 8, 9, 8, 9, 12, 13, 12, 13, 0, 1, 0, 1, 4, 5,
                             4, 5, 8, 9, 8, 9, 12, 13, 12, 13),
            _mm256_setr_epi8(2, 3, 2, 3, 6, 7, 6, 7, 10, 11, 10, 11, 14, 15, 14, 15, 2, 3, 2, 3, 6,
                             7, 6, 7, 10, 11, 10, 11, 14, 15, 14, 15),
            _mm256_set1_epi16(255)};
}

QX_AVX2_INLINE void store(uint8_t* to, __m256i bytes) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(to), bytes);
}

// 16 luma bytes and the U V pairs of their 8 samples (bytes, in order) into
// 64 bytes of RGBA.
QX_AVX2_INLINE void rgba_block(__m128i luma, __m128i chroma, const Avx2Weights& w, uint8_t* rgba,
                               uint8_t* copy) {
    const __m256i y = _mm256_add_epi16(
        _mm256_mulhi_epu16(_mm256_slli_epi16(_mm256_cvtepu8_epi16(luma), 8), w.y), w.bias);
    // (C - 128) * 256: the byte in the high half, its top bit flipped.
    const __m256i uv = _mm256_xor_si256(_mm256_slli_epi16(_mm256_cvtepu8_epi16(chroma), 8),
                                        _mm256_set1_epi16(static_cast<int16_t>(0x8000)));
    const __m256i blue_red = _mm256_mulhi_epi16(uv, w.blue_red);
    const __m256i green = _mm256_mulhi_epi16(uv, w.green);
    const __m256i r =
        _mm256_srai_epi16(_mm256_add_epi16(y, _mm256_shuffle_epi8(blue_red, w.odd)), 5);
    const __m256i g =
        _mm256_srai_epi16(_mm256_sub_epi16(_mm256_sub_epi16(y, _mm256_shuffle_epi8(green, w.even)),
                                           _mm256_shuffle_epi8(green, w.odd)),
                          5);
    const __m256i b =
        _mm256_srai_epi16(_mm256_add_epi16(y, _mm256_shuffle_epi8(blue_red, w.even)), 5);
    // Per lane: R of its 8 pixels then B; G then A; R G pairs; B A pairs;
    // then pixels 0-3 (8-11) and 4-7 (12-15).
    const __m256i rb = _mm256_packus_epi16(r, b), ga = _mm256_packus_epi16(g, w.alpha);
    const __m256i rg = _mm256_unpacklo_epi8(rb, ga), ba = _mm256_unpackhi_epi8(rb, ga);
    const __m256i first = _mm256_unpacklo_epi16(rg, ba), second = _mm256_unpackhi_epi16(rg, ba);
    const __m256i pixels0 = _mm256_permute2x128_si256(first, second, 0x20);
    const __m256i pixels8 = _mm256_permute2x128_si256(first, second, 0x31);
    store(rgba, pixels0);
    store(rgba + 32, pixels8);
    if (copy != nullptr) {
        store(copy, pixels0);
        store(copy + 32, pixels8);
    }
}

constexpr uint32_t kBlock = 16;

QX_AVX2_INLINE __m128i load16(const uint8_t* from) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
}

QX_AVX2_INLINE __m128i load8(const uint8_t* from) {
    return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(from));
}

QX_AVX2 void nv12_avx2(const uint8_t* y, const uint8_t* uv, uint32_t width,
                       const RgbCoefficients& c, uint8_t* rgba, uint8_t* copy) {
    const Avx2Weights w = avx2_weights(c);
    uint32_t x = 0;
    for (; x + kBlock <= width; x += kBlock) {
        rgba_block(load16(y + x), load16(uv + x), w, rgba + size_t{x} * 4,
                   copy != nullptr ? copy + size_t{x} * 4 : nullptr);
    }
    row_span(y, uv, uv + 1, 2, x, width, c, rgba, copy);
}

QX_AVX2 void i420_avx2(const uint8_t* y, const uint8_t* u, const uint8_t* v, uint32_t width,
                       const RgbCoefficients& c, uint8_t* rgba, uint8_t* copy) {
    const Avx2Weights w = avx2_weights(c);
    uint32_t x = 0;
    for (; x + kBlock <= width; x += kBlock) {
        rgba_block(load16(y + x), _mm_unpacklo_epi8(load8(u + x / 2), load8(v + x / 2)), w,
                   rgba + size_t{x} * 4, copy != nullptr ? copy + size_t{x} * 4 : nullptr);
    }
    row_span(y, u, v, 1, x, width, c, rgba, copy);
}

const YuvToRgbaKernels kAvx2 = {"avx2", nv12_avx2, i420_avx2};

#endif  // QX_HAVE_AVX2_KERNELS

}  // namespace

const YuvToRgbaKernels& scalar_yuv_to_rgba_kernels() { return kScalar; }

const YuvToRgbaKernels& best_yuv_to_rgba_kernels() {
#ifdef QX_HAVE_AVX2_KERNELS
    return cpu_runs_avx2() ? kAvx2 : kScalar;
#else
    return kScalar;
#endif
}

}  // namespace qxavatar_obs
