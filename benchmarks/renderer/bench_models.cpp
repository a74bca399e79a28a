/*
 * Derives glTF binaries from an existing one: the source is loaded into a tinygltf model, edited
 * in memory and saved to the target. One path strips what makes meshes deform; the other grows the
 * file by appending copies of its mesh nodes. The growth goes through CopyAccessor, which appends
 * to the model's vectors, so the code holds indices and copies by value instead of references into
 * them.
 */
#include "bench_models.h"

#include <filesystem>
#include <system_error>
#include <vector>

#include <tiny_gltf.h>

namespace qx3d_bench {
namespace {

bool Load(const std::string& path, tinygltf::Model* model) {
    tinygltf::TinyGLTF loader;
    std::string error, warning;
    return loader.LoadBinaryFromFile(model, &error, &warning, path);
}

bool Save(tinygltf::Model* model, const std::string& path) {
    tinygltf::TinyGLTF writer;
    // Buffers embedded in the binary chunk; no pretty printing.
    return writer.WriteGltfSceneToFile(model, path, false, true, false, true);
}

// A copy of accessor `index` with its own buffer view and bytes at the end of
// the buffer.
int CopyAccessor(tinygltf::Model* model, int index) {
    // Accessor and view are copied by value because the push_backs below may reallocate the
    // vectors they come from.
    tinygltf::Accessor accessor = model->accessors[static_cast<size_t>(index)];
    tinygltf::BufferView view = model->bufferViews[static_cast<size_t>(accessor.bufferView)];
    std::vector<unsigned char>& data = model->buffers[static_cast<size_t>(view.buffer)].data;
    while (data.size() % 4 != 0) data.push_back(0);
    // Copied out first, as a vector can't insert a range of itself. The whole view is taken, so
    // the accessor's own offset within it stays valid.
    const std::vector<unsigned char> bytes(
        data.begin() + static_cast<std::ptrdiff_t>(view.byteOffset),
        data.begin() + static_cast<std::ptrdiff_t>(view.byteOffset + view.byteLength));
    // The padding above keeps the new view aligned to 4 bytes: a buffer of 10 bytes is padded to
    // 12, and the view starts at 12.
    view.byteOffset = data.size();
    data.insert(data.end(), bytes.begin(), bytes.end());
    model->bufferViews.push_back(view);
    accessor.bufferView = static_cast<int>(model->bufferViews.size() - 1);
    model->accessors.push_back(accessor);
    return static_cast<int>(model->accessors.size() - 1);
}

}  // namespace

bool WriteRigidCopy(const std::string& source, const std::string& target) {
    tinygltf::Model model;
    if (!Load(source, &model)) return false;
    for (tinygltf::Mesh& mesh : model.meshes) {
        for (tinygltf::Primitive& primitive : mesh.primitives) {
            primitive.attributes.erase("JOINTS_0");
            primitive.attributes.erase("WEIGHTS_0");
            primitive.targets.clear();
        }
        mesh.weights.clear();
        mesh.extras = tinygltf::Value();  // the targets' names
    }
    // -1 is TinyGLTF's "no skin"; an old index would point into the list emptied below.
    for (tinygltf::Node& node : model.nodes) node.skin = -1;
    model.skins.clear();
    model.animations.clear();
    return Save(&model, target);
}

size_t WriteGrownCopy(const std::string& source, const std::string& target, size_t bytes) {
    tinygltf::Model model;
    if (!Load(source, &model) || model.buffers.size() != 1 || model.scenes.empty()) return 0;
    std::vector<int> mesh_nodes;
    // Collected before any copy is added, so each pass duplicates the originals only.
    for (size_t i = 0; i < model.nodes.size(); ++i) {
        if (model.nodes[i].mesh >= 0) mesh_nodes.push_back(static_cast<int>(i));
    }
    if (mesh_nodes.empty()) return 0;
    // The size is tested between whole passes, so the buffer can overshoot. With 10 MB at the
    // start, 8 MB per pass and 25 MB wanted, two passes give 26 MB. A source already large enough
    // gets no copies.
    for (int copy = 1; model.buffers[0].data.size() < bytes; ++copy) {
        for (int original : mesh_nodes) {
            tinygltf::Node node = model.nodes[static_cast<size_t>(original)];
            tinygltf::Mesh mesh = model.meshes[static_cast<size_t>(node.mesh)];
            for (tinygltf::Primitive& primitive : mesh.primitives) {
                for (auto& attribute : primitive.attributes) attribute.second = CopyAccessor(&model, attribute.second);
                if (primitive.indices >= 0) primitive.indices = CopyAccessor(&model, primitive.indices);
                for (auto& morph : primitive.targets) {
                    for (auto& attribute : morph) attribute.second = CopyAccessor(&model, attribute.second);
                }
            }
            mesh.name += "_" + std::to_string(copy);
            model.meshes.push_back(mesh);
            node.name += "_" + std::to_string(copy);
            // Only the mesh index changes; the skin index copied with the node still names the
            // original's skeleton.
            node.mesh = static_cast<int>(model.meshes.size() - 1);
            model.nodes.push_back(node);
            model.scenes[0].nodes.push_back(static_cast<int>(model.nodes.size() - 1));
        }
    }
    if (!Save(&model, target)) return 0;
    std::error_code error;
    // The size of the file, which holds the JSON as well as the buffer counted above.
    const auto size = std::filesystem::file_size(target, error);
    return error ? 0 : static_cast<size_t>(size);
}

}  // namespace qx3d_bench
