// The 68-point face landmark model (an ensemble of regression trees in
// dlib's serialised shape-predictor format), held in flat arrays that the
// fitter walks without allocating, and read once per process.
#ifndef QX3D_TRACKING_LANDMARK_MODEL_H
#define QX3D_TRACKING_LANDMARK_MODEL_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace qx3d {

constexpr int kLandmarkCount = 68;

struct LandmarkModel {
    // One split of a tree: the feature pixels idx1 and idx2 compared.
    struct Split {
        uint32_t idx1 = 0;
        uint32_t idx2 = 0;
        float threshold = 0.0f;
    };
    // One level of the cascade: its feature pixels (each an anchor landmark
    // and an offset from it in the mean shape's frame) and its trees, all of
    // one depth, their splits and leaves stored tree after tree.
    struct Cascade {
        std::vector<uint32_t> anchor;
        std::vector<float> delta_x;
        std::vector<float> delta_y;
        int tree_count = 0;
        int splits_per_tree = 0;
        std::vector<Split> splits;
        std::vector<float> leaves;  // leaves_per_tree * 2 * kLandmarkCount per tree
    };

    // The mean shape, x y pairs in the unit square of a detector's face box.
    float mean_shape[2 * kLandmarkCount] = {};
    std::vector<Cascade> cascades;
    size_t max_features = 0;  // the most feature pixels of any cascade
};

// Reads a model from the bytes of a model file. kOk, or kErrGltf with `why`
// saying what is wrong (not the format, truncated, not 68 landmarks, values
// out of range). Never throws, whatever the bytes.
int32_t ParseLandmarkModel(const uint8_t* data, size_t size, LandmarkModel* model, std::string* why);

// The model of `path`, read on the first call for that path in this process
// and shared by every caller after it; callers at the same time wait for the
// one read. A failed read is not kept (the next call tries again): kErrFile
// when the file is missing or unreadable, kErrGltf when it is not a landmark
// model, `error` naming the file.
int32_t SharedLandmarkModel(const std::string& path, std::shared_ptr<const LandmarkModel>* model, std::string* error);

}  // namespace qx3d

#endif
