// What --avatar needs to know of a glTF 2.0 file (.gltf, .glb, or .vrm, a
// .glb with avatar extensions) to frame it. The file is read with the
// stand-in renderer's own scene reader, so the boxes are those of the model
// the renderer draws, in the poses it plays.
#pragma once

#include <string>

struct ModelBox {
    double min[3] = {0, 0, 0};
    double max[3] = {0, 0, 0};
    double size(int axis) const { return max[axis] - min[axis]; }
};

// Model space: +y up, +z towards the model's front (once turned by `front`).
struct ModelFacts {
    // The rest pose's box, morph targets left out: the one the renderer
    // centres on its anchor and sizes by its scale.
    ModelBox box;
    // Every pose the renderer plays when config.ini does not choose: the
    // file's first clip over a whole loop, else a VRM humanoid's idle life,
    // else the rest pose; morph targets at each pose's weights.
    ModelBox clip_box;
    // config.ini's [mesh] front for the file: "" for glTF's +z, "+x" for a
    // figure that stands sideways, made in a tool whose forward axis is +x
    // (the walking figure of the glTF samples is).
    std::string front;
};

// Images are not decoded. Throws HostError "--avatar: <path>: not a
// readable glTF file: <the reader's reason>" for a file that the renderer
// would refuse, or that holds nothing to draw.
ModelFacts read_model_facts(const std::string& path);
