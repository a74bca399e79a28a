// What the renderer takes from a VRM avatar's extension (VRMC_vrm of VRM
// 1.0, VRM of VRM 0.x): the humanoid bone map and the expressions' morph
// target binds, then the spring bones (scene/spring_bone_reader.h). VRM
// 0.x's names (presets a, i, u, e, o, joy, sorrow, fun...) become VRM 1.0's
// (aa, ih, ou, ee, oh, happy, sad, relaxed...).
#ifndef QX3D_SCENE_VRM_EXTENSION_H
#define QX3D_SCENE_VRM_EXTENSION_H

#include <tiny_gltf.h>

#include <string>
#include <vector>

#include "scene/model.h"

namespace qx3d {

// Which VRM the file is, from its extensions.
VrmVersion DetectVrm(const tinygltf::Model& gltf);

// Fills out->humanoid and out->expressions. `slot_of_node`: glTF node index
// -> index into out->nodes (-1: not in the scene). False with the member
// named in `error` for a bone or bind that names no node, mesh or target.
bool ReadVrm(const tinygltf::Model& gltf, const std::vector<int32_t>& slot_of_node, Model* out, std::string* error);

}  // namespace qx3d

#endif
