#include "glb_writer.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace sample_avatar {
namespace {

std::string Number(float v) {
    char text[32];
    std::snprintf(text, sizeof(text), "%.6g", static_cast<double>(v));
    return text;
}

template <size_t N>
std::string Array(const std::array<float, N>& values) {
    std::string s = "[";
    for (size_t i = 0; i < N; ++i) s += (i ? "," : "") + Number(values[i]);
    return s + "]";
}

std::string Quote(const std::string& s) { return "\"" + s + "\""; }  // names are plain identifiers

std::string Join(const std::vector<std::string>& items) {
    std::string s;
    for (size_t i = 0; i < items.size(); ++i) s += (i ? "," : "") + items[i];
    return s;
}

void PutU32(std::vector<uint8_t>* out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out->push_back(static_cast<uint8_t>(v >> (8 * i)));
}

}  // namespace

int GlbWriter::AddMaterial(const std::string& name, std::array<float, 4> base_color, bool blend) {
    materials_.push_back("{\"name\":" + Quote(name) + ",\"pbrMetallicRoughness\":{\"baseColorFactor\":" +
                         Array(base_color) + ",\"metallicFactor\":0,\"roughnessFactor\":0.6}" +
                         (blend ? ",\"alphaMode\":\"BLEND\"" : "") + "}");
    return static_cast<int>(materials_.size() - 1);
}

int GlbWriter::AddView(const void* data, size_t bytes, int target) {
    while (binary_.size() % 4 != 0) binary_.push_back(0);
    const size_t offset = binary_.size();
    const auto* p = static_cast<const uint8_t*>(data);
    binary_.insert(binary_.end(), p, p + bytes);
    views_.push_back("{\"buffer\":0,\"byteOffset\":" + std::to_string(offset) + ",\"byteLength\":" +
                     std::to_string(bytes) + ",\"target\":" + std::to_string(target) + "}");
    return static_cast<int>(views_.size() - 1);
}

int GlbWriter::AddMesh(const std::string& name, const MeshData& mesh, int material) {
    const size_t vertices = mesh.positions.size() / 3;
    std::array<float, 3> lo{1e30f, 1e30f, 1e30f}, hi{-1e30f, -1e30f, -1e30f};
    for (size_t i = 0; i < vertices; ++i) {
        for (size_t k = 0; k < 3; ++k) {
            lo[k] = std::min(lo[k], mesh.positions[3 * i + k]);
            hi[k] = std::max(hi[k], mesh.positions[3 * i + k]);
        }
    }
    const int position_view = AddView(mesh.positions.data(), mesh.positions.size() * sizeof(float), 34962);
    accessors_.push_back("{\"bufferView\":" + std::to_string(position_view) +
                         ",\"componentType\":5126,\"count\":" + std::to_string(vertices) +
                         ",\"type\":\"VEC3\",\"min\":" + Array(lo) + ",\"max\":" + Array(hi) + "}");
    const int position = static_cast<int>(accessors_.size() - 1);
    const int normal_view = AddView(mesh.normals.data(), mesh.normals.size() * sizeof(float), 34962);
    accessors_.push_back("{\"bufferView\":" + std::to_string(normal_view) +
                         ",\"componentType\":5126,\"count\":" + std::to_string(vertices) + ",\"type\":\"VEC3\"}");
    const int normal = static_cast<int>(accessors_.size() - 1);
    const int index_view = AddView(mesh.indices.data(), mesh.indices.size() * sizeof(uint16_t), 34963);
    accessors_.push_back("{\"bufferView\":" + std::to_string(index_view) +
                         ",\"componentType\":5123,\"count\":" + std::to_string(mesh.indices.size()) +
                         ",\"type\":\"SCALAR\"}");
    const int indices = static_cast<int>(accessors_.size() - 1);
    meshes_.push_back("{\"name\":" + Quote(name) + ",\"primitives\":[{\"attributes\":{\"POSITION\":" +
                      std::to_string(position) + ",\"NORMAL\":" + std::to_string(normal) +
                      "},\"indices\":" + std::to_string(indices) + ",\"material\":" + std::to_string(material) +
                      "}]}");
    return static_cast<int>(meshes_.size() - 1);
}

int GlbWriter::AddNode(const NodeSpec& node) {
    nodes_.push_back(node);
    return static_cast<int>(nodes_.size() - 1);
}

void GlbWriter::AddChild(int parent, int child) { nodes_[static_cast<size_t>(parent)].children.push_back(child); }

std::vector<uint8_t> GlbWriter::Build() const {
    std::vector<std::string> nodes;
    for (const NodeSpec& n : nodes_) {
        std::string s = "{\"name\":" + Quote(n.name);
        if (n.mesh >= 0) s += ",\"mesh\":" + std::to_string(n.mesh);
        if (n.translation != std::array<float, 3>{0, 0, 0}) s += ",\"translation\":" + Array(n.translation);
        if (n.rotation != std::array<float, 4>{0, 0, 0, 1}) s += ",\"rotation\":" + Array(n.rotation);
        if (n.scale != std::array<float, 3>{1, 1, 1}) s += ",\"scale\":" + Array(n.scale);
        if (!n.children.empty()) {
            std::vector<std::string> children;
            for (int c : n.children) children.push_back(std::to_string(c));
            s += ",\"children\":[" + Join(children) + "]";
        }
        nodes.push_back(s + "}");
    }
    std::vector<std::string> roots;
    for (int r : roots_) roots.push_back(std::to_string(r));
    std::vector<uint8_t> bin = binary_;
    while (bin.size() % 4 != 0) bin.push_back(0);

    std::string json = "{\"asset\":{\"version\":\"2.0\",\"generator\":\"qx sample_avatar\"},\"scene\":0,"
                       "\"scenes\":[{\"nodes\":[" + Join(roots) + "]}],\"nodes\":[" + Join(nodes) +
                       "],\"meshes\":[" + Join(meshes_) + "],\"materials\":[" + Join(materials_) +
                       "],\"accessors\":[" + Join(accessors_) + "],\"bufferViews\":[" + Join(views_) +
                       "],\"buffers\":[{\"byteLength\":" + std::to_string(bin.size()) + "}]}";
    while (json.size() % 4 != 0) json += ' ';

    std::vector<uint8_t> out;
    PutU32(&out, 0x46546C67);  // "glTF"
    PutU32(&out, 2);
    PutU32(&out, static_cast<uint32_t>(12 + 8 + json.size() + 8 + bin.size()));
    PutU32(&out, static_cast<uint32_t>(json.size()));
    PutU32(&out, 0x4E4F534A);  // "JSON"
    out.insert(out.end(), json.begin(), json.end());
    PutU32(&out, static_cast<uint32_t>(bin.size()));
    PutU32(&out, 0x004E4942);  // "BIN\0"
    out.insert(out.end(), bin.begin(), bin.end());
    return out;
}

}  // namespace sample_avatar
