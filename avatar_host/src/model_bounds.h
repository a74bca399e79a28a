// What --avatar needs to know of a glTF 2.0 file (.gltf, .glb, or .vrm, a
// .glb with avatar extensions) to frame it: the box around the model as the
// stand-in renderer flattens it.
#pragma once

#include <string>

struct ModelBox {
    double min[3] = {0, 0, 0};
    double max[3] = {0, 0, 0};
    double size(int axis) const { return max[axis] - min[axis]; }
};

struct ModelFacts {
    ModelBox box;  // model space: +y up, +z towards the front of a glTF model
};

// Reads the file's scene: every mesh primitive's POSITION bounds, moved by
// its node's transform (the default scene, else the first, else every node
// without a parent), and a skinned one also by its skeleton at rest. Images are not decoded. Throws HostError
// "--avatar: <path>: <why>" for a file that is not usable glTF or holds
// nothing to draw.
ModelFacts read_model_facts(const std::string& path);
