#include "glb_writer.h"

#include <algorithm>
#include <sstream>

namespace sample_avatar {
namespace {

template <size_t N>
std::vector<double> Doubles(const std::array<float, N>& values) {
    return std::vector<double>(values.begin(), values.end());
}

}  // namespace

GlbWriter::GlbWriter() {
    model_.asset.version = "2.0";
    model_.asset.generator = "qx sample_avatar";
    model_.buffers.emplace_back();
    model_.scenes.emplace_back();
    model_.defaultScene = 0;
}

int GlbWriter::AddMaterial(const std::string& name, std::array<float, 4> base_color, bool blend) {
    tinygltf::Material material;
    material.name = name;
    material.pbrMetallicRoughness.baseColorFactor = Doubles(base_color);
    material.pbrMetallicRoughness.metallicFactor = 0.0;
    material.pbrMetallicRoughness.roughnessFactor = 0.6;
    if (blend) material.alphaMode = "BLEND";
    model_.materials.push_back(material);
    return static_cast<int>(model_.materials.size() - 1);
}

int GlbWriter::AddView(const void* data, size_t bytes, int target) {
    std::vector<unsigned char>& binary = model_.buffers[0].data;
    while (binary.size() % 4 != 0) binary.push_back(0);
    tinygltf::BufferView view;
    view.buffer = 0;
    view.byteOffset = binary.size();
    view.byteLength = bytes;
    view.target = target;
    const auto* p = static_cast<const unsigned char*>(data);
    binary.insert(binary.end(), p, p + bytes);
    model_.bufferViews.push_back(view);
    return static_cast<int>(model_.bufferViews.size() - 1);
}

int GlbWriter::AddAccessor(int view, int component_type, int type, size_t count) {
    tinygltf::Accessor accessor;
    accessor.bufferView = view;
    accessor.componentType = component_type;
    accessor.type = type;
    accessor.count = count;
    model_.accessors.push_back(accessor);
    return static_cast<int>(model_.accessors.size() - 1);
}

int GlbWriter::AddMesh(const std::string& name, const MeshData& mesh, int material) {
    const size_t vertices = mesh.positions.size() / 3;
    const int position = AddAccessor(AddView(mesh.positions.data(), mesh.positions.size() * sizeof(float),
                                             TINYGLTF_TARGET_ARRAY_BUFFER),
                                     TINYGLTF_COMPONENT_TYPE_FLOAT, TINYGLTF_TYPE_VEC3, vertices);
    // The bounds of the floats as stored (a double printed from them, exact),
    // never of the values they were computed from.
    tinygltf::Accessor& bounds = model_.accessors[static_cast<size_t>(position)];
    bounds.minValues.assign(3, 0.0);
    bounds.maxValues.assign(3, 0.0);
    for (size_t k = 0; k < 3; ++k) {
        float lo = mesh.positions[k], hi = mesh.positions[k];
        for (size_t i = 1; i < vertices; ++i) {
            lo = std::min(lo, mesh.positions[3 * i + k]);
            hi = std::max(hi, mesh.positions[3 * i + k]);
        }
        bounds.minValues[k] = lo;
        bounds.maxValues[k] = hi;
    }
    const int normal = AddAccessor(AddView(mesh.normals.data(), mesh.normals.size() * sizeof(float),
                                           TINYGLTF_TARGET_ARRAY_BUFFER),
                                   TINYGLTF_COMPONENT_TYPE_FLOAT, TINYGLTF_TYPE_VEC3, vertices);
    const int indices = AddAccessor(AddView(mesh.indices.data(), mesh.indices.size() * sizeof(uint16_t),
                                            TINYGLTF_TARGET_ELEMENT_ARRAY_BUFFER),
                                    TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT, TINYGLTF_TYPE_SCALAR,
                                    mesh.indices.size());
    tinygltf::Primitive primitive;
    primitive.attributes["POSITION"] = position;
    primitive.attributes["NORMAL"] = normal;
    primitive.indices = indices;
    primitive.material = material;
    primitive.mode = TINYGLTF_MODE_TRIANGLES;
    tinygltf::Mesh out;
    out.name = name;
    out.primitives.push_back(primitive);
    model_.meshes.push_back(out);
    return static_cast<int>(model_.meshes.size() - 1);
}

int GlbWriter::AddNode(const NodeSpec& spec) {
    tinygltf::Node node;
    node.name = spec.name;
    node.mesh = spec.mesh;
    if (spec.translation != std::array<float, 3>{0, 0, 0}) node.translation = Doubles(spec.translation);
    if (spec.rotation != std::array<float, 4>{0, 0, 0, 1}) node.rotation = Doubles(spec.rotation);
    if (spec.scale != std::array<float, 3>{1, 1, 1}) node.scale = Doubles(spec.scale);
    node.children = spec.children;
    model_.nodes.push_back(node);
    return static_cast<int>(model_.nodes.size() - 1);
}

void GlbWriter::AddChild(int parent, int child) { model_.nodes[static_cast<size_t>(parent)].children.push_back(child); }

void GlbWriter::SetSceneRoots(std::vector<int> roots) { model_.scenes[0].nodes = std::move(roots); }

std::vector<uint8_t> GlbWriter::Build() const {
    tinygltf::Model model = model_;
    std::vector<unsigned char>& binary = model.buffers[0].data;
    while (binary.size() % 4 != 0) binary.push_back(0);
    std::ostringstream stream;
    tinygltf::TinyGLTF writer;
    if (!writer.WriteGltfSceneToStream(&model, stream, false, true)) return {};
    const std::string bytes = stream.str();
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

}  // namespace sample_avatar
