// The frame's grey where the landmark fit and the likeness check look: at a
// point of a face box's unit square carried into the frame, the frame
// mirrored beyond its edges. Inline: both read it hundreds of times a frame.
#ifndef QX3D_TRACKING_BOX_SAMPLING_H
#define QX3D_TRACKING_BOX_SAMPLING_H

#include <cmath>
#include <cstddef>
#include <cstdint>

#include "core/frame.h"
#include "tracking/landmark_fitter.h"

namespace qx3d {

// A pixel's place along one side of the frame, mirrored back inside where
// it lies beyond the edge (within one frame's size of it), so that a face
// partly outside the frame is fitted as its visible half and that half's
// mirror image rather than as a face cut by a black band; -1 further out.
// Compared in floating point before converting, since a model's finite but
// huge offsets (or a point that is not a number) carry a feature far beyond
// any integer.
inline long MirroredIndex(float at, int size) {
    float i = std::floor(at + 0.5f);
    const float n = static_cast<float>(size);
    if (i < 0.0f) i = -1.0f - i;
    if (i >= n) i = 2.0f * n - 1.0f - i;
    return i >= 0.0f && i < n ? static_cast<long>(i) : -1;
}

// The frame's grey at a pixel, as the landmark model was trained on it: the
// mean of red, green and blue; mirrored beyond the frame's edges, 0 far
// outside.
inline float GreyAt(const uint8_t* pixels, const FrameShape& shape, float x, float y) {
    const long px = MirroredIndex(x, shape.width);
    const long py = MirroredIndex(y, shape.height);
    if (px < 0 || py < 0) return 0.0f;
    const uint8_t* p = pixels + (static_cast<size_t>(py) * static_cast<size_t>(shape.width) + static_cast<size_t>(px)) *
                                    static_cast<size_t>(shape.channels);
    return static_cast<float>((p[0] + p[1] + p[2]) / 3);
}

// Maps a point of the box's unit square into the frame.
struct BoxTransform {
    explicit BoxTransform(const FaceBox& box) {
        const float c = std::cos(box.angle), s = std::sin(box.angle);
        xx = c * box.width;
        xy = -s * box.height;
        yx = s * box.width;
        yy = c * box.height;
        ox = box.centre_x - 0.5f * (xx + xy);
        oy = box.centre_y - 0.5f * (yx + yy);
    }
    float X(float u, float v) const { return ox + xx * u + xy * v; }
    float Y(float u, float v) const { return oy + yx * u + yy * v; }
    float xx, xy, yx, yy, ox, oy;
};

}  // namespace qx3d

#endif
