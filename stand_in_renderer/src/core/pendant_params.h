// The pendant list of a params.json in a pendant directory.
//
// { "pendants": [ { "name": "hat", "mesh": "hat.glb",
//                   "attach": { "bone": "head", "offset": [0, 0.1, 0], "bone_size": 0.7 },
//                   "scale": 1.0, "rotation": [0, 0, 0], "color": [1, 1, 1, 1] } ] }
//
// Only "mesh" is required in an entry; unknown members are errors.
#ifndef QX3D_CORE_PENDANT_PARAMS_H
#define QX3D_CORE_PENDANT_PARAMS_H

#include <cstdint>
#include <string>
#include <vector>

namespace qx3d {

struct PendantSpec {
    std::string name;             // for log lines; defaults to the mesh file name
    std::string mesh_file;        // relative to the pendant directory
    std::string attach_node;      // a node of the avatar's glTF; empty: the model root
    std::string attach_bone;      // or a humanoid bone (scene/humanoid_bones.h); never both
    float offset[3] = {0, 0, 0};  // in the attach node's space, or the bone's fitted frame, model units
    float bone_size = 0;          // the bone's size the offset and scale are for; 0: any
    float scale[3] = {1, 1, 1};
    float rotation[3] = {0, 0, 0};  // yaw, pitch, roll in degrees
    float color[4] = {1, 1, 1, 1};  // multiplies the pendant's material colours
};

// Parses params.json text. 0, kErrConfigKey (malformed JSON, unknown member,
// wrong type or range) or kErrMeshMissing (an entry without "mesh").
int32_t ParsePendantParams(const std::string& text, std::vector<PendantSpec>* pendants, std::string* error);

int32_t ReadPendantParams(const std::string& path, std::vector<PendantSpec>* pendants, std::string* error);

}  // namespace qx3d

#endif
