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
};

class GlbWriter {
public:
    // `blend`: alphaMode BLEND, for see-through parts such as lenses.
    GlbWriter();

    int AddMaterial(const std::string& name, std::array<float, 4> base_color, bool blend = false);
    int AddMesh(const std::string& name, const MeshData& mesh, int material);
    int AddNode(const NodeSpec& node);
    void AddChild(int parent, int child);
    void SetSceneRoots(std::vector<int> roots);

    // The whole file; the same input always gives the same bytes.
    std::vector<uint8_t> Build() const;

private:
    int AddView(const void* data, size_t bytes, int target);
    int AddAccessor(int view, int component_type, int type, size_t count);

    tinygltf::Model model_;
};

}  // namespace sample_avatar

#endif
