/*
 * Works out the box around a glTF scene from the bounds its accessors state, without reading a
 * vertex. read_model_facts parses the file, finds the root nodes and hands each to a BoxBuilder,
 * which first places whole node trees and then adds their meshes. The order matters: a skinned
 * mesh needs the world transform of a joint that may hang under another root. Broken indices are
 * skipped or read as identity, and only a file that does not parse or yields no corner at all ends
 * in a HostError.
 */
#include "model_bounds.h"

#include <tiny_gltf.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstring>
#include <vector>

#include "host_error.h"

namespace {

// Column-major 4x4, as glTF stores node matrices.
using Matrix = std::array<double, 16>;

constexpr Matrix kIdentity = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
constexpr int kMaxDepth = 64;

// Gives a * b, the transform that applies b first and then a. Element (row, col) lies at col * 4 +
// row, so the y translation (row 1, column 3) is element 13.
Matrix multiply(const Matrix& a, const Matrix& b) {
    Matrix out{};
    for (int col = 0; col < 4; ++col) {
        for (int row = 0; row < 4; ++row) {
            double sum = 0;
            for (int k = 0; k < 4; ++k) sum += a[k * 4 + row] * b[col * 4 + k];
            out[col * 4 + row] = sum;
        }
    }
    return out;
}

// The node's local transform: its matrix, or translation * rotation * scale.
Matrix local_transform(const tinygltf::Node& node) {
    // A full matrix wins over translation, rotation and scale, which are then not looked at.
    if (node.matrix.size() == 16) {
        Matrix m{};
        std::copy(node.matrix.begin(), node.matrix.end(), m.begin());
        return m;
    }
    // A part the node leaves out keeps its neutral value: no shift, scale 1, and the quaternion
    // (0, 0, 0, 1), stored x, y, z, w, which is no rotation.
    double t[3] = {0, 0, 0}, s[3] = {1, 1, 1}, q[4] = {0, 0, 0, 1};
    if (node.translation.size() == 3) std::copy(node.translation.begin(), node.translation.end(), t);
    if (node.scale.size() == 3) std::copy(node.scale.begin(), node.scale.end(), s);
    if (node.rotation.size() == 4) std::copy(node.rotation.begin(), node.rotation.end(), q);
    const double x = q[0], y = q[1], z = q[2], w = q[3];
    // Rotation matrix of the unit quaternion, columns scaled.
    const double r[9] = {1 - 2 * (y * y + z * z), 2 * (x * y + z * w),     2 * (x * z - y * w),
                         2 * (x * y - z * w),     1 - 2 * (x * x + z * z), 2 * (y * z + x * w),
                         2 * (x * z + y * w),     2 * (y * z - x * w),     1 - 2 * (x * x + y * y)};
    Matrix m = kIdentity;
    // Scaling whole columns applies the scale before the rotation. With no rotation and scale (2,
    // 1, 1) only m[0] changes, from 1 to 2.
    for (int col = 0; col < 3; ++col) {
        for (int row = 0; row < 3; ++row) m[col * 4 + row] = r[col * 3 + row] * s[col];
    }
    m[12] = t[0];
    m[13] = t[1];
    m[14] = t[2];
    return m;
}

// The 4x4 matrix at index of a MAT4 float accessor; identity when it is not there.
Matrix read_matrix(const tinygltf::Model& model, int accessor_index, size_t index) {
    if (accessor_index < 0 || static_cast<size_t>(accessor_index) >= model.accessors.size()) {
        return kIdentity;
    }
    const tinygltf::Accessor& accessor = model.accessors[static_cast<size_t>(accessor_index)];
    if (accessor.type != TINYGLTF_TYPE_MAT4 ||
        accessor.componentType != TINYGLTF_COMPONENT_TYPE_FLOAT || index >= accessor.count ||
        accessor.bufferView < 0 ||
        static_cast<size_t>(accessor.bufferView) >= model.bufferViews.size()) {
        return kIdentity;
    }
    const tinygltf::BufferView& view = model.bufferViews[static_cast<size_t>(accessor.bufferView)];
    if (view.buffer < 0 || static_cast<size_t>(view.buffer) >= model.buffers.size()) return kIdentity;
    const std::vector<unsigned char>& data = model.buffers[static_cast<size_t>(view.buffer)].data;
    // A stride of 0 means the matrices are packed: 16 floats, 64 bytes each, so index 2 starts 128
    // bytes after the two offsets.
    const size_t stride = view.byteStride != 0 ? view.byteStride : 16 * sizeof(float);
    const size_t at = view.byteOffset + accessor.byteOffset + index * stride;
    if (at + 16 * sizeof(float) > data.size()) return kIdentity;
    Matrix m{};
    for (size_t i = 0; i < 16; ++i) {
        float value;
        // Copied bytewise because the offsets come from the file and need not be aligned for a
        // float.
        std::memcpy(&value, data.data() + at + i * sizeof(float), sizeof value);
        m[i] = value;
    }
    return m;
}

// Grows one box over all meshes added to it. Call place_node for each root, then add_meshes once,
// then ask empty() before using box(). It keeps a reference to the model, which must outlive it.
class BoxBuilder {
public:
    // Both lists are sized here, one entry per node, and never resized, so the reference to
    // world_[i] that place_node hands down stays valid through the recursion.
    explicit BoxBuilder(const tinygltf::Model& model)
        : model_(model), world_(model.nodes.size(), kIdentity), reached_(model.nodes.size()) {}

    // Places the node and its children in the scene.
    void place_node(int index, const Matrix& parent, int depth) {
        // The depth limit bounds the recursion even where a child links back to an ancestor; nodes
        // more than 64 levels below a root stay unplaced.
        if (index < 0 || static_cast<size_t>(index) >= model_.nodes.size() || depth > kMaxDepth) {
            return;
        }
        const size_t i = static_cast<size_t>(index);
        world_[i] = multiply(parent, local_transform(model_.nodes[i]));
        reached_[i] = true;
        for (int child : model_.nodes[i].children) place_node(child, world_[i], depth + 1);
    }

    // Adds every placed node's mesh: moved by its node's transform, as the
    // renderer draws it without skinning, and for a skinned mesh also by its
    // skeleton at rest, as it stands once skinned, so that the box holds both.
    void add_meshes() {
        for (size_t i = 0; i < model_.nodes.size(); ++i) {
            const tinygltf::Node& node = model_.nodes[i];
            // Nodes that no root led to are not part of the scene, so their meshes must not widen
            // the box.
            if (!reached_[i] || node.mesh < 0 ||
                static_cast<size_t>(node.mesh) >= model_.meshes.size()) {
                continue;
            }
            for (const tinygltf::Primitive& primitive :
                 model_.meshes[static_cast<size_t>(node.mesh)].primitives) {
                add_primitive(primitive, world_[i]);
                if (node.skin >= 0 && static_cast<size_t>(node.skin) < model_.skins.size()) {
                    add_primitive(primitive, skeleton_at_rest(model_.skins[static_cast<size_t>(node.skin)]));
                }
            }
        }
    }

    bool empty() const { return empty_; }
    const ModelBox& box() const { return box_; }

private:
    // Where the first joint carries the mesh at rest: its world transform
    // times its inverse bind matrix.
    Matrix skeleton_at_rest(const tinygltf::Skin& skin) const {
        // Without a usable first joint the mesh counts as it lies in its own space.
        if (skin.joints.empty() || skin.joints[0] < 0 ||
            static_cast<size_t>(skin.joints[0]) >= world_.size()) {
            return kIdentity;
        }
        // Matrix 0 belongs to joints[0]; a skin without inverse bind matrices gets identity. A
        // joint at height 1 whose inverse bind matrix moves by -1 cancels out and leaves the mesh
        // where it was modelled.
        return multiply(world_[static_cast<size_t>(skin.joints[0])],
                        read_matrix(model_, skin.inverseBindMatrices, 0));
    }

    void add_primitive(const tinygltf::Primitive& primitive, const Matrix& world) {
        auto position = primitive.attributes.find("POSITION");
        if (position == primitive.attributes.end() || position->second < 0 ||
            static_cast<size_t>(position->second) >= model_.accessors.size()) {
            return;
        }
        const tinygltf::Accessor& accessor = model_.accessors[static_cast<size_t>(position->second)];
        // glTF requires min and max on POSITION accessors.
        if (accessor.count == 0 || accessor.minValues.size() != 3 ||
            accessor.maxValues.size() != 3) {
            return;
        }
        // Each bit of corner picks max or min on one axis: corner 5 (binary 101) is max x, min y,
        // max z. All eight are needed under rotation: a unit square turned 45 degrees about z
        // reaches x of about -0.71 and 0.71 at its other two corners, while its min and max
        // corners both land on x = 0.
        for (int corner = 0; corner < 8; ++corner) {
            const double p[3] = {(corner & 1) ? accessor.maxValues[0] : accessor.minValues[0],
                                 (corner & 2) ? accessor.maxValues[1] : accessor.minValues[1],
                                 (corner & 4) ? accessor.maxValues[2] : accessor.minValues[2]};
            double v[3];
            for (int axis = 0; axis < 3; ++axis) {
                v[axis] = world[axis] * p[0] + world[4 + axis] * p[1] + world[8 + axis] * p[2] +
                          world[12 + axis];
            }
            // A NaN stored as the first corner would stay in the box, since no later comparison
            // with it is true.
            if (!std::isfinite(v[0]) || !std::isfinite(v[1]) || !std::isfinite(v[2])) continue;
            for (int axis = 0; axis < 3; ++axis) {
                if (empty_ || v[axis] < box_.min[axis]) box_.min[axis] = v[axis];
                if (empty_ || v[axis] > box_.max[axis]) box_.max[axis] = v[axis];
            }
            // Cleared only after all three axes: the first corner must set each of them, not be
            // compared with the zeros the box starts with.
            empty_ = false;
        }
    }

    const tinygltf::Model& model_;
    std::vector<Matrix> world_;
    std::vector<bool> reached_;
    ModelBox box_;
    bool empty_ = true;
};

// Images are not needed for the box: keep them undecoded.
bool skip_image(tinygltf::Image*, const int, std::string*, std::string*, int, int,
                const unsigned char*, int, void*) {
    // True tells the loader that the image is dealt with; false would count as a failed load.
    return true;
}


// Only a name ending in .gltf, in any letter case, is read as text; .glb, .vrm and the rest are
// binary. The length test comes first because size() - 5 would wrap for a shorter name.
bool is_binary(const std::string& path) {
    std::string lower = path;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower.size() < 5 || lower.compare(lower.size() - 5, 5, ".gltf") != 0;
}

}  // namespace

ModelFacts read_model_facts(const std::string& path) {
    tinygltf::TinyGLTF loader;
    loader.SetImageLoader(&skip_image, nullptr);
    tinygltf::Model model;
    std::string error, warning;
    bool parsed = false;
    try {
        parsed = is_binary(path) ? loader.LoadBinaryFromFile(&model, &error, &warning, path)
                                 : loader.LoadASCIIFromFile(&model, &error, &warning, path);
    } catch (...) {
        // The parser checks some indices by throwing: the file is what it
        // could not read, said without the parser's internals.
        parsed = false;
        error = "the glTF parser rejected it";
    }
    // Line breaks at the end of the parser's text are cut so that they do not end up in the
    // HostError message.
    if (!parsed) {
        while (!error.empty() && (error.back() == '\n' || error.back() == '\r')) error.pop_back();
        throw HostError("--avatar: " + path + ": not a readable glTF file" +
                        (error.empty() ? std::string() : ": " + error));
    }

    BoxBuilder builder(model);
    // A file that names no default scene has a negative index here and falls back to scene 0. If
    // the chosen scene does not exist, the roots are worked out from the nodes below.
    int scene = model.defaultScene >= 0 ? model.defaultScene : 0;
    if (static_cast<size_t>(scene) < model.scenes.size()) {
        for (int root : model.scenes[static_cast<size_t>(scene)].nodes) {
            builder.place_node(root, kIdentity, 0);
        }
    } else {
        // Every node listed as a child is marked, and the unmarked ones are roots. With node 0
        // holding children 1 and 2, and node 3 on its own, nodes 0 and 3 are placed.
        std::vector<bool> is_child(model.nodes.size(), false);
        for (const tinygltf::Node& node : model.nodes) {
            for (int child : node.children) {
                if (child >= 0 && static_cast<size_t>(child) < is_child.size()) {
                    is_child[static_cast<size_t>(child)] = true;
                }
            }
        }
        for (size_t i = 0; i < model.nodes.size(); ++i) {
            if (!is_child[i]) builder.place_node(static_cast<int>(i), kIdentity, 0);
        }
    }
    builder.add_meshes();
    // Asked of the builder because an untouched box is all zeros, which a real one-point mesh at
    // the origin would give too.
    if (builder.empty()) {
        throw HostError("--avatar: " + path + ": the scene has no mesh to draw");
    }
    ModelFacts facts;
    facts.box = builder.box();
    return facts;
}
