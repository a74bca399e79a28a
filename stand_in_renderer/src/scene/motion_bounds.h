// Boxes around a model's vertices as they stand in its poses, for framing a
// model over the whole motion it plays (avatar_host's --avatar). Unlike the
// renderer's per-frame regions (MovingParts in scene/pose.h: cheap, and
// generous), these follow the vertices themselves, so they are tight; they
// cost a pass over every vertex per pose, which is fine for a few hundred
// poses once and too much for every frame.
#ifndef QX3D_SCENE_MOTION_BOUNDS_H
#define QX3D_SCENE_MOTION_BOUNDS_H

#include "core/bounds.h"
#include "scene/humanoid.h"
#include "scene/model.h"
#include "scene/pose.h"

namespace qx3d {

// Every vertex in `pose`, in model space: skinned through its joints or
// under its node, each morph target at the pose's weight. A vertex that
// targets move stands for the box of every blend of its weighted targets,
// so the box holds the renderer's blend of the largest eight too.
Bounds PosedBounds(const Model& model, const Pose& pose);

// The poses of one loop of the clip as it plays at `frames_per_second`
// (times n / frames_per_second, up to a few thousand of them), and at each
// of its keyframes.
Bounds ClipBounds(const Model& model, const AnimationClip& clip, float frames_per_second);

// The poses of a humanoid's idle life (scene/humanoid.h) over the time after
// which it repeats, at every frame time.
Bounds LifeBounds(const Model& model, const HumanoidLife& life, float frames_per_second);

}  // namespace qx3d

#endif
