/*
 * Copies a VRM avatar's bone map and expressions out of the parsed glTF extension into the model.
 * Both format generations end up in the same two lists, with the same expression names and weights
 * on the same scale, so later code need not know which one the file used. ReadVrm picks the
 * reading by out->vrm, and the reader turns file node indices into model slots and checks each
 * morph target against its node. The first bad index ends the reading with a message naming its
 * place in the file. The model's nodes and materials must be filled beforehand.
 */
#include "scene/vrm_extension.h"

#include "scene/spring_bone_reader.h"

namespace qx3d {
namespace {

using tinygltf::Value;

// Null both when the value is not an object and when the key is absent, so malformed parts read
// like missing ones. The pointer refers into the parsed file and lasts only as long as it does.
const Value* Member(const Value& object, const char* key) {
    if (!object.IsObject() || !object.Has(key)) return nullptr;
    return &object.Get(key);
}

// Callers here pass -1 as the fallback, which the range checks then reject: a missing index is
// reported like a wrong one.
int Integer(const Value* value, int fallback) {
    return value != nullptr && value->IsNumber() ? value->GetNumberAsInt() : fallback;
}

// A VRM 0.x preset's name in VRM 1.0's terms.
std::string ExpressionName(const std::string& preset) {
    static const char* const kRenamed[][2] = {{"a", "aa"},
                                              {"i", "ih"},
                                              {"u", "ou"},
                                              {"e", "ee"},
                                              {"o", "oh"},
                                              {"joy", "happy"},
                                              {"sorrow", "sad"},
                                              {"fun", "relaxed"},
                                              {"blink_l", "blinkLeft"},
                                              {"blink_r", "blinkRight"}};
    // The comparison is exact and case-sensitive. Names not in the table, such as "angry" or a
    // custom one, pass through unchanged.
    for (const auto& pair : kRenamed) {
        if (preset == pair[0]) return pair[1];
    }
    return preset;
}

// Keeps references to the parsed file and the slot table, so it must not outlive either.
class VrmReader {
public:
    VrmReader(const tinygltf::Model& gltf, const std::vector<int32_t>& slot_of_node, Model* out)
        : gltf_(gltf), slot_of_node_(slot_of_node), out_(out) {}

    // Returns false in every case, so that a caller can report and leave in one statement.
    bool Fail(const std::string& what, std::string* error) {
        *error = what;
        return false;
    }

    // A node index of the file as an index into the model's nodes; -1 and an
    // error when it names none in the scene.
    int32_t Slot(int node, const std::string& where, std::string* error) {
        // The range is tested before the table is read. With slots {0, -1, 1}, node 2 gives 1,
        // while node 1 (outside the scene) and node 3 (past the end) both fail.
        if (node < 0 || node >= static_cast<int>(slot_of_node_.size()) ||
            slot_of_node_[static_cast<size_t>(node)] < 0) {
            Fail(where + ": node " + std::to_string(node) + " is not in the scene", error);
            return -1;
        }
        return slot_of_node_[static_cast<size_t>(node)];
    }

    // The slot must already have passed Slot, since it indexes the nodes unchecked here. Only the
    // target is tested, against the node's own count.
    bool Bind(int32_t slot, int target, float weight, const std::string& where, Expression* expression,
              std::string* error) {
        const SceneNode& node = out_->nodes[static_cast<size_t>(slot)];
        if (target < 0 || target >= node.weights_count) {
            return Fail(where + ": morph target " + std::to_string(target) + " out of range", error);
        }
        expression->binds.push_back({slot, target, weight});
        return true;
    }

    // Bones and expressions are keyed by name here. Entries appended before a failure stay in the
    // model.
    bool Read1(const Value& vrm, std::string* error) {
        if (const Value* bones = Member(vrm, "humanoid") ? Member(*Member(vrm, "humanoid"), "humanBones") : nullptr) {
            for (const std::string& name : bones->Keys()) {
                const std::string where = "VRMC_vrm.humanoid.humanBones." + name;
                const int32_t slot = Slot(Integer(Member(bones->Get(name), "node"), -1), where, error);
                if (slot < 0) return false;
                out_->humanoid.emplace_back(name, slot);
            }
        }
        const Value* expressions = Member(vrm, "expressions");
        // Presets come before custom expressions in the list. A name present in both gives two
        // entries, as nothing merges them.
        for (const char* group : {"preset", "custom"}) {
            const Value* named = expressions != nullptr ? Member(*expressions, group) : nullptr;
            if (named == nullptr) continue;
            for (const std::string& name : named->Keys()) {
                Expression expression{name, {}};
                const Value* binds = Member(named->Get(name), "morphTargetBinds");
                // An expression without morph binds skips this loop and is still added, with an
                // empty bind list.
                for (size_t b = 0; binds != nullptr && b < binds->ArrayLen(); ++b) {
                    const Value& bind = binds->Get(static_cast<int>(b));
                    const std::string where = std::string("VRMC_vrm.expressions.") + group + "." + name +
                                              ".morphTargetBinds[" + std::to_string(b) + "]";
                    const int32_t slot = Slot(Integer(Member(bind, "node"), -1), where, error);
                    const Value* weight = Member(bind, "weight");
                    // The slot test must come first: Bind would otherwise index the nodes with -1.
                    if (slot < 0 ||
                        !Bind(slot, Integer(Member(bind, "index"), -1),
                              weight != nullptr && weight->IsNumber() ? static_cast<float>(weight->GetNumberAsDouble())
                                                                      : 1.0f,
                              where, &expression, error)) {
                        return false;
                    }
                }
                out_->expressions.push_back(std::move(expression));
            }
        }
        return true;
    }

    bool Read0(const Value& vrm, std::string* error) {
        const Value* humanoid = Member(vrm, "humanoid");
        const Value* bones = humanoid != nullptr ? Member(*humanoid, "humanBones") : nullptr;
        for (size_t i = 0; bones != nullptr && i < bones->ArrayLen(); ++i) {
            const Value& bone = bones->Get(static_cast<int>(i));
            const Value* name = Member(bone, "bone");
            // A bone without a name is skipped before its node is looked at, so a bad node there
            // is no error.
            if (name == nullptr || !name->IsString()) continue;
            const std::string where = "VRM.humanoid.humanBones[" + std::to_string(i) + "]";
            const int32_t slot = Slot(Integer(Member(bone, "node"), -1), where, error);
            if (slot < 0) return false;
            out_->humanoid.emplace_back(name->Get<std::string>(), slot);
        }
        // Materials whose VRM 0.x shader is one of the unlit ones.
        const Value* properties = Member(vrm, "materialProperties");
        // Properties and materials are paired by position, and the shorter list ends the loop.
        for (size_t i = 0; properties != nullptr && i < properties->ArrayLen() && i < out_->materials.size(); ++i) {
            const Value* shader = Member(properties->Get(static_cast<int>(i)), "shader");
            // A search from position 0 that must match there is a prefix test, so
            // "VRM/UnlitTexture" counts as well.
            if (shader != nullptr && shader->IsString() && shader->Get<std::string>().rfind("VRM/Unlit", 0) == 0) {
                out_->materials[i].unlit = true;
            }
        }
        const Value* master = Member(vrm, "blendShapeMaster");
        const Value* groups = master != nullptr ? Member(*master, "blendShapeGroups") : nullptr;
        for (size_t g = 0; groups != nullptr && g < groups->ArrayLen(); ++g) {
            const Value& group = groups->Get(static_cast<int>(g));
            const Value* preset = Member(group, "presetName");
            const Value* name = Member(group, "name");
            std::string called = preset != nullptr && preset->IsString() ? preset->Get<std::string>() : "";
            // The fallback name goes through the renaming too: an "unknown" group named "fun"
            // becomes "relaxed".
            if (called.empty() || called == "unknown")
                called = name != nullptr && name->IsString() ? name->Get<std::string>() : "";
            Expression expression{ExpressionName(called), {}};
            const Value* binds = Member(group, "binds");
            for (size_t b = 0; binds != nullptr && b < binds->ArrayLen(); ++b) {
                const Value& bind = binds->Get(static_cast<int>(b));
                const std::string where =
                    "VRM.blendShapeMaster.blendShapeGroups[" + std::to_string(g) + "].binds[" + std::to_string(b) + "]";
                const int mesh = Integer(Member(bind, "mesh"), -1);
                // Besides bounding the index, this keeps -1 from matching below, where a node
                // without a mesh also holds -1.
                if (mesh < 0 || mesh >= static_cast<int>(gltf_.meshes.size())) {
                    return Fail(where + ": mesh " + std::to_string(mesh) + " out of range", error);
                }
                // A weight of 50 becomes 0.5. A bind without a number gets the full 1.0, which is
                // not divided.
                const Value* weight = Member(bind, "weight");
                // VRM 0.x weighs binds 0..100; a bind names a mesh: every node drawing it.
                const float strength = weight != nullptr && weight->IsNumber()
                                           ? static_cast<float>(weight->GetNumberAsDouble()) / 100.0f
                                           : 1.0f;
                // A mesh drawn by two scene nodes yields two binds. Nodes outside the scene are
                // passed over rather than reported, and the slot table needs an entry for every
                // node of the file.
                for (size_t n = 0; n < gltf_.nodes.size(); ++n) {
                    if (gltf_.nodes[n].mesh != mesh || slot_of_node_[n] < 0) continue;
                    if (!Bind(slot_of_node_[n], Integer(Member(bind, "index"), -1), strength, where, &expression,
                              error)) {
                        return false;
                    }
                }
            }
            out_->expressions.push_back(std::move(expression));
        }
        return true;
    }

private:
    const tinygltf::Model& gltf_;
    const std::vector<int32_t>& slot_of_node_;
    Model* out_;
};

}  // namespace

VrmVersion DetectVrm(const tinygltf::Model& gltf) {
    // Tested first, so a file carrying both extensions is read as VRM 1.0.
    if (gltf.extensions.count("VRMC_vrm") != 0) return VrmVersion::k1;
    if (gltf.extensions.count("VRM") != 0) return VrmVersion::k0x;
    return VrmVersion::kNone;
}

bool ReadVrm(const tinygltf::Model& gltf, const std::vector<int32_t>& slot_of_node, Model* out, std::string* error) {
    VrmReader reader(gltf, slot_of_node, out);
    bool read = true;
    // out->vrm must agree with the file's extensions, as DetectVrm reports them, because at()
    // throws when the key is absent.
    switch (out->vrm) {
        case VrmVersion::k1:
            read = reader.Read1(gltf.extensions.at("VRMC_vrm"), error);
            break;
        case VrmVersion::k0x:
            read = reader.Read0(gltf.extensions.at("VRM"), error);
            break;
        case VrmVersion::kNone:
            return true;
    }
    // Springs are read only after the bones and expressions succeed, and their reading does not
    // affect the result.
    if (read) ReadSpringBones(gltf, slot_of_node, out);
    return read;
}

}  // namespace qx3d
