// Builds a small binary glTF 2.0 file (.glb) with TinyGLTF: one buffer,
// meshes with one primitive each, materials with a base colour, and a node
// tree. Accessor bounds are those of the floats stored, so the files pass the
// glTF validator.
#ifndef SAMPLE_AVATAR_GLB_WRITER_H
#define SAMPLE_AVATAR_GLB_WRITER_H

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include <tiny_gltf.h>

#include "shapes.h"

namespace sample_avatar {

struct NodeSpec {
    std::string name;
    int mesh = -1;
    std::array<float, 3> translation{0, 0, 0};
    std::array<float, 4> rotation{0, 0, 0, 1};  // quaternion x y z w
    std::array<float, 3> scale{1, 1, 1};
    std::vector<int> children;
    int skin = -1;
};

// A skinned mesh's joints and weights, four per vertex.
struct Skinning {
    std::vector<uint16_t> joints;
    std::vector<float> weights;
};

// A morph target: a name (in the mesh's extras.targetNames) and a position
// delta per vertex.
struct MorphTarget {
    std::string name;
    std::vector<float> deltas;
};

class GlbWriter {
public:
    // `blend`: alphaMode BLEND, for see-through parts such as lenses.
    GlbWriter();

    int AddMaterial(const std::string& name, std::array<float, 4> base_color, bool blend = false);
    int AddMesh(const std::string& name, const MeshData& mesh, int material, const Skinning* skinning = nullptr,
                const std::vector<MorphTarget>& targets = {});
    // A skin over `joints` with their inverse bind matrices (16 floats each,
    // column-major).
    int AddSkin(const std::vector<int>& joints, const std::vector<float>& inverse_binds);
    // A LINEAR channel of the animation `clip` (made at its first channel):
    // `path` of `node` through these keyframes.
    void AddChannel(const std::string& clip, int node, const std::string& path, const std::vector<float>& times,
                    const std::vector<float>& values);
    // An extension of the file (required when `required`), with its JSON.
    void AddExtension(const std::string& name, const tinygltf::Value& value);
    int AddNode(const NodeSpec& node);
    void AddChild(int parent, int child);
    void SetSceneRoots(std::vector<int> roots);

    // The whole file; the same input always gives the same bytes.
    std::vector<uint8_t> Build() const;

private:
    int AddView(const void* data, size_t bytes, int target);
    int AddAccessor(int view, int component_type, int type, size_t count);
    int AddFloats(const std::vector<float>& values, int type, int target, bool bounds);

    tinygltf::Model model_;
};

}  // namespace sample_avatar

#endif
