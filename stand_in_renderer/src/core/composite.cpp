#include "composite.h"

#include <cstddef>
#include <cstring>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define QX3D_COMPOSITE_SSE2 1
#endif

namespace qx3d {
namespace {

// x * y / 255 rounded, exact for all 8-bit x and y.
inline uint32_t MulDiv255(uint32_t x, uint32_t y) {
    const uint32_t t = x * y + 128;
    return (t + (t >> 8)) >> 8;
}

// One pixel of the layer `s` over the frame pixel `b` into `d`.
template <int Channels>
inline void CompositePixel(const uint8_t* s, const uint8_t* b, uint8_t* d) {
    const uint32_t alpha = s[3];
    if (alpha == 0) {
        if (d != b) {
            for (int c = 0; c < Channels; ++c) d[c] = b[c];
        }
        return;
    }
    if (alpha == 255) {  // the avatar's inside: its colour replaces the frame's
        for (int c = 0; c < 3; ++c) d[c] = s[c];
        if (Channels == 4) d[3] = 255;
        return;
    }
    const uint32_t keep = 255 - alpha;
    // Premultiplied colour should not exceed alpha, but rounding on the GPU
    // may put it one step over; clamp rather than wrap.
    for (int c = 0; c < 3; ++c) {
        const uint32_t v = s[c] + MulDiv255(b[c], keep);
        d[c] = static_cast<uint8_t>(v > 255 ? 255 : v);
    }
    if (Channels == 4) d[3] = static_cast<uint8_t>(alpha + MulDiv255(b[3], keep));
}

// The layer's row for the frame's row `row` of rect, and where that row of rect starts in the frame.
struct RowStarts {
    const uint8_t* layer;
    size_t frame_offset;
};

template <int Channels>
RowStarts RowAt(const uint8_t* premultiplied, const PixelRect& rect, const FrameShape& shape, int32_t row) {
    const size_t row_stride = static_cast<size_t>(shape.width) * Channels;
    return RowStarts{premultiplied + static_cast<size_t>(rect.height - 1 - row) * static_cast<size_t>(rect.width) * 4,
                     static_cast<size_t>(rect.y + row) * row_stride + static_cast<size_t>(rect.x) * Channels};
}

template <int Channels>
void CompositeRowsScalar(const uint8_t* premultiplied, const PixelRect& rect, const FrameShape& shape,
                         const uint8_t* src, uint8_t* dst) {
    for (int32_t row = 0; row < rect.height; ++row) {
        const RowStarts at = RowAt<Channels>(premultiplied, rect, shape, row);
        const uint8_t* s = at.layer;
        const uint8_t* b = src + at.frame_offset;
        uint8_t* d = dst + at.frame_offset;
        for (int32_t col = 0; col < rect.width; ++col, s += 4, b += Channels, d += Channels) {
            CompositePixel<Channels>(s, b, d);
        }
    }
}

#if defined(QX3D_COMPOSITE_SSE2)

// Four pixels at once, each in a 32-bit lane as R, G, B, A bytes: what
// CompositePixel computes, bit for bit. The blend `s + b * (255 - a) / 255`
// (rounded as MulDiv255, in 16-bit lanes, where every step fits) saturated to
// 255 gives CompositePixel's colour and, for RGBA frames, its alpha, for
// every alpha from 1 to 255; lanes of alpha 0 take the frame's pixel.
inline __m128i Blend4(__m128i s, __m128i b) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i all = _mm_set1_epi16(255);
    const __m128i half = _mm_set1_epi16(128);
    const __m128i s_lo = _mm_unpacklo_epi8(s, zero), s_hi = _mm_unpackhi_epi8(s, zero);
    const __m128i b_lo = _mm_unpacklo_epi8(b, zero), b_hi = _mm_unpackhi_epi8(b, zero);
    const __m128i keep_lo = _mm_sub_epi16(all, _mm_shufflehi_epi16(_mm_shufflelo_epi16(s_lo, 0xFF), 0xFF));
    const __m128i keep_hi = _mm_sub_epi16(all, _mm_shufflehi_epi16(_mm_shufflelo_epi16(s_hi, 0xFF), 0xFF));
    __m128i t_lo = _mm_add_epi16(_mm_mullo_epi16(b_lo, keep_lo), half);
    __m128i t_hi = _mm_add_epi16(_mm_mullo_epi16(b_hi, keep_hi), half);
    t_lo = _mm_srli_epi16(_mm_add_epi16(t_lo, _mm_srli_epi16(t_lo, 8)), 8);
    t_hi = _mm_srli_epi16(_mm_add_epi16(t_hi, _mm_srli_epi16(t_hi, 8)), 8);
    const __m128i blended = _mm_packus_epi16(_mm_add_epi16(s_lo, t_lo), _mm_add_epi16(s_hi, t_hi));
    const __m128i clear = _mm_cmpeq_epi32(_mm_and_si128(s, _mm_set1_epi32(static_cast<int>(0xFF000000u))), zero);
    return _mm_or_si128(_mm_and_si128(clear, b), _mm_andnot_si128(clear, blended));
}

// 0xFFFF when all four pixels are clear (ClearMask) or opaque (OpaqueMask).
inline int ClearMask(__m128i s) {
    const __m128i alpha = _mm_and_si128(s, _mm_set1_epi32(static_cast<int>(0xFF000000u)));
    return _mm_movemask_epi8(_mm_cmpeq_epi32(alpha, _mm_setzero_si128()));
}
inline int OpaqueMask(__m128i s) {
    const __m128i alpha = _mm_or_si128(s, _mm_set1_epi32(0x00FFFFFF));
    return _mm_movemask_epi8(_mm_cmpeq_epi32(alpha, _mm_set1_epi32(-1)));
}

// Three-byte pixels to and from 32-bit lanes (the fourth byte 0 on the way
// in, dropped on the way out), 12 bytes each way.
inline __m128i LoadRgb4(const uint8_t* p) {
    uint64_t lo;
    uint32_t hi;
    std::memcpy(&lo, p, 8);
    std::memcpy(&hi, p + 8, 4);
    const uint32_t p0 = static_cast<uint32_t>(lo) & 0xFFFFFFu;
    const uint32_t p1 = static_cast<uint32_t>(lo >> 24) & 0xFFFFFFu;
    const uint32_t p2 = static_cast<uint32_t>((lo >> 48) | (static_cast<uint64_t>(hi) << 16)) & 0xFFFFFFu;
    const uint32_t p3 = hi >> 8;
    return _mm_set_epi32(static_cast<int>(p3), static_cast<int>(p2), static_cast<int>(p1), static_cast<int>(p0));
}
inline void StoreRgb4(__m128i v, uint8_t* p) {
    alignas(16) uint32_t px[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(px), v);
    const uint64_t lo =
        (px[0] & 0xFFFFFFull) | (static_cast<uint64_t>(px[1] & 0xFFFFFFu) << 24) | (static_cast<uint64_t>(px[2]) << 48);
    const uint32_t hi = ((px[2] >> 16) & 0xFFu) | ((px[3] & 0xFFFFFFu) << 8);
    std::memcpy(p, &lo, 8);
    std::memcpy(p + 8, &hi, 4);
}

template <int Channels>
inline __m128i LoadFrame4(const uint8_t* p) {
    if (Channels == 4) return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    return LoadRgb4(p);
}
template <int Channels>
inline void StoreFrame4(__m128i v, uint8_t* p) {
    if (Channels == 4) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
    } else {
        StoreRgb4(v, p);
    }
}

// Runs of clear pixels (most of a region around a figure) are skipped in
// place and copied otherwise; runs of opaque ones take the layer's colour.
template <int Channels>
void CompositeRowsSse2(const uint8_t* premultiplied, const PixelRect& rect, const FrameShape& shape, const uint8_t* src,
                       uint8_t* dst) {
    const bool in_place = src == dst;
    for (int32_t row = 0; row < rect.height; ++row) {
        const RowStarts at = RowAt<Channels>(premultiplied, rect, shape, row);
        const uint8_t* s = at.layer;
        const uint8_t* b = src + at.frame_offset;
        uint8_t* d = dst + at.frame_offset;
        int32_t col = 0;
        for (; col + 4 <= rect.width; col += 4, s += 16, b += 4 * Channels, d += 4 * Channels) {
            const __m128i layer = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
            if (ClearMask(layer) == 0xFFFF) {
                if (!in_place) std::memcpy(d, b, 4 * Channels);
            } else if (OpaqueMask(layer) == 0xFFFF) {
                StoreFrame4<Channels>(layer, d);
            } else {
                StoreFrame4<Channels>(Blend4(layer, LoadFrame4<Channels>(b)), d);
            }
        }
        for (; col < rect.width; ++col, s += 4, b += Channels, d += Channels) CompositePixel<Channels>(s, b, d);
    }
}

#endif

}  // namespace

void CompositeRegionReference(const uint8_t* premultiplied, const PixelRect& rect, const FrameShape& shape,
                              const uint8_t* src, uint8_t* dst) {
    if (rect.Empty()) return;
    if (shape.channels == 4) {
        CompositeRowsScalar<4>(premultiplied, rect, shape, src, dst);
    } else {
        CompositeRowsScalar<3>(premultiplied, rect, shape, src, dst);
    }
}

void CompositeRegion(const uint8_t* premultiplied, const PixelRect& rect, const FrameShape& shape, const uint8_t* src,
                     uint8_t* dst) {
#if defined(QX3D_COMPOSITE_SSE2)
    if (rect.Empty()) return;
    if (shape.channels == 4) {
        CompositeRowsSse2<4>(premultiplied, rect, shape, src, dst);
    } else {
        CompositeRowsSse2<3>(premultiplied, rect, shape, src, dst);
    }
#else
    CompositeRegionReference(premultiplied, rect, shape, src, dst);
#endif
}

}  // namespace qx3d
