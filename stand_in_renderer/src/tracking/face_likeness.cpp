#include "tracking/face_likeness.h"

#include <cmath>

#include "tracking/box_sampling.h"

namespace qx3d {
namespace {

// The least correlation of the same face two frames apart. A face turning,
// tilting or moving measures above 0.9 over that time (so does one
// person's face dissolving into another's over a third of a second); the
// same face upside down, under 0.3; a fit left behind on the background
// once the face is gone, around 0.
constexpr float kLeastLikeness = 0.6f;

}  // namespace

bool FaceLikeness::Take(const uint8_t* pixels, const FrameShape& shape, const FaceBox& box, Picture out) {
    const BoxTransform to_frame(box);
    constexpr float kCell = 1.0f / kSide;
    float grey[kSide][kSide];
    for (int row = 0; row < kSide; ++row) {
        for (int col = 0; col < kSide; ++col) {
            float sum = 0.0f;
            for (const float du : {0.25f, 0.75f}) {
                for (const float dv : {0.25f, 0.75f}) {
                    const float u = (static_cast<float>(col) + du) * kCell;
                    const float v = (static_cast<float>(row) + dv) * kCell;
                    sum += GreyAt(pixels, shape, to_frame.X(u, v), to_frame.Y(u, v));
                }
            }
            grey[row][col] = sum;
        }
    }
    // The steps from each cell to the next across and down: the eyes, brows,
    // nose and mouth, rather than the bright oval of the face, which looks
    // much the same upside down.
    int n = 0;
    double total = 0.0;
    for (int row = 0; row < kSide; ++row) {
        for (int col = 0; col < kSide; ++col) {
            if (col + 1 < kSide) out[n++] = grey[row][col + 1] - grey[row][col];
            if (row + 1 < kSide) out[n++] = grey[row + 1][col] - grey[row][col];
        }
    }
    for (int i = 0; i < kValues; ++i) total += out[i];
    const float mean = static_cast<float>(total / kValues);
    double length = 0.0;
    for (int i = 0; i < kValues; ++i) {
        out[i] -= mean;
        length += static_cast<double>(out[i]) * out[i];
    }
    if (!(length > 1e-6)) return false;
    const float scale = static_cast<float>(1.0 / std::sqrt(length));
    for (int i = 0; i < kValues; ++i) out[i] *= scale;
    return true;
}

void FaceLikeness::Remember(const uint8_t* pixels, const FrameShape& shape, const FaceBox& box) {
    remembered_ = Take(pixels, shape, box, picture_);
}

float FaceLikeness::Likeness(const uint8_t* pixels, const FrameShape& shape, const FaceBox& box) const {
    Picture now;
    if (!remembered_ || !Take(pixels, shape, box, now)) return -1.0f;
    float dot = 0.0f;
    for (int i = 0; i < kValues; ++i) dot += now[i] * picture_[i];
    return dot;
}

bool FaceLikeness::Alike(const uint8_t* pixels, const FrameShape& shape, const FaceBox& box) const {
    return Likeness(pixels, shape, box) >= kLeastLikeness;
}

}  // namespace qx3d
