// Model files the renderer benchmark writes into its scratch folder at its
// start, made from the committed samples with TinyGLTF: the sample avatar
// baked rigid, and VRM files of a chosen size.
#ifndef QX3D_BENCH_MODELS_H
#define QX3D_BENCH_MODELS_H

#include <cstddef>
#include <string>

namespace qx3d_bench {

// Writes the glTF binary `source` to `target` without its skins, animations
// and morph targets. The sample's skinned meshes are stored where its bind
// pose puts them and their nodes are scene roots, so the copy looks the same
// in its rest pose, drawn rigid: no joint or morph weight is read per vertex.
bool WriteRigidCopy(const std::string& source, const std::string& target);

// Writes to `target` the VRM `source` with copies of its meshes (their data
// copied too, each copy skinned to the same skeleton) until the binary
// buffer holds at least `bytes`. Returns the size of the file written, 0 on
// failure.
size_t WriteGrownCopy(const std::string& source, const std::string& target, size_t bytes);

}  // namespace qx3d_bench

#endif
