/*
 * Moves the model's mean shape onto a face by adding up tree leaves level by level, and measures
 * finished landmarks against that same mean shape. Fit works in the box's unit square and goes
 * through BoxTransform to sample pixels and to write its result. BoxAround goes the other way,
 * from landmarks to a box, with the same least-squares similarity, and ShapeDistortion builds on
 * it. The constructor prepares the centred mean shape that these similarities share.
 */
#include "tracking/landmark_fitter.h"

#include <algorithm>
#include <cmath>

#include "tracking/box_sampling.h"

namespace qx3d {

// The buffers take the largest feature and tree counts of any level, because Fit indexes them
// without checks. The model must not be null.
LandmarkFitter::LandmarkFitter(std::shared_ptr<const LandmarkModel> model) : model_(std::move(model)) {
    features_.assign(model_->max_features, 0.0f);
    size_t most_trees = 0;
    for (const auto& cascade : model_->cascades)
        most_trees = std::max(most_trees, static_cast<size_t>(cascade.tree_count));
    leaves_.assign(most_trees, nullptr);
    const float* mean = model_->mean_shape;
    float sx = 0.0f, sy = 0.0f;
    for (int i = 0; i < kLandmarkCount; ++i) {
        sx += mean[2 * i];
        sy += mean[2 * i + 1];
    }
    mean_centre_x_ = sx / kLandmarkCount;
    mean_centre_y_ = sy / kLandmarkCount;
    float spread = 0.0f;
    for (int i = 0; i < kLandmarkCount; ++i) {
        mean_centred_[2 * i] = mean[2 * i] - mean_centre_x_;
        mean_centred_[2 * i + 1] = mean[2 * i + 1] - mean_centre_y_;
        spread += mean_centred_[2 * i] * mean_centred_[2 * i] + mean_centred_[2 * i + 1] * mean_centred_[2 * i + 1];
    }
    // The spread is a divisor in every similarity fit; a mean shape with all its points in one
    // place would make it 0.
    mean_spread_ = spread > 0.0f ? spread : 1.0f;
}

// Writes shape_, features_ and leaves_, so two threads must not call it on one fitter at once.
// Each call starts again from the mean shape; an earlier frame has influence only through the box.
void LandmarkFitter::Fit(const uint8_t* pixels, const FrameShape& shape, const FaceBox& box, LandmarkSet* landmarks) {
    const LandmarkModel& model = *model_;
    const BoxTransform to_frame(box);
    std::copy(model.mean_shape, model.mean_shape + 2 * kLandmarkCount, shape_);
    const int leaf_size = 2 * kLandmarkCount;
    for (const auto& cascade : model.cascades) {
        // The similarity that carries the mean shape onto the current one
        // (rotation and scale only; the feature offsets are relative).
        float cx = 0.0f, cy = 0.0f;
        for (int i = 0; i < kLandmarkCount; ++i) {
            cx += shape_[2 * i];
            cy += shape_[2 * i + 1];
        }
        cx /= kLandmarkCount;
        cy /= kLandmarkCount;
        float dot = 0.0f, cross = 0.0f;
        for (int i = 0; i < kLandmarkCount; ++i) {
            const float mx = mean_centred_[2 * i], my = mean_centred_[2 * i + 1];
            const float qx = shape_[2 * i] - cx, qy = shape_[2 * i + 1] - cy;
            dot += mx * qx + my * qy;
            cross += mx * qy - my * qx;
        }
        // a is scale times cosine and b scale times sine of the turn from the mean shape. A shape
        // twice as large and a quarter turn round gives a = 0, b = 2, and the offset (0.1, 0)
        // becomes (0, 0.2).
        const float a = dot / mean_spread_, b = cross / mean_spread_;

        const size_t count = cascade.anchor.size();
        for (size_t f = 0; f < count; ++f) {
            const float dx = cascade.delta_x[f], dy = cascade.delta_y[f];
            const uint32_t anchor = cascade.anchor[f];
            const float u = a * dx - b * dy + shape_[2 * anchor];
            const float v = b * dx + a * dy + shape_[2 * anchor + 1];
            features_[f] = GreyAt(pixels, shape, to_frame.X(u, v), to_frame.Y(u, v));
        }

        // Every tree of the level reads the same features: find all their
        // leaves first, then add them up, fetching the leaves ahead (they
        // lie anywhere in the model's tens of megabytes).
        const int splits = cascade.splits_per_tree;
        const LandmarkModel::Split* tree_splits = cascade.splits.data();
        for (int t = 0; t < cascade.tree_count; ++t, tree_splits += splits) {
            int node = 0;
            // The tree is stored as a full binary heap: node n has children 2n + 1 and 2n + 2, and
            // an index of `splits` or more is a leaf. With 15 splits, node 7 leads to 15 or 16,
            // which are leaves 0 and 1.
            while (node < splits) {
                const LandmarkModel::Split& split = tree_splits[node];
                node = features_[split.idx1] - features_[split.idx2] > split.threshold ? 2 * node + 1 : 2 * node + 2;
            }
            leaves_[t] = cascade.leaves.data() + (static_cast<size_t>(t) * (splits + 1) + (node - splits)) * leaf_size;
        }
        constexpr int kAhead = 4;
        float sum[2 * kLandmarkCount];
        // The sum starts from the current shape, since leaves hold corrections to it and not
        // positions. The features were sampled before this, so the order of the trees does not
        // change what they read.
        std::copy(shape_, shape_ + 2 * kLandmarkCount, sum);
        for (int t = 0; t < cascade.tree_count; ++t) {
            if (t + kAhead < cascade.tree_count) {
                const char* next = reinterpret_cast<const char*>(leaves_[t + kAhead]);
                // A leaf is 136 floats, 544 bytes, so this asks for nine steps of 64 bytes.
                for (int line = 0; line < leaf_size * 4; line += 64) __builtin_prefetch(next + line);
            }
            const float* __restrict leaf = leaves_[t];
            for (int k = 0; k < leaf_size; ++k) sum[k] += leaf[k];
        }
        std::copy(sum, sum + 2 * kLandmarkCount, shape_);
    }
    for (int i = 0; i < kLandmarkCount; ++i) {
        (*landmarks)[i].x = to_frame.X(shape_[2 * i], shape_[2 * i + 1]);
        (*landmarks)[i].y = to_frame.Y(shape_[2 * i], shape_[2 * i + 1]);
    }
}

// Inverts the placing: a and b come out in pixels per unit of the mean shape, so their length is
// the side of the box. For a = 30 and b = 40 the side is 50 and the angle about 0.93 radians.
FaceBox LandmarkFitter::BoxAround(const LandmarkSet& landmarks) const {
    float cx = 0.0f, cy = 0.0f;
    for (const auto& p : landmarks) {
        cx += p.x;
        cy += p.y;
    }
    cx /= kLandmarkCount;
    cy /= kLandmarkCount;
    float dot = 0.0f, cross = 0.0f;
    for (int i = 0; i < kLandmarkCount; ++i) {
        const float mx = mean_centred_[2 * i], my = mean_centred_[2 * i + 1];
        const float qx = landmarks[i].x - cx, qy = landmarks[i].y - cy;
        dot += mx * qx + my * qy;
        cross += mx * qy - my * qx;
    }
    const float a = dot / mean_spread_, b = cross / mean_spread_;
    FaceBox box;
    box.width = box.height = std::sqrt(a * a + b * b);
    box.angle = std::atan2(b, a);
    // The unit square's centre, carried by the same similarity.
    const float ux = 0.5f - mean_centre_x_, uy = 0.5f - mean_centre_y_;
    // The landmarks' centroid is seldom the middle of the square. With a mean centroid at y = 0.6,
    // a = 200 and b = 0, the box centre lies 20 pixels above the landmarks' centroid.
    box.centre_x = cx + a * ux - b * uy;
    box.centre_y = cy + b * ux + a * uy;
    return box;
}

float LandmarkFitter::ShapeDistortion(const LandmarkSet& landmarks) const {
    const FaceBox box = BoxAround(landmarks);
    // Landmarks all in one place give a width of 0, and the negated test catches NaN as well; both
    // count as a whole box width of distortion instead of reaching the division.
    if (!(box.width > 0.0f)) return 1.0f;
    const BoxTransform to_frame(box);
    float sum = 0.0f;
    for (int i = 0; i < kLandmarkCount; ++i) {
        const float u = model_->mean_shape[2 * i], v = model_->mean_shape[2 * i + 1];
        const float ex = landmarks[i].x - to_frame.X(u, v), ey = landmarks[i].y - to_frame.Y(u, v);
        sum += ex * ex + ey * ey;
    }
    // Dividing by the width makes the result independent of face size: landmarks each 10 pixels
    // off in a 200-pixel box give 0.05.
    return std::sqrt(sum / kLandmarkCount) / box.width;
}

}  // namespace qx3d
