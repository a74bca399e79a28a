// Skinning as glTF 2.0 defines it: a vertex of a skinned primitive is
// moved by the weighted sum of its joints' matrices, each the joint's
// node-to-model transform in the pose times the joint's inverse bind matrix.
// The drawing backend does the same sum on the GPU; these are the CPU side
// (the joint matrices it uploads, and the posed positions the bounds need).
#ifndef QX3D_SCENE_SKINNING_H
#define QX3D_SCENE_SKINNING_H

#include "core/math3d.h"
#include "scene/model.h"
#include "scene/pose.h"

namespace qx3d {

// out[i] = pose.world[skin.joints[i]] * skin.inverse_bind[i], for every joint.
void JointMatrices(const Skin& skin, const Pose& pose, Mat4* out);

// Where a vertex of `primitive` stands in model space in `pose`: skinned by
// its joints, or moved by its node's transform.
Vec3 PosedPosition(const Model& model, const MeshPrimitive& primitive, const MeshVertex& vertex, const Pose& pose);

}  // namespace qx3d

#endif
