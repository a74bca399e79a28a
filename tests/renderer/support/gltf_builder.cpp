/*
 * Builds small glTF models in memory, byte by byte, for the renderer's tests. Vertex, joint and
 * key data go through one chain: raw bytes are appended to the single buffer, a buffer view
 * records where they lie, and an accessor says how to read them. Every adding step returns an
 * index into a vector of the model, and later steps refer to earlier ones by it, so the order of
 * calls fixes the numbering. Nodes are not put into the scene by the builder; the ready-made
 * models below list their own root nodes there.
 */
#include "gltf_builder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <sstream>

#include "test_support.h"

namespace qx3d_test {

GltfBuilder::GltfBuilder() {
    model.asset.version = "2.0";
    model.buffers.emplace_back();
    model.scenes.emplace_back();
    model.defaultScene = 0;
}

// Pads with zeros to a multiple of four before the view's offset is taken, since glTF wants
// accessor data aligned to its component size. A buffer of 6 bytes is filled to 8 and the new view
// starts at 8; the padding belongs to no view.
int GltfBuilder::Bytes(const void* data, size_t size) {
    std::vector<unsigned char>& buffer = model.buffers[0].data;
    while (buffer.size() % 4 != 0) buffer.push_back(0);
    tinygltf::BufferView view;
    view.buffer = 0;
    view.byteOffset = buffer.size();
    view.byteLength = size;
    buffer.insert(buffer.end(), static_cast<const unsigned char*>(data),
                  static_cast<const unsigned char*>(data) + size);
    model.bufferViews.push_back(view);
    return static_cast<int>(model.bufferViews.size() - 1);
}

// The element count follows from the type: 9 floats as VEC3 make 3 elements. The number of values
// has to be a multiple of the components, as the division drops a remainder.
int GltfBuilder::Floats(const std::vector<float>& values, int type, bool bounds) {
    tinygltf::Accessor accessor;
    accessor.bufferView = Bytes(values.data(), values.size() * sizeof(float));
    accessor.componentType = TINYGLTF_COMPONENT_TYPE_FLOAT;
    accessor.type = type;
    const size_t n = static_cast<size_t>(tinygltf::GetNumComponentsInType(static_cast<uint32_t>(type)));
    accessor.count = values.size() / n;
    if (bounds) {
        accessor.minValues.assign(n, 1e30);
        accessor.maxValues.assign(n, -1e30);
        for (size_t i = 0; i < values.size(); ++i) {
            // The index modulo n picks the component, so value 4 of a VEC3 array counts towards y.
            accessor.minValues[i % n] = std::min(accessor.minValues[i % n], static_cast<double>(values[i]));
            accessor.maxValues[i % n] = std::max(accessor.maxValues[i % n], static_cast<double>(values[i]));
        }
    }
    model.accessors.push_back(accessor);
    return static_cast<int>(model.accessors.size() - 1);
}

int GltfBuilder::Joints(const std::vector<uint16_t>& values) {
    tinygltf::Accessor accessor;
    accessor.bufferView = Bytes(values.data(), values.size() * sizeof(uint16_t));
    accessor.componentType = TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT;
    accessor.type = TINYGLTF_TYPE_VEC4;
    accessor.count = values.size() / 4;
    model.accessors.push_back(accessor);
    return static_cast<int>(model.accessors.size() - 1);
}

int GltfBuilder::Node(const std::string& name, float tx, float ty, float tz) {
    tinygltf::Node node;
    node.name = name;
    if (tx != 0 || ty != 0 || tz != 0) node.translation = {tx, ty, tz};
    model.nodes.push_back(node);
    return static_cast<int>(model.nodes.size() - 1);
}

// The primitive has no indices, so each three successive positions form a triangle. Joints and
// weights need four values per vertex, as many vertices as there are positions. The caller still
// has to list the returned node in a scene.
int GltfBuilder::TriangleNode(const std::vector<float>& positions, const std::vector<uint16_t>& joints,
                              const std::vector<float>& weights) {
    tinygltf::Primitive primitive;
    primitive.mode = TINYGLTF_MODE_TRIANGLES;
    primitive.attributes["POSITION"] = Floats(positions, TINYGLTF_TYPE_VEC3, true);
    if (!joints.empty()) {
        primitive.attributes["JOINTS_0"] = Joints(joints);
        primitive.attributes["WEIGHTS_0"] = Floats(weights, TINYGLTF_TYPE_VEC4);
    }
    tinygltf::Mesh mesh;
    mesh.primitives.push_back(primitive);
    model.meshes.push_back(mesh);
    const int node = Node("mesh");
    model.nodes[static_cast<size_t>(node)].mesh = static_cast<int>(model.meshes.size() - 1);
    return node;
}

// The clip may be at most the present number of animations: an equal number appends one, a larger
// one would index past the end.
void GltfBuilder::Channel(size_t clip, int node, const std::string& path, const std::vector<float>& times,
                          const std::vector<float>& values, const std::string& interpolation) {
    if (clip == model.animations.size()) model.animations.emplace_back();
    tinygltf::Animation& animation = model.animations[clip];
    tinygltf::AnimationSampler sampler;
    sampler.input = Floats(times, TINYGLTF_TYPE_SCALAR, true);
    // Everything but a rotation is written as three components per key, so morph weights, which
    // are scalars, cannot go through here; MorphingTriangle builds its own sampler.
    sampler.output = Floats(values, path == "rotation" ? TINYGLTF_TYPE_VEC4 : TINYGLTF_TYPE_VEC3);
    sampler.interpolation = interpolation;
    animation.samplers.push_back(sampler);
    tinygltf::AnimationChannel channel;
    channel.sampler = static_cast<int>(animation.samplers.size() - 1);
    channel.target_node = node;
    channel.target_path = path;
    animation.channels.push_back(channel);
}

// Serialised to text here and written by the suites' own helper: TinyGLTF's
// own file writing makes read-only files under MinGW, which the next run's
// scratch clean-up cannot remove.
void GltfBuilder::Write(const std::string& path) {
    model.buffers[0].uri.clear();
    tinygltf::TinyGLTF writer;
    std::ostringstream text;
    // A failed assertion returns from this function at once, so no file is written then. The two
    // flags ask for compact text rather than indented or binary output.
    ASSERT_TRUE(writer.WriteGltfSceneToStream(&model, text, false, false)) << path;
    WriteTextFile(path, text.str());
}

GltfBuilder TwoJointLeg(bool skinned) {
    GltfBuilder b;
    if (!skinned) {
        b.model.scenes[0].nodes = {b.TriangleNode(std::vector<float>(kLegPosed, kLegPosed + 9))};
        return b;
    }
    // The hip becomes node 0 and the knee node 1; KickingLeg addresses them by these numbers, so
    // no node may be added before them.
    const int hip = b.Node("hip", 0, 1, 0);
    const int knee = b.Node("knee", 0, 1, 0);
    // A quaternion in x, y, z, w order: the sine and cosine of 45 degrees give a turn of 90
    // degrees about z.
    b.model.nodes[static_cast<size_t>(knee)].rotation = {0, 0, 0.70710678118654752, 0.70710678118654752};
    b.model.nodes[static_cast<size_t>(hip)].children = {knee};
    // The middle vertex (0, 2.5, 0) stays in place under the hip. Under the knee it is 0.5 above
    // the joint, turns to (-0.5, 0, 0) and lands at (-0.5, 2, 0). Half of each gives (-0.25, 2.25,
    // 0), the second vertex of kLegPosed.
    const int mesh = b.TriangleNode({0, 1, 0, 0, 2.5f, 0, 0, 3, 0}, {0, 0, 0, 0, 0, 1, 0, 0, 1, 0, 0, 0},
                                    {1, 0, 0, 0, 3, 3, 0, 0, 1, 0, 0, 0});
    tinygltf::Node& mesh_node = b.model.nodes[static_cast<size_t>(mesh)];
    mesh_node.translation = {5, 5, 5};
    mesh_node.skin = 0;
    std::vector<float> inverse_bind(32, 0.0f);
    for (int m = 0; m < 2; ++m) {
        // Matrices are stored by columns, 16 floats each: steps of 5 run down the diagonal, and
        // element 13 is the y translation, -1 for the hip and -2 for the knee.
        for (int d = 0; d < 4; ++d) inverse_bind[static_cast<size_t>(16 * m + 5 * d)] = 1.0f;
        inverse_bind[static_cast<size_t>(16 * m + 13)] = -1.0f - static_cast<float>(m);
    }
    tinygltf::Skin skin;
    skin.joints = {hip, knee};
    skin.inverseBindMatrices = b.Floats(inverse_bind, TINYGLTF_TYPE_MAT4);
    b.model.skins.push_back(skin);
    // The knee is reached as the hip's child and must not be listed as a root too.
    b.model.scenes[0].nodes = {hip, mesh};
    return b;
}

// The rotation keys go from identity to 180 degrees and back, and replace the knee's fixed 90
// degrees while the clip plays. The leg passes that angle again at 0.5 s, with the hip then at
// 1.25.
GltfBuilder KickingLeg() {
    GltfBuilder b = TwoJointLeg(true);
    b.Channel(0, 1, "rotation", {0, 1, 2}, {0, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0, 1});
    b.Channel(0, 0, "translation", {0, 1, 2}, {0, 1, 0, 0, 1.5f, 0, 0, 1, 0});
    b.model.animations[0].name = "kick";
    return b;
}

namespace {

// A zero-area triangle up to (1, 5, 0), so that the morphing and the placed
// triangles have the same box and hence the same placement in the frame.
int ExtentNode(GltfBuilder& b) { return b.TriangleNode({0, 5, 0, 1, 5, 0, 1, 5, 0}); }

}  // namespace

GltfBuilder MorphingTriangle(bool animated) {
    GltfBuilder b;
    const int node = b.TriangleNode({0, 0, 0, 1, 0, 0, 0, 1, 0});
    // This reference points into the mesh vector, so ExtentNode, which appends a mesh, may be
    // called only once the targets are in.
    tinygltf::Primitive& primitive = b.model.meshes[0].primitives[0];
    for (int t = 0; t < 9; ++t) {
        // Target values are offsets from the base position, not positions: only the second
        // vertex's y differs from zero.
        const int deltas = b.Floats({0, 0, 0, 0, kTargetLift[t], 0, 0, 0, 0}, TINYGLTF_TYPE_VEC3, true);
        primitive.targets.push_back({{"POSITION", deltas}});
    }
    b.model.meshes[0].weights.assign(9, 0.0);
    std::vector<float> weights(kTargetWeight, kTargetWeight + 9);
    if (animated) {
        // One flat run of scalars, nine per key: the first nine are zero for 0 s, the next nine
        // the full weights for 1 s. Halfway, target 0 weighs 0.45.
        std::vector<float> keys(9, 0.0f);
        keys.insert(keys.end(), weights.begin(), weights.end());
        tinygltf::AnimationSampler sampler;
        sampler.input = b.Floats({0, 1}, TINYGLTF_TYPE_SCALAR, true);
        sampler.output = b.Floats(keys, TINYGLTF_TYPE_SCALAR);
        sampler.interpolation = "LINEAR";
        tinygltf::Animation animation;
        animation.name = "morph";
        animation.samplers.push_back(sampler);
        tinygltf::AnimationChannel channel;
        channel.sampler = 0;
        channel.target_node = node;
        channel.target_path = "weights";
        animation.channels.push_back(channel);
        b.model.animations.push_back(animation);
    } else {
        b.model.nodes[static_cast<size_t>(node)].weights.assign(weights.begin(), weights.end());
    }
    b.model.scenes[0].nodes = {node, ExtentNode(b)};
    return b;
}

GltfBuilder LiftedTriangle(float lift) {
    GltfBuilder b;
    b.model.scenes[0].nodes = {b.TriangleNode({0, 0, 0, 1, lift, 0, 0, 1, 0}), ExtentNode(b)};
    return b;
}

}  // namespace qx3d_test
