// Reads a VRM avatar's spring bones into Model::springs: VRMC_springBone's
// springs, joints and colliders (VRM 1.0), or secondaryAnimation's bone
// groups and sphere colliders (VRM 0.x). A spring, joint or collider the
// file gets wrong (a node not in the scene, a joint that does not descend
// from the one before, a negative or non-finite number) is left out with a
// line in Model::springs.ignored; the avatar still loads.
#ifndef QX3D_SCENE_SPRING_BONE_READER_H
#define QX3D_SCENE_SPRING_BONE_READER_H

#include <tiny_gltf.h>

#include <vector>

#include "scene/model.h"

namespace qx3d {

// `slot_of_node`: glTF node index -> index into out->nodes (-1: not in the
// scene). out->nodes and out->vrm are read already.
void ReadSpringBones(const tinygltf::Model& gltf, const std::vector<int32_t>& slot_of_node, Model* out);

}  // namespace qx3d

#endif
