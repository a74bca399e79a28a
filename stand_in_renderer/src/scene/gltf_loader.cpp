/*
 * Reads a .gltf, .glb or .vrm file into a Model. LoadGltfModel lets tinygltf parse the file, with
 * UriGuard deciding which neighbouring files may be opened, and hands the result to Converter. Run
 * then fills the output in order of dependence: materials, nodes, rest pose, skins, animations,
 * VRM data and last the meshes, whose bounds need the nodes and skins. Accessor data passes
 * through Locate, which checks the range before a byte is read. The first failure sets one message
 * and ends the load, and the caller's model stays as it was.
 */
#include "gltf_loader.h"

#include <tiny_gltf.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>

#include "core/contained_path.h"
#include "core/error_codes.h"
#include "core/text_file.h"
#include "scene/pose.h"
#include "scene/skinning.h"
#include "scene/vrm_extension.h"

namespace qx3d {
namespace {

// 4,194,304 vertices. ConvertPrimitive holds the sum over the drawn primitives to it, and Locate
// allows a single accessor four times as many elements, since an index list is usually longer than
// its vertex list.
constexpr size_t kMaxVertices = 4u << 20;  // per file; keeps a hostile file bounded
// Roots are visited at depth 0, so a node at depth 64 still passes and one at 65 fails. The limit
// also ends the recursion when a file's children form a cycle.
constexpr int kMaxNodeDepth = 64;

// Ignores case in `s` only, so the suffix has to be given in lower case: "Model.GLB" ends with
// ".glb", but nothing ends with ".GLB".
bool EndsWith(const std::string& s, const char* suffix) {
    const size_t n = std::strlen(suffix);
    if (s.size() < n) return false;
    for (size_t i = 0; i < n; ++i) {
        if (std::tolower(static_cast<unsigned char>(s[s.size() - n + i])) != suffix[i]) return false;
    }
    return true;
}

// tinygltf reads the files that a buffer's or an image's uri names through
// these callbacks. They keep every such file inside the glTF file's own
// directory (ResolveInside) and drop tinygltf's fallback to the working
// directory.
struct UriGuard {
    std::string base_dir;   // the glTF file's directory as tinygltf writes it ("" when the path has none)
    std::string check_dir;  // the same directory, as a path the containment check can use
    std::string refusal;    // why the first refused uri was refused
};

// Takes the place of tinygltf's path expansion and returns the path unchanged, so that the path
// checked by GuardedFileExists is the one that is opened.
std::string KeepPath(const std::string& path, void*) { return path; }

// Answers tinygltf's question whether a file exists, and says no to a path it must not read. With
// base_dir "a/b" the candidate "a/b/tex.png" is cut to "tex.png" and resolved inside check_dir; a
// candidate that does not start with "a/b/" is turned down without a refusal being noted.
bool GuardedFileExists(const std::string& candidate, void* user) {
    UriGuard& guard = *static_cast<UriGuard*>(user);
    std::string prefix = guard.base_dir;
    if (!prefix.empty() && prefix.back() != '/') prefix += '/';
    if (candidate.compare(0, prefix.size(), prefix) != 0) return false;  // the working-directory fallback
    std::string resolved, why;
    if (!ResolveInside(guard.check_dir, candidate.substr(prefix.size()), &resolved, &why)) {
        // Returning false alone would look like a missing file, so the reason is kept here for
        // LoadGltfModel. Later refusals do not overwrite the first.
        if (guard.refusal.empty()) guard.refusal = "a buffer or image uri " + why;
        return false;
    }
    return tinygltf::FileExists(candidate, nullptr);
}

// Splits off the directory at the last slash of either kind. "m/a.gltf" gives "m" for both
// members; "a.gltf" gives an empty base_dir and "." to check against; "/a.gltf" gives an empty
// base_dir and "/".
UriGuard GuardFor(const std::string& path) {
    UriGuard guard;
    const size_t cut = path.find_last_of("/\\");
    if (cut != std::string::npos) guard.base_dir = path.substr(0, cut);
    guard.check_dir = !guard.base_dir.empty() ? guard.base_dir : cut == std::string::npos ? "." : "/";
    return guard;
}

// The parser's message, without any of the file's bytes: the JSON reader
// quotes what it read last ("last read: '...'"), so of its messages only the
// position is kept; tinygltf's own messages name members, and only the
// first line is kept.
std::string ParserMessage(const std::string& err) {
    if (err.empty()) return "cannot parse glTF";
    // 16 is the length of the prefix compared with.
    if (err.compare(0, 16, "[json.exception.") == 0) {
        const size_t at = err.find(" at line ");
        const size_t end = at == std::string::npos ? at : err.find(':', at);
        return "not valid JSON" + (end == std::string::npos ? std::string() : err.substr(at, end - at));
    }
    // A message without a line break is returned whole, since find then gives npos.
    return err.substr(0, err.find('\n'));
}

// Turns one parsed file into one Model. It keeps a reference to the parsed file and a pointer to
// the output, so both must outlive it, and its members gather state across the steps, so an object
// serves a single Run. After a failure the output is partly filled and is to be dropped.
class Converter {
public:
    Converter(const tinygltf::Model& gltf, ModelFront front, Model* out) : gltf_(gltf), front_(front), out_(out) {}

    // Runs the steps in the order they lean on each other, and returns false with `error` set at
    // the first that fails.
    bool Run(std::string* error) {
        // Required extensions are refused unless they are ones this renderer
        // reads (VRM's, and unlit materials); optional ones are ignored.
        for (const std::string& required : gltf_.extensionsRequired) {
            if (required != "VRMC_vrm" && required != "VRM" && required != "KHR_materials_unlit" &&
                required != "VRMC_materials_mtoon") {
                return Fail("requires unsupported extension " + required, error);
            }
        }
        // Comes before the meshes because ConvertPrimitive checks its material index against the
        // converted list.
        if (!ConvertMaterials(error)) return false;
        std::vector<int> roots;
        if (!gltf_.scenes.empty()) {
            // A default scene that is absent (negative) or out of range falls back to the first
            // scene.
            const int scene = gltf_.defaultScene >= 0 && gltf_.defaultScene < static_cast<int>(gltf_.scenes.size())
                                  ? gltf_.defaultScene
                                  : 0;
            roots = gltf_.scenes[static_cast<size_t>(scene)].nodes;
        } else {
            for (size_t i = 0; i < gltf_.nodes.size(); ++i) roots.push_back(static_cast<int>(i));
        }
        // Must be sized before the walk, as VisitNode reads and writes it by glTF node index. An
        // entry still -1 afterwards marks a node outside the scene.
        slot_of_node_.assign(gltf_.nodes.size(), -1);
        out_->vrm = DetectVrm(gltf_);
        int32_t top = -1;
        // The added root goes in before the file's nodes, so that a parent's slot stays lower than
        // its children's.
        if (front_ != ModelFront::kPlusZ) {
            out_->nodes.push_back(FrontTurn(front_));
            top = 0;
        }
        if (out_->vrm == VrmVersion::k0x) {
            // VRM 0.x avatars face -z: a root of the renderer's own turns
            // them to face the viewer like every other model.
            SceneNode turn;
            turn.name = "vrm0_facing";
            turn.parent = top;
            // A half turn about y: y = sin 90 = 1 and w = cos 90 = 0. `local` below states the
            // same turn as a matrix, and the two have to agree.
            turn.rotation[1] = 1.0f;
            turn.rotation[3] = 0.0f;
            turn.local = RotationQuaternion(0, 1, 0, 0);
            // The slot is read before the push, when the size equals the index the new node will
            // get. The file's roots then hang below this turn, and this turn below the front turn
            // if there is one.
            top = static_cast<int32_t>(out_->nodes.size());
            out_->nodes.push_back(turn);
        }
        for (int root : roots) {
            if (!VisitNode(root, top, 0, error)) return false;
        }
        Pose rest;
        // Can be taken only now that the node list is complete; ConvertMesh uses it to place
        // vertices for the bounds.
        RestPose(*out_, &rest);
        // Skins precede the meshes, which check their skin index and joint numbers against them.
        // Animations need the nodes' slots and weight counts from the walk.
        if (!ConvertSkins(error) || !ConvertAnimations(error)) return false;
        if (!ReadVrm(gltf_, slot_of_node_, out_, error)) return false;
        for (const MeshInstance& instance : instances_) {
            if (!ConvertMesh(instance, rest, error)) return false;
        }
        // A primitive without POSITION is passed over without an error, so a file can get this far
        // with nothing to draw.
        if (out_->primitives.empty() || !out_->bounds.valid) {
            return Fail("the scene holds no drawable mesh", error);
        }
        return true;
    }

private:
    // A mesh to be converted later: the glTF index leads to the node's mesh and skin, the slot to
    // its place in the model. Two nodes that share a mesh make two instances, and its primitives
    // are converted for each.
    struct MeshInstance {
        int gltf_node;
        int32_t slot;
    };

    // Returns false so that a caller can set the message and leave in one statement.
    bool Fail(const std::string& what, std::string* error) {
        *error = what;
        return false;
    }

    // The root that turns a model facing `front` about +y to face +z. Its
    // matrix is written exactly (quarter turns need no rounding), its
    // quaternion is the same turn.
    static SceneNode FrontTurn(ModelFront front) {
        struct Turn {
            float x_to[3], z_to[3];  // where +x and +z go; +y stays
            float quaternion_y, quaternion_w;
        };
        const float half = 0.70710678f;
        // For a model facing +x, the first column sends +x to +z and the third sends +z to -x. The
        // quaternion is that turn by half angles: y = sin(-45) = -0.7071 and w = cos(-45) =
        // 0.7071.
        const Turn turn = front == ModelFront::kPlusX    ? Turn{{0, 0, 1}, {-1, 0, 0}, -half, half}  // -90 degrees
                          : front == ModelFront::kMinusX ? Turn{{0, 0, -1}, {1, 0, 0}, half, half}   // +90 degrees
                          : front == ModelFront::kMinusZ ? Turn{{-1, 0, 0}, {0, 0, -1}, 1, 0}        // 180 degrees
                                                         : Turn{{1, 0, 0}, {0, 0, 1}, 0, 1};
        SceneNode node;
        node.name = "model_front";
        node.rotation[1] = turn.quaternion_y;
        node.rotation[3] = turn.quaternion_w;
        node.local = Mat4::Identity();
        // Fills columns 0 and 2 only; column 1, which says where +y goes, stays as in the
        // identity.
        for (int row = 0; row < 3; ++row) {
            node.local.at(row, 0) = turn.x_to[row];
            node.local.at(row, 2) = turn.z_to[row];
        }
        return node;
    }

    // The node's rest transform, as a matrix and (unless the file gives a
    // matrix) as translation, rotation and scale for animation.
    static void ReadNodeTransform(const tinygltf::Node& node, SceneNode* out) {
        // glTF lists a matrix column by column, and the numbers are copied in that order. Clearing
        // has_trs makes ConvertAnimations leave out translation, rotation and scale channels on
        // this node, and keeps follow_head.cpp from turning it.
        if (node.matrix.size() == 16) {
            for (int i = 0; i < 16; ++i) out->local.m[i] = static_cast<float>(node.matrix[static_cast<size_t>(i)]);
            out->has_trs = false;
            return;
        }
        // The size test sits in the loop condition, so an absent or wrongly sized list leaves the
        // values that SceneNode starts with. Rotation and scale below work the same way.
        for (size_t i = 0; i < 3 && node.translation.size() == 3; ++i) {
            out->translation[i] = static_cast<float>(node.translation[i]);
        }
        for (size_t i = 0; i < 4 && node.rotation.size() == 4; ++i)
            out->rotation[i] = static_cast<float>(node.rotation[i]);
        for (size_t i = 0; i < 3 && node.scale.size() == 3; ++i) out->scale[i] = static_cast<float>(node.scale[i]);
        // Applied to a point from right to left: scale, then rotation, then translation, the order
        // glTF prescribes.
        out->local = Translation(out->translation[0], out->translation[1], out->translation[2]) *
                     RotationQuaternion(out->rotation[0], out->rotation[1], out->rotation[2], out->rotation[3]) *
                     Scaling(out->scale[0], out->scale[1], out->scale[2]);
    }

    // Appends the node and its subtree to the model's nodes, parents first,
    // and notes the nodes that carry a mesh.
    bool VisitNode(int index, int32_t parent_slot, int depth, std::string* error) {
        if (index < 0 || index >= static_cast<int>(gltf_.nodes.size())) {
            return Fail("node index " + std::to_string(index) + " out of range", error);
        }
        // Checked before the node is added or its children are walked, so a cycle stops here and
        // not by running out of stack.
        if (depth > kMaxNodeDepth) return Fail("node tree deeper than 64 (a cycle?)", error);
        const tinygltf::Node& node = gltf_.nodes[static_cast<size_t>(index)];
        SceneNode scene_node;
        scene_node.name = node.name;
        scene_node.parent = parent_slot;
        ReadNodeTransform(node, &scene_node);
        // Taken before the push; the node's own slot is then the parent slot handed to its
        // children.
        const int32_t slot = static_cast<int32_t>(out_->nodes.size());
        // Moves scene_node away, so from here on the stored node is reached through the model's
        // list.
        out_->nodes.push_back(std::move(scene_node));
        // Only the first visit sets the entry; skins, animations and VRM data refer to that slot
        // if a node is reached more than once.
        if (slot_of_node_[static_cast<size_t>(index)] < 0) slot_of_node_[static_cast<size_t>(index)] = slot;
        if (node.mesh >= 0 && node.mesh < static_cast<int>(gltf_.meshes.size())) {
            SetRestWeights(node, &out_->nodes.back());
        }
        // An out-of-range mesh number is noted too, though SetRestWeights was skipped for it, so
        // that ConvertMesh can refuse it by the node's name.
        if (node.mesh >= 0) instances_.push_back({index, slot});
        for (int child : node.children) {
            if (!VisitNode(child, slot, depth + 1, error)) return false;
        }
        return true;
    }

    // A mesh node's morph weights: the node's own, else the mesh's default,
    // else 0, as many as the mesh's targets.
    void SetRestWeights(const tinygltf::Node& node, SceneNode* out) {
        const tinygltf::Mesh& mesh = gltf_.meshes[static_cast<size_t>(node.mesh)];
        // The first primitive speaks for the mesh; ReadTargets refuses a later primitive whose
        // targets differ in number.
        const size_t count = mesh.primitives.empty() ? 0 : mesh.primitives[0].targets.size();
        if (count == 0) return;
        // All nodes share one weight array and keep an offset into it. If the first such node has
        // 3 targets and the next has 2, they get offsets 0 and 3.
        out->weights_offset = static_cast<int32_t>(out_->rest_weights.size());
        out->weights_count = static_cast<int32_t>(count);
        // A list of the wrong length counts as absent: with 4 targets and 3 weights on the node,
        // the mesh's weights are tried, and if those are not 4 either, four zeros are stored.
        const std::vector<double>& given = node.weights.size() == count ? node.weights : mesh.weights;
        for (size_t i = 0; i < count; ++i) {
            out_->rest_weights.push_back(given.size() == count ? static_cast<float>(given[i]) : 0.0f);
        }
    }

    bool ConvertSkins(std::string* error) {
        // Converts every skin in file order, used or not, so that a node's skin number can index
        // Model::skins directly. A bad skin therefore fails the load even when no mesh uses it.
        for (size_t s = 0; s < gltf_.skins.size(); ++s) {
            const tinygltf::Skin& source = gltf_.skins[s];
            const std::string where = "skin " + std::to_string(s);
            if (source.joints.empty() || source.joints.size() > kMaxJoints) {
                return Fail(where + ": " + std::to_string(source.joints.size()) + " joints (1 to " +
                                std::to_string(kMaxJoints) + " are drawn)",
                            error);
            }
            Skin skin;
            skin.name = source.name;
            for (int joint : source.joints) {
                if (joint < 0 || joint >= static_cast<int>(gltf_.nodes.size())) {
                    return Fail(where + ": joint node " + std::to_string(joint) + " out of range", error);
                }
                // Joints are stored as slots of Model::nodes, not as glTF node indices, and keep
                // their order, because JOINTS_0 values count positions in this list.
                const int32_t slot = slot_of_node_[static_cast<size_t>(joint)];
                if (slot < 0) {
                    return Fail(where + ": joint node " + std::to_string(joint) + " is not in the scene", error);
                }
                skin.joints.push_back(slot);
            }
            // glTF takes identity matrices when a skin gives none.
            skin.inverse_bind.assign(skin.joints.size(), Mat4::Identity());
            if (source.inverseBindMatrices >= 0) {
                std::vector<float> values;
                size_t count = 0;
                const std::string accessor =
                    where + " inverseBindMatrices (accessor " + std::to_string(source.inverseBindMatrices) + ")";
                if (!ReadFloats(source.inverseBindMatrices, 16, &values, &count, accessor, error)) return false;
                // Surplus matrices are accepted and ignored; too few would make the loop below
                // read past `values`.
                if (count < skin.joints.size()) return Fail(accessor + ": fewer matrices than joints", error);
                for (size_t j = 0; j < skin.joints.size(); ++j) {
                    // Joint j's matrix is the run of 16 floats from 16 * j, so joint 2 starts at
                    // value 32.
                    for (int k = 0; k < 16; ++k) skin.inverse_bind[j].m[k] = values[16 * j + static_cast<size_t>(k)];
                }
            }
            out_->skins.push_back(std::move(skin));
        }
        return true;
    }

    // One sampler as a channel on `path` reads it; the error names the
    // animation, the sampler and the accessor.
    bool ConvertSampler(const tinygltf::AnimationSampler& source, int32_t components, const std::string& where,
                        AnimationSampler* out, std::string* error) {
        if (source.interpolation == "STEP") {
            out->interpolation = Interpolation::kStep;
        } else if (source.interpolation == "CUBICSPLINE") {
            // Each keyframe then holds three elements: in-tangent, value, out-tangent. SampleAt
            // relies on that layout, and the count check below allows for it.
            out->interpolation = Interpolation::kCubicSpline;
        } else if (source.interpolation.empty() || source.interpolation == "LINEAR") {
            out->interpolation = Interpolation::kLinear;
        } else {
            return Fail(where + ": unknown interpolation", error);
        }
        out->components = components;
        const bool weights = components != 3 && components != 4;
        size_t count = 0, values = 0;
        const std::string input = where + " input (accessor " + std::to_string(source.input) + ")";
        const std::string output = where + " output (accessor " + std::to_string(source.output) + ")";
        if (!ReadFloats(source.input, 1, &out->times, &count, input, error)) return false;
        // SampleAt reads the first and last time without asking whether there are any.
        if (count == 0) return Fail(input + ": no keyframes", error);
        for (size_t k = 1; k < count; ++k) {
            // Times must strictly increase, because SampleAt divides by the gap between neighbours
            // and finds its key by binary search.
            if (!(out->times[k] > out->times[k - 1])) return Fail(input + ": times not increasing", error);
        }
        // Morph weights come as scalars, a keyframe's weights one after the other.
        if (!ReadFloats(source.output, weights ? 1 : components, &out->values, &values, output, error)) return false;
        const int type = weights ? TINYGLTF_TYPE_SCALAR : components == 4 ? TINYGLTF_TYPE_VEC4 : TINYGLTF_TYPE_VEC3;
        // ReadFloats lets a VEC3 pass where four components are asked for and fills in the fourth,
        // which would be wrong for a rotation, so the exact type is asked for here. The index
        // itself was already checked by ReadFloats.
        if (gltf_.accessors[static_cast<size_t>(source.output)].type != type) {
            return Fail(output + (weights ? ": expected scalar weights"
                                          : ": expected VEC" + std::to_string(components) + " values"),
                        error);
        }
        // Three CUBICSPLINE keyframes of a rotation need 3 * 3 = 9 elements; three LINEAR
        // keyframes of 5 morph weights need 3 * 5 = 15 scalars.
        const size_t expected = count * (out->interpolation == Interpolation::kCubicSpline ? 3 : 1) *
                                (weights ? static_cast<size_t>(components) : 1);
        if (values != expected) {
            return Fail(output + ": count " + std::to_string(values) + " where " + std::to_string(count) +
                            " keyframes need " + std::to_string(expected),
                        error);
        }
        return true;
    }

    // The file's animations; channels on nodes outside the scene, on nodes
    // given by a matrix, or on paths other than translation, rotation, scale
    // and weights are left out, as glTF viewers do.
    bool ConvertAnimations(std::string* error) {
        for (size_t a = 0; a < gltf_.animations.size(); ++a) {
            const tinygltf::Animation& source = gltf_.animations[a];
            AnimationClip clip;
            clip.name = source.name;
            // Maps a sampler's number in the file to its place in the clip, -1 until a channel
            // needs it. Channels that share a sampler share one copy, and a sampler that no kept
            // channel uses is not read, so its faults do not fail the load.
            std::vector<int32_t> converted(source.samplers.size(), -1);
            for (size_t c = 0; c < source.channels.size(); ++c) {
                const tinygltf::AnimationChannel& channel = source.channels[c];
                const std::string where = "animation " + std::to_string(a) + " channel " + std::to_string(c);
                if (channel.sampler < 0 || channel.sampler >= static_cast<int>(source.samplers.size())) {
                    return Fail(where + ": sampler " + std::to_string(channel.sampler) + " out of range", error);
                }
                if (channel.target_node < 0 || channel.target_node >= static_cast<int>(gltf_.nodes.size())) {
                    return Fail(where + ": target node " + std::to_string(channel.target_node) + " out of range",
                                error);
                }
                AnimationChannel out;
                int32_t components = 3;
                if (channel.target_path == "translation") {
                    out.path = AnimatedPath::kTranslation;
                } else if (channel.target_path == "rotation") {
                    out.path = AnimatedPath::kRotation;
                    components = 4;
                } else if (channel.target_path == "scale") {
                    out.path = AnimatedPath::kScale;
                } else if (channel.target_path == "weights") {
                    out.path = AnimatedPath::kWeights;
                } else {
                    continue;  // an extension's path
                }
                out.node = slot_of_node_[static_cast<size_t>(channel.target_node)];
                // The node lies outside the scene.
                if (out.node < 0) continue;
                const SceneNode& target = out_->nodes[static_cast<size_t>(out.node)];
                if (out.path == AnimatedPath::kWeights) {
                    if (target.weights_count == 0) continue;  // a node without morph targets
                    components = target.weights_count;
                } else if (!target.has_trs) {
                    continue;
                }
                // A reference, so that the assignment below also records the sampler for later
                // channels.
                int32_t& sampler = converted[static_cast<size_t>(channel.sampler)];
                // The first channel fixes a sampler's components. One that serves a rotation (4)
                // and then a scale (3) is refused, since SampleAt writes as many values as the
                // sampler states.
                if (sampler >= 0 && clip.samplers[static_cast<size_t>(sampler)].components != components) {
                    return Fail(
                        where + ": sampler " + std::to_string(channel.sampler) + " serves paths of different sizes",
                        error);
                }
                if (sampler < 0) {
                    AnimationSampler converted_sampler;
                    const std::string sampler_where =
                        "animation " + std::to_string(a) + " sampler " + std::to_string(channel.sampler);
                    if (!ConvertSampler(source.samplers[static_cast<size_t>(channel.sampler)], components,
                                        sampler_where, &converted_sampler, error)) {
                        return false;
                    }
                    // The clip lasts until the latest last keyframe of its samplers. This reads
                    // the times before the sampler is moved into the clip.
                    clip.duration = std::max(clip.duration, converted_sampler.times.back());
                    sampler = static_cast<int32_t>(clip.samplers.size());
                    clip.samplers.push_back(std::move(converted_sampler));
                }
                out.sampler = sampler;
                clip.channels.push_back(out);
            }
            // Stored even if all its channels were left out, so that clip numbers stay those of
            // the file.
            out_->clips.push_back(std::move(clip));
        }
        return true;
    }

    // Converts the primitives of one instance. Only nodes with a mesh number of 0 or more were
    // noted, so the upper end is all that is left to check; a negative skin means unskinned and
    // passes.
    bool ConvertMesh(const MeshInstance& instance, const Pose& rest, std::string* error) {
        const tinygltf::Node& node = gltf_.nodes[static_cast<size_t>(instance.gltf_node)];
        if (node.mesh >= static_cast<int>(gltf_.meshes.size())) {
            return Fail("node '" + node.name + "' names mesh " + std::to_string(node.mesh) + " out of range", error);
        }
        // Model::skins holds all the file's skins by now, so its size is the range of valid
        // numbers.
        if (node.skin >= static_cast<int>(out_->skins.size())) {
            return Fail("node '" + node.name + "' names skin " + std::to_string(node.skin) + " out of range", error);
        }
        const tinygltf::Mesh& mesh = gltf_.meshes[static_cast<size_t>(node.mesh)];
        for (size_t p = 0; p < mesh.primitives.size(); ++p) {
            if (!ConvertPrimitive(mesh.primitives[p], instance.slot, node.skin, rest,
                                  "mesh '" + mesh.name + "' primitive " + std::to_string(p), error)) {
                return false;
            }
        }
        return true;
    }

    // Reads accessor `index` as `components` floats per element, applying the
    // normalisation rules of glTF for integer components.
    bool ReadFloats(int index, int components, std::vector<float>* values, size_t* count, const std::string& where,
                    std::string* error) {
        const tinygltf::Accessor* accessor = nullptr;
        const uint8_t* base = nullptr;
        size_t stride = 0;
        if (!Locate(index, where, &accessor, &base, &stride, error)) return false;
        const int n = tinygltf::GetNumComponentsInType(static_cast<uint32_t>(accessor->type));
        // An element may not have more components than asked for, nor fewer, except that three
        // pass where four are wanted, as for a COLOR_0 without alpha.
        if (n < components - (components == 4 ? 1 : 0) || n > components) {
            return Fail(where + ": unexpected element type", error);
        }
        // Filled with 1 so that a component the file lacks reads as 1: an RGB colour becomes
        // opaque.
        values->assign(accessor->count * static_cast<size_t>(components), 1.0f);
        const int ct = accessor->componentType;
        for (size_t i = 0; i < accessor->count; ++i) {
            const uint8_t* element = base + i * stride;
            for (int c = 0; c < n; ++c) {
                float v = 0.0f;
                switch (ct) {
                    case TINYGLTF_COMPONENT_TYPE_FLOAT: {
                        // Copied bytewise, since an element in the buffer need not be aligned for
                        // a float; the 16-bit cases do the same.
                        std::memcpy(&v, element + 4 * c, 4);
                        break;
                    }
                    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE:
                        v = element[c] / (accessor->normalized ? 255.0f : 1.0f);
                        break;
                    case TINYGLTF_COMPONENT_TYPE_BYTE: {
                        const float raw = static_cast<int8_t>(element[c]);
                        // A signed byte reaches -128, and -128 / 127 is about -1.008, so the
                        // result is held at -1. Signed shorts are treated alike.
                        v = accessor->normalized ? std::fmax(raw / 127.0f, -1.0f) : raw;
                        break;
                    }
                    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT: {
                        uint16_t raw;
                        std::memcpy(&raw, element + 2 * c, 2);
                        v = raw / (accessor->normalized ? 65535.0f : 1.0f);
                        break;
                    }
                    case TINYGLTF_COMPONENT_TYPE_SHORT: {
                        int16_t raw;
                        std::memcpy(&raw, element + 2 * c, 2);
                        v = accessor->normalized ? std::fmax(raw / 32767.0f, -1.0f) : raw;
                        break;
                    }
                    default:
                        return Fail(where + ": unsupported component type " + std::to_string(ct), error);
                }
                // Refused here, so that positions, weights, keyframe times and matrices need no
                // such test further on.
                if (!std::isfinite(v)) return Fail(where + ": non-finite value", error);
                (*values)[i * static_cast<size_t>(components) + static_cast<size_t>(c)] = v;
            }
        }
        *count = accessor->count;
        return true;
    }

    // Widens 8-, 16- and 32-bit indices to 32 bits. An accepted list holds only values below
    // vertex_count, so a mesh of 100 vertices takes indices 0 to 99.
    bool ReadIndices(int index, size_t vertex_count, std::vector<uint32_t>* indices, const std::string& where,
                     std::string* error) {
        const tinygltf::Accessor* accessor = nullptr;
        const uint8_t* base = nullptr;
        size_t stride = 0;
        if (!Locate(index, where, &accessor, &base, &stride, error)) return false;
        if (accessor->type != TINYGLTF_TYPE_SCALAR) return Fail(where + ": indices must be scalars", error);
        indices->resize(accessor->count);
        for (size_t i = 0; i < accessor->count; ++i) {
            // `stride` steps from element to element and may exceed the element's own size in an
            // interleaved buffer.
            const uint8_t* element = base + i * stride;
            uint32_t value = 0;
            switch (accessor->componentType) {
                case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE:
                    value = element[0];
                    break;
                case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT: {
                    uint16_t raw;
                    std::memcpy(&raw, element, 2);
                    value = raw;
                    break;
                }
                case TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT:
                    std::memcpy(&value, element, 4);
                    break;
                default:
                    return Fail(where + ": unsupported index type", error);
            }
            if (value >= vertex_count) return Fail(where + ": index out of range", error);
            (*indices)[i] = value;
        }
        return true;
    }

    // Finds the bytes of an accessor and checks that all its elements lie
    // inside the buffer.
    bool Locate(int index, const std::string& where, const tinygltf::Accessor** accessor_out, const uint8_t** base,
                size_t* stride, std::string* error) {
        if (index < 0 || index >= static_cast<int>(gltf_.accessors.size())) {
            return Fail(where + ": accessor " + std::to_string(index) + " out of range", error);
        }
        const tinygltf::Accessor& accessor = gltf_.accessors[static_cast<size_t>(index)];
        // A sparse accessor keeps replacement values apart from its main data; reading just the
        // main data would give a wrong mesh without a word.
        if (accessor.sparse.isSparse) return Fail(where + ": sparse accessors are not supported", error);
        if (accessor.bufferView < 0 || accessor.bufferView >= static_cast<int>(gltf_.bufferViews.size())) {
            return Fail(where + ": accessor without buffer view", error);
        }
        const tinygltf::BufferView& view = gltf_.bufferViews[static_cast<size_t>(accessor.bufferView)];
        if (view.buffer < 0 || view.buffer >= static_cast<int>(gltf_.buffers.size())) {
            return Fail(where + ": buffer view without buffer", error);
        }
        const tinygltf::Buffer& buffer = gltf_.buffers[static_cast<size_t>(view.buffer)];
        const int component_size = tinygltf::GetComponentSizeInBytes(static_cast<uint32_t>(accessor.componentType));
        const int components = tinygltf::GetNumComponentsInType(static_cast<uint32_t>(accessor.type));
        // Unknown type codes give a size of 0 or less, which would turn into a huge number in the
        // conversion to size_t below.
        if (component_size <= 0 || components <= 0) return Fail(where + ": bad accessor type", error);
        // For a VEC3 of floats, 4 * 3 = 12 bytes; also the stride when the view states none.
        const size_t element_size = static_cast<size_t>(component_size) * static_cast<size_t>(components);
        *stride = view.byteStride != 0 ? view.byteStride : element_size;
        // Comes before the multiplication below, where an enormous count could wrap round to a
        // small size and pass the checks.
        if (accessor.count > kMaxVertices * 4) return Fail(where + ": too many elements", error);
        const size_t start = view.byteOffset + accessor.byteOffset;
        // The last element needs its own bytes but not a full stride: ten VEC3 floats at stride 32
        // take 32 * 9 + 12 = 300 bytes, not 320. An empty accessor needs none, and the case keeps
        // count - 1 from wrapping.
        const size_t needed = accessor.count == 0 ? 0 : *stride * (accessor.count - 1) + element_size;
        // `start` is compared first so that the subtraction cannot go below 0, and subtracting
        // avoids a sum that could overflow. The last test also keeps the accessor inside its own
        // view, not just inside the buffer.
        if (start > buffer.data.size() || needed > buffer.data.size() - start ||
            accessor.byteOffset + needed > view.byteLength) {
            return Fail(where + ": accessor reaches past its buffer", error);
        }
        *accessor_out = &accessor;
        *base = buffer.data.data() + start;
        return true;
    }

    // Reads a skinned primitive's JOINTS_0 and WEIGHTS_0 into its vertices,
    // the weights normalised to sum 1 (files from the field often miss by a
    // little; a vertex without any weight follows the first joint).
    bool ReadSkinAttributes(const tinygltf::Primitive& prim, const Skin& skin, MeshPrimitive* out,
                            const std::string& where, std::string* error) {
        const auto joints_at = prim.attributes.find("JOINTS_0");
        const auto weights_at = prim.attributes.find("WEIGHTS_0");
        if (joints_at == prim.attributes.end() || weights_at == prim.attributes.end()) {
            return Fail(where + ": a skinned primitive without JOINTS_0 and WEIGHTS_0", error);
        }
        std::vector<float> joints, weights;
        size_t joint_count = 0, weight_count = 0;
        const std::string joints_where = where + " JOINTS_0 (accessor " + std::to_string(joints_at->second) + ")";
        const std::string weights_where = where + " WEIGHTS_0 (accessor " + std::to_string(weights_at->second) + ")";
        if (!ReadFloats(joints_at->second, 4, &joints, &joint_count, joints_where, error) ||
            !ReadFloats(weights_at->second, 4, &weights, &weight_count, weights_where, error)) {
            return false;
        }
        // ReadFloats would also take VEC3 here and fill the fourth weight with 1, which would bind
        // vertices to a joint the file does not name.
        for (const int accessor : {joints_at->second, weights_at->second}) {
            if (gltf_.accessors[static_cast<size_t>(accessor)].type != TINYGLTF_TYPE_VEC4) {
                return Fail(where + ": JOINTS_0 and WEIGHTS_0 must be VEC4 (accessor " + std::to_string(accessor) + ")",
                            error);
            }
        }
        // Needs out->vertices sized to the POSITION count beforehand, which ConvertPrimitive does.
        if (joint_count != out->vertices.size()) return Fail(joints_where + ": count differs from POSITION", error);
        if (weight_count != out->vertices.size()) return Fail(weights_where + ": count differs from POSITION", error);
        for (size_t i = 0; i < out->vertices.size(); ++i) {
            MeshVertex& v = out->vertices[i];
            float sum = 0.0f;
            for (size_t k = 0; k < 4; ++k) {
                const float joint = joints[4 * i + k];
                const float weight = weights[4 * i + k];
                // A joint number matters only where its weight is above 0. Unused places may hold
                // anything in the file; they are stored as joint 0 with weight 0, so that later
                // lookups stay within the skin.
                if (weight > 0.0f && (joint < 0.0f || joint >= static_cast<float>(skin.joints.size()))) {
                    return Fail(joints_where + ": joint index " + std::to_string(static_cast<long>(joint)) +
                                    " out of range (the skin has " + std::to_string(skin.joints.size()) + ")",
                                error);
                }
                v.joints[k] = weight > 0.0f ? joint : 0.0f;
                v.weights[k] = weight > 0.0f ? weight : 0.0f;
                sum += v.weights[k];
            }
            if (sum > 0.0f) {
                // Weights 0.5, 0.25, 0, 0 add up to 0.75 and become 0.667, 0.333, 0, 0.
                for (float& w : v.weights) w /= sum;
            } else {
                // With no positive weight, joints[0] was set to 0 above, so this one weight binds
                // the vertex to joint 0.
                v.weights[0] = 1.0f;
            }
        }
        return true;
    }

    // A primitive's morph targets: POSITION and NORMAL deltas, as many
    // targets as its node has weights.
    bool ReadTargets(const tinygltf::Primitive& prim, int32_t node, size_t count, MeshPrimitive* out,
                     const std::string& where, std::string* error) {
        // Passes even when the node has weights; the primitive then just does not morph.
        if (prim.targets.empty()) return true;
        const SceneNode& scene_node = out_->nodes[static_cast<size_t>(node)];
        // The node's weights drive all primitives of its mesh, weight t moving target t, so the
        // numbers have to agree.
        if (static_cast<int32_t>(prim.targets.size()) != scene_node.weights_count) {
            return Fail(where + ": " + std::to_string(prim.targets.size()) +
                            " morph targets where the mesh's first primitive has " +
                            std::to_string(scene_node.weights_count),
                        error);
        }
        // Two entries for each target and vertex, one for the position delta and one for the
        // normal delta. Checked before the arrays are allocated.
        if (prim.targets.size() * count * 2 > kMaxMorphTexels) {
            return Fail(where + ": morph targets times vertices beyond what is drawn", error);
        }
        out->target_count = static_cast<int32_t>(prim.targets.size());
        // Laid out target after target: the delta of vertex v in target t starts at (t * count +
        // v) * 3, so with 100 vertices target 2 begins at 600. A target without POSITION or NORMAL
        // keeps zeros there, which move nothing.
        out->target_positions.assign(prim.targets.size() * count * 3, 0.0f);
        out->target_normals.assign(prim.targets.size() * count * 3, 0.0f);
        for (size_t t = 0; t < prim.targets.size(); ++t) {
            for (const auto& attribute : prim.targets[t]) {
                const bool is_position = attribute.first == "POSITION";
                if (!is_position && attribute.first != "NORMAL") continue;  // tangents are not drawn
                std::vector<float> deltas;
                size_t n = 0;
                const std::string target_where = where + " target " + std::to_string(t) + " " + attribute.first +
                                                 " (accessor " + std::to_string(attribute.second) + ")";
                if (!ReadFloats(attribute.second, 3, &deltas, &n, target_where, error)) return false;
                // Must hold before the copy, which would otherwise run into the next target's
                // values or past the end.
                if (n != count) return Fail(target_where + ": count differs from POSITION", error);
                std::copy(deltas.begin(), deltas.end(),
                          (is_position ? out->target_positions : out->target_normals).begin() +
                              static_cast<std::ptrdiff_t>(t * count * 3));
            }
        }
        return true;
    }

    // How far the targets can move a vertex, weights taken in 0..1: the
    // corners of the box from the sum of the negative to the sum of the
    // positive deltas, for the bounds.
    static void MorphReach(const MeshPrimitive& primitive, size_t vertex, Vec3* lo, Vec3* hi) {
        // For a vertex at x = 2 with targets that move it by +1 and -0.5, the reach in x is 1.5 to
        // 3.
        const size_t count = primitive.vertices.size();
        float low[3] = {0, 0, 0}, high[3] = {0, 0, 0};
        for (int32_t t = 0; t < primitive.target_count; ++t) {
            const float* d = &primitive.target_positions[(static_cast<size_t>(t) * count + vertex) * 3];
            for (int k = 0; k < 3; ++k) {
                low[k] += std::min(d[k], 0.0f);
                high[k] += std::max(d[k], 0.0f);
            }
        }
        const float* p = primitive.vertices[vertex].position;
        *lo = {p[0] + low[0], p[1] + low[1], p[2] + low[2]};
        *hi = {p[0] + high[0], p[1] + high[1], p[2] + high[2]};
    }

    // The vertices stay in the node's space (unskinned) or are skinned
    // through their joints; the rest pose gives the model's bounds.
    bool ConvertPrimitive(const tinygltf::Primitive& prim, int32_t node, int32_t skin, const Pose& rest,
                          const std::string& where, std::string* error) {
        // The mode constants are compared as a range, so modes outside points to triangle fan are
        // refused before any data is read.
        if (prim.mode < kModePoints || prim.mode > kModeTriangleFan) {
            return Fail(where + ": unknown primitive mode", error);
        }
        const auto position = prim.attributes.find("POSITION");
        if (position == prim.attributes.end()) return true;  // nothing to draw; allowed by glTF
        std::vector<float> positions, normals, uvs, colors;
        size_t count = 0, other = 0;
        if (!ReadFloats(position->second, 3, &positions, &count, where + " POSITION", error)) return false;
        // A mesh used by two nodes counts twice, as its vertices are stored for each.
        if (total_vertices_ + count > kMaxVertices) return Fail(where + ": too many vertices", error);
        total_vertices_ += count;

        MeshPrimitive out;
        out.node = node;
        out.skin = skin;
        out.mode = prim.mode;
        out.material =
            prim.material >= 0 && prim.material < static_cast<int>(out_->materials.size()) ? prim.material : -1;
        // Gives an attribute's accessor index, or -1 when the primitive lacks it.
        const auto find = [&](const char* name) {
            const auto it = prim.attributes.find(name);
            return it == prim.attributes.end() ? -1 : it->second;
        };
        // Compares `other`, the count of the latest read, so it has to be called straight after
        // that attribute's ReadFloats; the || in the calls below ensures this order.
        const auto same_count = [&](const char* name) {
            if (other == count) return true;
            *error = where + " " + name + ": count differs from POSITION";
            return false;
        };
        const int normal_index = find("NORMAL");
        if (normal_index >= 0) {
            if (!ReadFloats(normal_index, 3, &normals, &other, where + " NORMAL", error) || !same_count("NORMAL")) {
                return false;
            }
            out.has_normals = true;
        }
        const int uv_index = find("TEXCOORD_0");
        if (uv_index >= 0 &&
            (!ReadFloats(uv_index, 2, &uvs, &other, where + " TEXCOORD_0", error) || !same_count("TEXCOORD_0"))) {
            return false;
        }
        const int color_index = find("COLOR_0");
        // Asks for four components, so a three-component colour is accepted and gets alpha 1.
        if (color_index >= 0 &&
            (!ReadFloats(color_index, 4, &colors, &other, where + " COLOR_0", error) || !same_count("COLOR_0"))) {
            return false;
        }
        // Needs the vertex count, hence after POSITION. Without an index accessor out.indices
        // stays empty.
        if (prim.indices >= 0 && !ReadIndices(prim.indices, count, &out.indices, where + " indices", error)) {
            return false;
        }

        if (!ReadTargets(prim, node, count, &out, where, error)) return false;
        // Follows ReadTargets and precedes ReadSkinAttributes, which writes joints and weights
        // into these vertices. Both must be done before the loop below, where PosedPosition works
        // from them.
        out.vertices.assign(count, MeshVertex{});
        Bounds resting;  // of a primitive with targets, without them
        if (skin >= 0 && !ReadSkinAttributes(prim, out_->skins[static_cast<size_t>(skin)], &out, where, error)) {
            return false;
        }
        for (size_t i = 0; i < count; ++i) {
            MeshVertex& v = out.vertices[i];
            const Vec3 p{positions[3 * i], positions[3 * i + 1], positions[3 * i + 2]};
            v.position[0] = p.x;
            v.position[1] = p.y;
            v.position[2] = p.z;
            // rest_bounds gathers the posed positions, `bounds` the positions as the file gives
            // them, before any pose.
            if (out.target_count == 0) {
                out.rest_bounds.Add(PosedPosition(*out_, out, v, rest));
                out.bounds.Add(p);
            } else {
                // The model's box (its placement in the frame) is the rest
                // geometry's; the region's boxes hold every blend.
                resting.Add(PosedPosition(*out_, out, v, rest));
                Vec3 lo, hi;
                MorphReach(out, i, &lo, &hi);
                // Bits 0, 1 and 2 choose the high or low side in x, y and z, so corner 5 takes
                // hi.x, lo.y, hi.z. All eight are posed, since after a rotation any corner may be
                // the outermost.
                for (int corner = 0; corner < 8; ++corner) {
                    MeshVertex moved = v;
                    moved.position[0] = (corner & 1) ? hi.x : lo.x;
                    moved.position[1] = (corner & 2) ? hi.y : lo.y;
                    moved.position[2] = (corner & 4) ? hi.z : lo.z;
                    out.rest_bounds.Add(PosedPosition(*out_, out, moved, rest));
                    out.bounds.Add({moved.position[0], moved.position[1], moved.position[2]});
                }
            }
            Vec3 n{0, 0, 1};
            // Vertices without normals get +z as a filler; has_normals tells the two cases apart.
            if (!normals.empty()) n = Normalize({normals[3 * i], normals[3 * i + 1], normals[3 * i + 2]});
            v.normal[0] = n.x;
            v.normal[1] = n.y;
            v.normal[2] = n.z;
            v.uv[0] = uvs.empty() ? 0.0f : uvs[2 * i];
            v.uv[1] = uvs.empty() ? 0.0f : uvs[2 * i + 1];
            // White and opaque when the file has no vertex colours, so that multiplying by them
            // changes nothing.
            for (int c = 0; c < 4; ++c) v.color[c] = colors.empty() ? 1.0f : colors[4 * i + static_cast<size_t>(c)];
        }
        const Bounds& placed = out.target_count == 0 ? out.rest_bounds : resting;
        // Already posed, so no further matrix applies. An invalid box, from a primitive with no
        // vertices, is left out.
        if (placed.valid) out_->bounds.Add(placed, Mat4::Identity());
        out_->primitives.push_back(std::move(out));
        return true;
    }

    bool ConvertMaterials(std::string* error) {
        // Remembers the texture made from each image, so that materials sharing an image share one
        // texture and its pixels are converted once.
        std::vector<int> texture_of_image(gltf_.images.size(), -1);
        for (const tinygltf::Material& material : gltf_.materials) {
            MeshMaterial m;
            const auto& pbr = material.pbrMetallicRoughness;
            // Stops at the shorter of the two lengths; components the file does not give keep
            // MeshMaterial's own values.
            for (size_t c = 0; c < 4 && c < pbr.baseColorFactor.size(); ++c) {
                m.base_color[c] = static_cast<float>(pbr.baseColorFactor[c]);
            }
            m.blend = material.alphaMode == "BLEND";
            // Read for MASK alone, as glTF gives the cutoff no meaning in the other modes.
            if (material.alphaMode == "MASK") m.alpha_cutoff = static_cast<float>(material.alphaCutoff);
            m.double_sided = material.doubleSided;
            m.unlit = material.extensions.count("KHR_materials_unlit") != 0;
            const int texture = pbr.baseColorTexture.index;
            // Vertices carry TEXCOORD_0 only, so a texture laid out on another set is passed over
            // and the material keeps its base colour.
            if (texture >= 0 && pbr.baseColorTexture.texCoord == 0 &&
                texture < static_cast<int>(gltf_.textures.size())) {
                const int image = gltf_.textures[static_cast<size_t>(texture)].source;
                if (image >= 0 && image < static_cast<int>(gltf_.images.size())) {
                    int& slot = texture_of_image[static_cast<size_t>(image)];
                    if (slot < 0 && !ConvertImage(gltf_.images[static_cast<size_t>(image)], &slot, error)) {
                        return false;
                    }
                    // May be -1 when the image has no pixels; the load goes on without that
                    // texture.
                    m.texture = slot;
                }
            }
            // One entry per file material, in order, so that a primitive's material number is also
            // the index here.
            out_->materials.push_back(m);
        }
        return true;
    }

    // Converts an image of 1 to 4 components at 8 or 16 bits to 8-bit RGBA and gives back its
    // index in Model::textures. An image without pixels is no error; one of unsupported size or
    // type is.
    bool ConvertImage(const tinygltf::Image& image, int* slot, std::string* error) {
        if (image.width <= 0 || image.height <= 0 || image.image.empty()) {
            *slot = -1;  // left undecoded by the loader: draw without it
            return true;
        }
        if (image.width > 8192 || image.height > 8192 || (image.bits != 8 && image.bits != 16) || image.component < 1 ||
            image.component > 4) {
            return Fail("image '" + image.name + "': unsupported size or pixel type", error);
        }
        const size_t pixels = static_cast<size_t>(image.width) * static_cast<size_t>(image.height);
        const size_t bytes_per_component = static_cast<size_t>(image.bits / 8);
        // The loop below indexes the pixel bytes without further checks, so their number has to
        // match the stated size.
        if (image.image.size() < pixels * static_cast<size_t>(image.component) * bytes_per_component) {
            return Fail("image '" + image.name + "': pixel data too short", error);
        }
        MeshTexture texture;
        texture.width = image.width;
        texture.height = image.height;
        texture.rgba.resize(pixels * 4);
        for (size_t i = 0; i < pixels; ++i) {
            // Starts opaque, so a three-component image gets alpha 255.
            uint8_t px[4] = {0, 0, 0, 255};
            for (int c = 0; c < image.component; ++c) {
                // 16-bit samples keep their high byte (little-endian storage).
                const size_t at =
                    (i * static_cast<size_t>(image.component) + static_cast<size_t>(c)) * bytes_per_component +
                    (bytes_per_component - 1);
                // For 16-bit RGBA, green of pixel 0 is read at (0 * 4 + 1) * 2 + 1 = 3, the second
                // byte of its pair. For 8 bits the offset is just the component's number.
                px[c] = image.image[at];
            }
            if (image.component == 1 || image.component == 2) {  // grey, grey+alpha
                // Alpha must be taken from px[1] before the next line overwrites it with grey.
                px[3] = image.component == 2 ? px[1] : 255;
                px[1] = px[2] = px[0];
            }
            std::memcpy(&texture.rgba[4 * i], px, 4);
        }
        *slot = static_cast<int>(out_->textures.size());
        out_->textures.push_back(std::move(texture));
        return true;
    }

    // Refers to the caller's parsed file and does not copy it.
    const tinygltf::Model& gltf_;
    const ModelFront front_;
    Model* out_;
    std::vector<int32_t> slot_of_node_;    // glTF node index -> first slot in Model::nodes
    std::vector<MeshInstance> instances_;  // nodes with a mesh, in walk order
    // Summed over all primitives converted so far and compared with kMaxVertices.
    size_t total_vertices_ = 0;
};

// Images left out: the loader calls this for each one instead of decoding it.
bool SkipImage(tinygltf::Image*, const int, std::string*, std::string*, int, int, const unsigned char*, int, void*) {
    // Returning true tells tinygltf that the image was dealt with. Its pixels stay empty, which
    // ConvertImage takes as an image to draw without.
    return true;
}

}  // namespace

int32_t LoadGltfModel(const std::string& path, Model* model, std::string* error) {
    return LoadGltfModel(path, GltfReadOptions{}, model, error);
}

// Returns kOk with *model replaced, or an error code with *error set and *model unchanged. The
// messages put the path in front.
int32_t LoadGltfModel(const std::string& path, const GltfReadOptions& options, Model* model, std::string* error) {
    // Asked first, so that an absent file gets its own code and not that of a malformed one.
    if (!FileReadable(path)) {
        *error = path + ": mesh file missing or unreadable";
        return kErrMeshMissing;
    }
    // A VRM avatar is a binary glTF file.
    const bool binary = EndsWith(path, ".glb") || EndsWith(path, ".vrm");
    // The name's ending alone chooses between the binary and the text reader.
    if (!binary && !EndsWith(path, ".gltf")) {
        *error = path + ": not a .gltf, .glb or .vrm file";
        return kErrGltf;
    }
    tinygltf::TinyGLTF loader;
    UriGuard guard = GuardFor(path);
    // tinygltf calls these while loading and passes the pointer to `guard` back, so `guard` must
    // live until the load below has returned.
    loader.SetFsCallbacks({&GuardedFileExists, &KeepPath, &tinygltf::ReadWholeFile, &tinygltf::WriteWholeFile, &guard});
    // For callers that need no pixels: the materials are still converted, but without textures.
    if (!options.decode_images) loader.SetImageLoader(&SkipImage, nullptr);
    tinygltf::Model gltf;
    std::string err, warn;
    bool parsed = false;
    try {
        parsed = binary ? loader.LoadBinaryFromFile(&gltf, &err, &warn, path)
                        : loader.LoadASCIIFromFile(&gltf, &err, &warn, path);
    } catch (...) {
        // The parser checks some indices by throwing (std::out_of_range from
        // vector::at, JSON type errors). Whatever it throws, the file is what
        // it could not read: a malformed file, said without the parser's
        // internals.
        *error = path + ": the glTF parser rejected the file";
        return kErrGltf;
    }
    // Looked at before `parsed`: the parser was merely told that the file does not exist, so its
    // own result would hide the reason. A refused uri thus has a code of its own, whether or not
    // the parse succeeded.
    if (!guard.refusal.empty()) {
        *error = path + ": " + guard.refusal;
        return kErrConfigKey;
    }
    if (!parsed) {
        *error = path + ": " + ParserMessage(err);
        return kErrGltf;
    }
    // Built apart from *model, so that a conversion that fails halfway leaves the caller's model
    // untouched.
    Model converted;
    Converter converter(gltf, options.front, &converted);
    std::string what;
    if (!converter.Run(&what)) {
        *error = path + ": " + what;
        return kErrGltf;
    }
    *model = std::move(converted);
    return kOk;
}

}  // namespace qx3d
