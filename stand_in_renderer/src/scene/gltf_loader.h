// Loads a glTF 2.0 file (.gltf with embedded or external buffers, or .glb)
// into a Model. The default scene's node tree is flattened: every mesh
// primitive is moved into model space by its node's transform. Skins, morph
// targets and the file's own animations are not applied (the mesh is drawn in
// its bind pose); the renderer's idle motion moves the whole avatar.
#ifndef QX3D_SCENE_GLTF_LOADER_H
#define QX3D_SCENE_GLTF_LOADER_H

#include <cstdint>
#include <string>

#include "scene/model.h"

namespace qx3d {

// 0; kErrMeshMissing when the file is not there or cannot be read; kErrGltf
// when it does not parse, uses a required extension, sparse or out-of-range
// accessors, or holds nothing to draw. `error` says what and where.
int32_t LoadGltfModel(const std::string& path, Model* model, std::string* error);

}  // namespace qx3d

#endif
