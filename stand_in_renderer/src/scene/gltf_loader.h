// Loads a glTF 2.0 file (.gltf with embedded or external buffers, or .glb)
// into a Model: the default scene's node tree, its primitives in their
// nodes' spaces, skins (JOINTS_0/WEIGHTS_0, weights normalised to sum 1,
// inverse bind matrices, at most kMaxJoints joints), materials and textures.
// External files resolve inside the glTF file's own directory.
#ifndef QX3D_SCENE_GLTF_LOADER_H
#define QX3D_SCENE_GLTF_LOADER_H

#include <cstdint>
#include <string>

#include "core/model_front.h"
#include "scene/model.h"

namespace qx3d {

// How a file is read; the defaults are what the renderer draws.
struct GltfReadOptions {
    // false leaves the images undecoded and the model without textures: for
    // a reader that needs the geometry alone (boxes, poses).
    bool decode_images = true;
    // Where the model faces in its file: one that does not face +z is
    // turned about +y under a root node of the loader's own ("model_front"),
    // above VRM 0.x's own turn.
    ModelFront front = ModelFront::kPlusZ;
};

// 0; kErrMeshMissing when the file is not there or cannot be read; kErrGltf
// when it does not parse, uses a required extension, sparse or out-of-range
// accessors, or holds nothing to draw. `error` says what and where.
int32_t LoadGltfModel(const std::string& path, Model* model, std::string* error);
int32_t LoadGltfModel(const std::string& path, const GltfReadOptions& options, Model* model, std::string* error);

}  // namespace qx3d

#endif
