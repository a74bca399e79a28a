/*
 * Computes skinning on the CPU: one matrix for each joint of a skin, and the posed position of a
 * single vertex by the same joint products.
 */
#include "scene/skinning.h"

namespace qx3d {

void JointMatrices(const Skin& skin, const Pose& pose, Mat4* out) {
    for (size_t i = 0; i < skin.joints.size(); ++i) {
        out[i] = pose.world[static_cast<size_t>(skin.joints[i])] * skin.inverse_bind[i];
    }
}

Vec3 PosedPosition(const Model& model, const MeshPrimitive& primitive, const MeshVertex& vertex, const Pose& pose) {
    const Vec3 rest{vertex.position[0], vertex.position[1], vertex.position[2]};
    if (primitive.skin < 0) return TransformPoint(pose.world[static_cast<size_t>(primitive.node)], rest);
    const Skin& skin = model.skins[static_cast<size_t>(primitive.skin)];
    Vec3 sum{0, 0, 0};
    for (int k = 0; k < 4; ++k) {
        const float w = vertex.weights[k];
        // Unused slots cost no matrix product. The weights are used as given, not normalised: if
        // they summed to 0.5, the point would land half way to the model's origin.
        if (w == 0.0f) continue;
        const size_t joint = static_cast<size_t>(vertex.joints[k]);
        const Vec3 p =
            TransformPoint(pose.world[static_cast<size_t>(skin.joints[joint])] * skin.inverse_bind[joint], rest);
        sum = {sum.x + w * p.x, sum.y + w * p.y, sum.z + w * p.z};
    }
    return sum;
}

}  // namespace qx3d
