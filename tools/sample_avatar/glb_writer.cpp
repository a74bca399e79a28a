/*
 * Gathers a glTF model in memory and serialises it as a binary file. Vertex, index, skin and
 * animation data all take one path: the bytes are appended to buffer 0, a view marks their range
 * and an accessor gives their type and count. The adding methods that return an int give an index
 * into the model's lists, and later calls refer to earlier parts by it, so materials come before
 * meshes, and nodes before the skins and channels that name them. Build works on a copy and leaves
 * the gathered model unchanged.
 */
#include "glb_writer.h"

#include <algorithm>
#include <sstream>

namespace sample_avatar {
namespace {

// TinyGLTF keeps these properties as vectors of double, hence the widening.
template <size_t N>
std::vector<double> Doubles(const std::array<float, N>& values) {
    return std::vector<double>(values.begin(), values.end());
}

}  // namespace

// Creates the single buffer and the single scene up front, because AddView, Build and
// SetSceneRoots index element 0 without checking.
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

// Pads before the offset is taken, so that each view starts on a multiple of 4, as float data
// needs. After three 16-bit indices (6 bytes) two zeros follow and the next view starts at 8. The
// padding lies outside both views' lengths.
int GlbWriter::AddView(const void* data, size_t bytes, int target) {
    std::vector<unsigned char>& binary = model_.buffers[0].data;
    while (binary.size() % 4 != 0) binary.push_back(0);
    tinygltf::BufferView view;
    view.buffer = 0;
    view.byteOffset = binary.size();
    view.byteLength = bytes;
    // A target of 0 means no GPU buffer binding; skins and animation data pass it.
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

// The element count is the number of floats divided by the components of the type: 12 floats as
// VEC3 give 4 elements. With bounds set, the values must hold at least one whole element, since
// the first one seeds the minimum and maximum.
int GlbWriter::AddFloats(const std::vector<float>& values, int type, int target, bool bounds) {
    const size_t n = static_cast<size_t>(tinygltf::GetNumComponentsInType(static_cast<uint32_t>(type)));
    const size_t count = values.size() / n;
    const int accessor = AddAccessor(AddView(values.data(), values.size() * sizeof(float), target),
                                     TINYGLTF_COMPONENT_TYPE_FLOAT, type, count);
    if (!bounds) return accessor;
    // The bounds of the floats as stored (a double printed from them, exact),
    // never of the values they were computed from.
    tinygltf::Accessor& a = model_.accessors[static_cast<size_t>(accessor)];
    a.minValues.assign(n, 0.0);
    a.maxValues.assign(n, 0.0);
    // Bounds are taken per component, not per element: (1, 5, 2) and (3, 4, 0) give minimum (1, 4,
    // 0) and maximum (3, 5, 2).
    for (size_t k = 0; k < n; ++k) {
        float lo = values[k], hi = values[k];
        for (size_t i = 1; i < count; ++i) {
            lo = std::min(lo, values[n * i + k]);
            hi = std::max(hi, values[n * i + k]);
        }
        a.minValues[k] = lo;
        a.maxValues[k] = hi;
    }
    return accessor;
}

// Positions ask for bounds because glTF requires them on POSITION; normals do not need them.
// Indices are 16-bit, and each attribute must describe the same number of vertices.
int GlbWriter::AddMesh(const std::string& name, const MeshData& mesh, int material, const Skinning* skinning,
                       const std::vector<MorphTarget>& targets) {
    const int position = AddFloats(mesh.positions, TINYGLTF_TYPE_VEC3, TINYGLTF_TARGET_ARRAY_BUFFER, true);
    const int normal = AddFloats(mesh.normals, TINYGLTF_TYPE_VEC3, TINYGLTF_TARGET_ARRAY_BUFFER, false);
    const int indices = AddAccessor(
        AddView(mesh.indices.data(), mesh.indices.size() * sizeof(uint16_t), TINYGLTF_TARGET_ELEMENT_ARRAY_BUFFER),
        TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT, TINYGLTF_TYPE_SCALAR, mesh.indices.size());
    tinygltf::Primitive primitive;
    primitive.attributes["POSITION"] = position;
    primitive.attributes["NORMAL"] = normal;
    primitive.indices = indices;
    primitive.material = material;
    primitive.mode = TINYGLTF_MODE_TRIANGLES;
    if (skinning != nullptr) {
        // Four joint numbers form one element, so 8 numbers cover 2 vertices. The numbers are
        // positions in the skin's joint list, not node indices.
        primitive.attributes["JOINTS_0"] = AddAccessor(
            AddView(skinning->joints.data(), skinning->joints.size() * sizeof(uint16_t), TINYGLTF_TARGET_ARRAY_BUFFER),
            TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT, TINYGLTF_TYPE_VEC4, skinning->joints.size() / 4);
        primitive.attributes["WEIGHTS_0"] =
            AddFloats(skinning->weights, TINYGLTF_TYPE_VEC4, TINYGLTF_TARGET_ARRAY_BUFFER, false);
    }
    tinygltf::Mesh out;
    out.name = name;
    tinygltf::Value::Array names;
    // Targets, names and weights grow in step, so a target's place in the list is the index that
    // expressions and weight channels use. The zero weights leave the mesh in its base shape until
    // something drives them.
    for (const MorphTarget& target : targets) {
        primitive.targets.push_back(
            {{"POSITION", AddFloats(target.deltas, TINYGLTF_TYPE_VEC3, TINYGLTF_TARGET_ARRAY_BUFFER, true)}});
        names.emplace_back(target.name);
        out.weights.push_back(0.0);
    }
    if (!targets.empty())
        out.extras = tinygltf::Value(tinygltf::Value::Object{{"targetNames", tinygltf::Value(names)}});
    out.primitives.push_back(primitive);
    model_.meshes.push_back(out);
    return static_cast<int>(model_.meshes.size() - 1);
}

// Matrix i belongs to joints[i], so the floats must number 16 per joint: 17 joints need 272.
int GlbWriter::AddSkin(const std::vector<int>& joints, const std::vector<float>& inverse_binds) {
    tinygltf::Skin skin;
    skin.joints = joints;
    skin.inverseBindMatrices = AddFloats(inverse_binds, TINYGLTF_TYPE_MAT4, 0, false);
    model_.skins.push_back(skin);
    return static_cast<int>(model_.skins.size() - 1);
}

void GlbWriter::AddChannel(const std::string& clip, int node, const std::string& path, const std::vector<float>& times,
                           const std::vector<float>& values) {
    // Channels that share a clip name join one animation, whatever the order of the calls.
    auto animation = std::find_if(model_.animations.begin(), model_.animations.end(),
                                  [&](const tinygltf::Animation& a) { return a.name == clip; });
    if (animation == model_.animations.end()) {
        model_.animations.emplace_back();
        model_.animations.back().name = clip;
        // Adding an animation may move the vector's storage, so the iterator is taken afresh.
        animation = model_.animations.end() - 1;
    }
    tinygltf::AnimationSampler sampler;
    sampler.input = AddFloats(times, TINYGLTF_TYPE_SCALAR, 0, true);
    // Weights are stored as plain scalars, one per target at each key: 5 keys of a mesh with one
    // target give 5 values, with two targets 10. A path other than rotation or weights is stored
    // as VEC3, which suits translation and scale.
    sampler.output = AddFloats(values,
                               path == "rotation"  ? TINYGLTF_TYPE_VEC4
                               : path == "weights" ? TINYGLTF_TYPE_SCALAR
                                                   : TINYGLTF_TYPE_VEC3,
                               0, false);
    sampler.interpolation = "LINEAR";
    animation->samplers.push_back(sampler);
    tinygltf::AnimationChannel channel;
    // The sampler index counts within this animation only, so it is read after the push.
    channel.sampler = static_cast<int>(animation->samplers.size() - 1);
    channel.target_node = node;
    channel.target_path = path;
    animation->channels.push_back(channel);
}

// glTF wants an extension that is present to be listed as used, so the name and the JSON are added
// together.
void GlbWriter::AddExtension(const std::string& name, const tinygltf::Value& value) {
    model_.extensionsUsed.push_back(name);
    model_.extensions[name] = value;
}

int GlbWriter::AddNode(const NodeSpec& wanted) {
    tinygltf::Node node;
    node.name = wanted.name;
    node.mesh = wanted.mesh;
    node.skin = wanted.skin;
    // Only values that differ from glTF's defaults are set; an empty vector is left out of the
    // file, and readers then assume the default.
    if (wanted.translation != std::array<float, 3>{0, 0, 0}) node.translation = Doubles(wanted.translation);
    if (wanted.rotation != std::array<float, 4>{0, 0, 0, 1}) node.rotation = Doubles(wanted.rotation);
    if (wanted.scale != std::array<float, 3>{1, 1, 1}) node.scale = Doubles(wanted.scale);
    node.children = wanted.children;
    model_.nodes.push_back(node);
    return static_cast<int>(model_.nodes.size() - 1);
}

// Lets a child be attached after its parent was added. Both must be indices that AddNode returned;
// parent is not range-checked.
void GlbWriter::AddChild(int parent, int child) { model_.nodes[static_cast<size_t>(parent)].children.push_back(child); }

// Replaces the earlier roots rather than adding to them.
void GlbWriter::SetSceneRoots(std::vector<int> roots) { model_.scenes[0].nodes = std::move(roots); }

std::vector<uint8_t> GlbWriter::Build() const {
    // The copy lets this const method pad the buffer to a multiple of 4, which the binary chunk of
    // a .glb requires.
    tinygltf::Model model = model_;
    std::vector<unsigned char>& binary = model.buffers[0].data;
    while (binary.size() % 4 != 0) binary.push_back(0);
    std::ostringstream stream;
    tinygltf::TinyGLTF writer;
    // The flags ask for compact JSON and the binary container. An empty result signals failure,
    // which callers must check before writing a file.
    if (!writer.WriteGltfSceneToStream(&model, stream, false, true)) return {};
    const std::string bytes = stream.str();
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

}  // namespace sample_avatar
