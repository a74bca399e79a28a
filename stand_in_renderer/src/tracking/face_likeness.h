// Whether the face in a box still looks as it did a moment ago: a coarse
// grey picture of the box (its own frame, so turned and scaled with the
// face), its steps from cell to cell compared with the remembered ones by
// normalised correlation. It tells a followed face from what a fit lands on
// once the face is gone, and needs no frontal face: a head turned far aside
// or down, which the frontal detector misses, still looks like itself two
// frames before.
#ifndef QX3D_TRACKING_FACE_LIKENESS_H
#define QX3D_TRACKING_FACE_LIKENESS_H

#include <cstdint>

#include "core/frame.h"
#include "tracking/landmark_fitter.h"

namespace qx3d {

class FaceLikeness {
public:
    // Takes the picture in `box` as the face's looks.
    void Remember(const uint8_t* pixels, const FrameShape& shape, const FaceBox& box);
    void Forget() { remembered_ = false; }

    // -1 .. 1: how alike the picture in `box` is to the one remembered
    // (-1 with none remembered, or for a picture of one grey).
    float Likeness(const uint8_t* pixels, const FrameShape& shape, const FaceBox& box) const;

    // Whether it is alike enough to be the same face.
    bool Alike(const uint8_t* pixels, const FrameShape& shape, const FaceBox& box) const;

private:
    static constexpr int kSide = 16;
    static constexpr int kValues = 2 * kSide * (kSide - 1);
    using Picture = float[kValues];
    // The picture in `box` (each cell the mean of four points) as the steps
    // between neighbouring cells, made zero mean and unit length; false for
    // a picture of one grey.
    static bool Take(const uint8_t* pixels, const FrameShape& shape, const FaceBox& box, Picture out);

    Picture picture_ = {};
    bool remembered_ = false;
};

}  // namespace qx3d

#endif
