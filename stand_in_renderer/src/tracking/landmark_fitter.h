// Fits the 68 landmarks to a face in a frame, starting from a face box: the
// landmark model's cascade of regression trees, walked on the frame's pixels
// as they are (RGB or RGBA, grey sampled where the trees look), with buffers
// made once so that a fit allocates nothing.
//
// The box may be turned: the trees then see the face upright in the box's
// own frame, so a tilted head is followed from one frame to the next.
#ifndef QX3D_TRACKING_LANDMARK_FITTER_H
#define QX3D_TRACKING_LANDMARK_FITTER_H

#include <cstdint>
#include <memory>
#include <vector>

#include "core/frame.h"
#include "tracking/face_measures.h"
#include "tracking/landmark_model.h"

namespace qx3d {

// A face box: the unit square of the model's mean shape placed in the
// frame. Pixels, x right and y down; `angle` in radians, positive turning
// x towards y (clockwise as seen).
struct FaceBox {
    float centre_x = 0.0f;
    float centre_y = 0.0f;
    float width = 0.0f;
    float height = 0.0f;
    float angle = 0.0f;
};

class LandmarkFitter {
public:
    explicit LandmarkFitter(std::shared_ptr<const LandmarkModel> model);

    // The landmarks in frame pixels of the face in `box`.
    void Fit(const uint8_t* pixels, const FrameShape& shape, const FaceBox& box, LandmarkSet* landmarks);

    // The box that places the mean shape best over `landmarks` (least
    // squares, turned and scaled alike in x and y): the next frame's start.
    FaceBox BoxAround(const LandmarkSet& landmarks) const;

    // The mean shape placed in `box`, and how far (root mean square, in
    // box widths) `landmarks` lie from it once placed best: a face gives a
    // shape near the mean, a fit on something else a distorted one.
    float ShapeDistortion(const LandmarkSet& landmarks) const;

private:
    std::shared_ptr<const LandmarkModel> model_;
    float shape_[2 * kLandmarkCount];
    std::vector<float> features_;
    std::vector<const float*> leaves_;  // each tree's leaf, for one level
    // The mean shape about its centroid, and its spread, for the similarity
    // fits of every cascade level.
    float mean_centred_[2 * kLandmarkCount];
    float mean_centre_x_ = 0.0f;
    float mean_centre_y_ = 0.0f;
    float mean_spread_ = 1.0f;
};

}  // namespace qx3d

#endif
