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
    std::vector<Mat4> world;     // one per Model::nodes entry
    std::vector<float> weights;  // morph weights, laid out as Model::rest_weights

    // Working space of ClipPose: each node's translation, rotation, scale.
    struct Local {
        float t[3], r[4], s[3];
        bool animated;
    };
    std::vector<Local> local;
};

// Every node at the transform the file gives it. Reuses the pose's storage,
// so a pose evaluated every frame allocates only the first time.
void RestPose(const Model& model, Pose* pose);

// The two halves of posing by hand: BeginPose sets every node's local
// translation, rotation and scale and the weights to the rest values;
// ComposePose makes the node-to-model transforms from the locals (those
// marked animated; the others keep their rest matrix).
void BeginPose(const Model& model, Pose* pose);
void ComposePose(const Model& model, Pose* pose);
// ComposePose for nodes [first, end) alone, their parents' transforms
// composed already (a subtree, which is a run of Model::nodes).
void ComposeNodes(const Model& model, size_t first, size_t end, Pose* pose);

// The clip's pose at `seconds`, the clip looped over its duration: each
// animated node's translation, rotation and scale from the clip's channels,
// the others at rest. Allocates only the first time, like RestPose.
void ClipPose(const Model& model, const AnimationClip& clip, float seconds, Pose* pose);

// Moves every morph weight of the pose `share` of the way back to its rest
// value (0..1): at 1 the clip's or the idle life's expressions are gone,
// so that a followed face's own expressions drive the avatar alone.
void EaseWeightsToRest(const Model& model, float share, Pose* pose);

// The boxes of the model's primitives in model space in the rest pose,
// merged in order into at most 64, so that a model of thousands of
// primitives costs no more per frame than a small one to project.
std::vector<Bounds> RestPartBounds(const Model& model);

// A box that moves with one node: in model space it is the box under
// pose.world[node] * offset. For unskinned primitives, the node's
// primitives' boxes in its own space; for skinned ones, per joint the box of
// the vertices it weighs on, in bind space, with the joint's inverse bind
// matrix as offset: a skinned vertex is a weighted mean of its joints'
// transforms of it, so it lies in the union of its joints' moved boxes,
// whatever the pose. Regions planned from these never clip a limb.
struct MovingPart {
    int32_t node = 0;
    Mat4 offset = Mat4::Identity();
    Bounds box;
};

std::vector<MovingPart> MovingParts(const Model& model);

// out[i]: parts[i]'s box in model space under `pose`.
void PlaceParts(const std::vector<MovingPart>& parts, const Pose& pose, Bounds* out);

}  // namespace qx3d

#endif
