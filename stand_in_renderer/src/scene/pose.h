// A pose of a Model: where each of its nodes stands, as node-to-model
// transforms, for one frame. Backends draw every primitive under its node's
// transform; pendants follow their attach node's.
#ifndef QX3D_SCENE_POSE_H
#define QX3D_SCENE_POSE_H

#include <vector>

#include "core/bounds.h"
#include "core/math3d.h"
#include "scene/model.h"

namespace qx3d {

struct Pose {
    std::vector<Mat4> world;  // one per Model::nodes entry
};

// Every node at the transform the file gives it. Reuses pose->world's
// storage, so a pose evaluated every frame allocates only the first time.
void RestPose(const Model& model, Pose* pose);

// The boxes of the model's primitives in model space in the rest pose,
// merged in order into at most 64, so that a model of thousands of
// primitives costs no more per frame than a small one to project.
std::vector<Bounds> RestPartBounds(const Model& model);

}  // namespace qx3d

#endif
