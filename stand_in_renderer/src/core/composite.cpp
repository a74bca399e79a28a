#include "composite.h"

#include <cstddef>

namespace qx3d {
namespace {

// x * y / 255 rounded, exact for all 8-bit x and y.
inline uint32_t MulDiv255(uint32_t x, uint32_t y) {
    const uint32_t t = x * y + 128;
    return (t + (t >> 8)) >> 8;
}

template <int Channels>
void CompositeRows(const uint8_t* premultiplied, const PixelRect& rect, const FrameShape& shape,
                   const uint8_t* src, uint8_t* dst) {
    const size_t row_stride = static_cast<size_t>(shape.width) * Channels;
    for (int32_t row = 0; row < rect.height; ++row) {
        const uint8_t* s = premultiplied + static_cast<size_t>(rect.height - 1 - row) *
                                               static_cast<size_t>(rect.width) * 4;
        const size_t offset =
            static_cast<size_t>(rect.y + row) * row_stride + static_cast<size_t>(rect.x) * Channels;
        const uint8_t* b = src + offset;
        uint8_t* d = dst + offset;
        for (int32_t col = 0; col < rect.width; ++col, s += 4, b += Channels, d += Channels) {
            const uint32_t alpha = s[3];
            if (alpha == 0) {
                if (d != b) {
                    for (int c = 0; c < Channels; ++c) d[c] = b[c];
                }
                continue;
            }
            if (alpha == 255) {  // the avatar's inside: its colour replaces the frame's
                for (int c = 0; c < 3; ++c) d[c] = s[c];
                if (Channels == 4) d[3] = 255;
                continue;
            }
            const uint32_t keep = 255 - alpha;
            // Premultiplied colour never exceeds alpha, but a multisample
            // resolve may round one step over; clamp rather than wrap.
            for (int c = 0; c < 3; ++c) {
                const uint32_t v = s[c] + MulDiv255(b[c], keep);
                d[c] = static_cast<uint8_t>(v > 255 ? 255 : v);
            }
            if (Channels == 4) d[3] = static_cast<uint8_t>(alpha + MulDiv255(b[3], keep));
        }
    }
}

}  // namespace

void CompositeRegion(const uint8_t* premultiplied, const PixelRect& rect, const FrameShape& shape,
                     const uint8_t* src, uint8_t* dst) {
    if (rect.Empty()) return;
    if (shape.channels == 4) {
        CompositeRows<4>(premultiplied, rect, shape, src, dst);
    } else {
        CompositeRows<3>(premultiplied, rect, shape, src, dst);
    }
}

}  // namespace qx3d
