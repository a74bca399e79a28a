/*
 * Turns the spring settings of a VRM file into chains of sections and colliders on the model. The
 * constructor works out how the file's axes stand in model space, Read1 or Read0 walks the
 * extension's JSON, and Finish puts the chains in order. Both readers translate node indices
 * through Slot, check values with the small helpers, which log what they refuse, and hand finished
 * chains to Add, which has the last word. Colliders go into the model as they are met, so chains
 * refer to them by their position there and not by the file's numbering.
 */
#include "scene/spring_bone_reader.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "scene/pose.h"

namespace qx3d {
namespace {

using tinygltf::Value;

// The 7 cm a VRM 0.x chain's end reaches beyond its last node.
constexpr float kVirtualTailLength = 0.07f;
// At most this many sections in all: far more than any avatar's hair and
// clothes, few enough that a file listing the same bones over and over
// costs little to read and to step.
constexpr size_t kMaxSections = 2048;

// Null stands for both a missing key and a parent that is not an object, so callers test once. The
// pointer refers into the parsed document and lives only as long as it.
const Value* Member(const Value& object, const char* key) {
    if (!object.IsObject() || !object.Has(key)) return nullptr;
    return &object.Get(key);
}

// Null and values of another type count as empty. The loops below rely on this: with a length of 0
// they never reach Get through a null pointer.
size_t Length(const Value* array) { return array != nullptr && array->IsArray() ? array->ArrayLen() : 0; }

// Serves one model for one read. The subtree ends and the rest pose are taken at construction, so
// the model's nodes must be complete by then and must not change afterwards.
class SpringBoneReader {
public:
    SpringBoneReader(const std::vector<int32_t>& slot_of_node, Model* out)
        : slot_of_node_(slot_of_node), out_(out), subtree_ends_(SubtreeEnds(*out)) {
        RestPose(*out, &rest_);
        // The renderer's own roots (a front turn, VRM 0.x's half turn) stand
        // above the file's nodes: the file's directions are turned by them.
        int32_t first = -1;
        // The nodes are in walk order, so the lowest slot belongs to the file's topmost node, and
        // a parent above it can only be a node the file did not give. Slots of -1 are nodes
        // outside the scene and are passed over.
        for (int32_t slot : slot_of_node) {
            if (slot >= 0 && (first < 0 || slot < first)) first = slot;
        }
        const int32_t top = first >= 0 ? out->nodes[static_cast<size_t>(first)].parent : -1;
        if (top >= 0) file_to_model_ = rest_.world[static_cast<size_t>(top)];
    }

    // Reads the colliders first, since springs reach them through collider groups, then makes at
    // most one chain from each spring. A bad joint or centre drops its whole spring; a bad
    // collider or group index drops only itself.
    void Read1(const Value& spring) {
        const Value* colliders = Member(spring, "colliders");
        // Maps the file's collider index to the index in the model, -1 for one left out. If the
        // file's collider 0 is refused and 1 is accepted into an empty list, the map holds -1, 0.
        std::vector<int32_t> collider_slot(Length(colliders), -1);
        for (size_t i = 0; i < collider_slot.size(); ++i) {
            collider_slot[i] =
                Collider1(colliders->Get(static_cast<int>(i)), "VRMC_springBone.colliders[" + std::to_string(i) + "]");
        }
        const Value* groups = Member(spring, "colliderGroups");
        const Value* springs = Member(spring, "springs");
        for (size_t s = 0; s < Length(springs); ++s) {
            const Value& item = springs->Get(static_cast<int>(s));
            const std::string where = "VRMC_springBone.springs[" + std::to_string(s) + "]";
            SpringChain chain;
            if (!Center(Member(item, "center"), where, &chain)) continue;
            const Value* joints = Member(item, "joints");
            bool good = Length(joints) >= 2;
            if (!good) Ignore(where + ": fewer than two joints");
            int32_t previous = -1;
            SpringSection section;
            // Each joint closes the section begun by the one before it and opens its own, so
            // joints A, B, C give the sections A to B and B to C. The last joint serves only as a
            // tail: its own values are dropped, though a bad one among them still rejects the
            // spring.
            for (size_t j = 0; good && j < Length(joints); ++j) {
                const Value& joint = joints->Get(static_cast<int>(j));
                const std::string at = where + ".joints[" + std::to_string(j) + "]";
                const int32_t slot = Slot(Member(joint, "node"), at);
                if (slot < 0) {
                    // Slot has logged the reason already.
                    good = false;
                } else if (previous >= 0 && !Descends(slot, previous)) {
                    // The joint may be a deeper descendant, not just a direct child. The order
                    // matters because the simulation poses a head before the sections below it.
                    Ignore(at + ": does not descend from the joint before it");
                    good = false;
                } else if (!out_->nodes[static_cast<size_t>(slot)].has_trs) {
                    // The simulation turns a head by replacing its rotation, which needs the
                    // node's transform in separate parts.
                    Ignore(at + ": a node given by a matrix cannot turn");
                    good = false;
                }
                if (!good) break;
                if (previous >= 0) {
                    section.tail = slot;
                    chain.sections.push_back(section);
                }
                // The joint's own values belong to the section it heads.
                section = SpringSection{};
                section.head = slot;
                good =
                    Number(Member(joint, "hitRadius"), 0.0f, 0.0f, at + ".hitRadius", &section.hit_radius) &&
                    Number(Member(joint, "stiffness"), 1.0f, 0.0f, at + ".stiffness", &section.stiffness) &&
                    Number(Member(joint, "gravityPower"), 0.0f, 0.0f, at + ".gravityPower", &section.gravity_power) &&
                    Number(Member(joint, "dragForce"), 0.5f, 0.0f, at + ".dragForce", &section.drag) &&
                    GravityDirection(Member(joint, "gravityDir"), at + ".gravityDir", section.gravity_dir);
                // The simulation keeps 1 - drag of the last motion. A drag of 1.5 would keep -0.5
                // of it and throw the tail backwards, so it is held to 1, which keeps none.
                section.drag = std::min(section.drag, 1.0f);
                previous = slot;
            }
            if (!good) continue;
            const Value* used = Member(item, "colliderGroups");
            for (size_t g = 0; g < Length(used); ++g) {
                const Value& index = used->Get(static_cast<int>(g));
                const int group = index.IsNumber() ? index.GetNumberAsInt() : -1;
                // When the groups array is absent its length is 0, so every index is refused here,
                // before groups is dereferenced.
                if (group < 0 || static_cast<size_t>(group) >= Length(groups)) {
                    Ignore(where + ".colliderGroups[" + std::to_string(g) + "]: no such collider group");
                    continue;
                }
                const Value* members = Member(groups->Get(group), "colliders");
                for (size_t c = 0; c < Length(members); ++c) {
                    const Value& member = members->Get(static_cast<int>(c));
                    const int collider = member.IsNumber() ? member.GetNumberAsInt() : -1;
                    // Members that point to a refused collider, or to none, are passed over
                    // without a line in the log. A collider listed by two used groups is added
                    // twice.
                    if (collider >= 0 && static_cast<size_t>(collider) < collider_slot.size() &&
                        collider_slot[static_cast<size_t>(collider)] >= 0) {
                        chain.colliders.push_back(collider_slot[static_cast<size_t>(collider)]);
                    }
                }
            }
            Add(std::move(chain));
        }
    }

    // Reads the collider groups first, then makes one chain for each root bone of each bone group.
    // The values belong to the bone group, so all the sections made from it share them; a bad
    // value drops the whole group.
    void Read0(const Value& secondary) {
        const Value* groups = Member(secondary, "colliderGroups");
        std::vector<std::vector<int32_t>> group_colliders(Length(groups));
        for (size_t g = 0; g < group_colliders.size(); ++g) {
            const Value& group = groups->Get(static_cast<int>(g));
            const std::string where = "VRM.secondaryAnimation.colliderGroups[" + std::to_string(g) + "]";
            const int32_t node = Slot(Member(group, "node"), where);
            // The group's list stays empty but keeps its place, so bone groups that name later
            // collider groups by index still find the right ones.
            if (node < 0) continue;
            const Value* colliders = Member(group, "colliders");
            for (size_t c = 0; c < Length(colliders); ++c) {
                const Value& item = colliders->Get(static_cast<int>(c));
                const std::string at = where + ".colliders[" + std::to_string(c) + "]";
                SpringCollider collider;
                collider.node = node;
                // Written in the exporting tool's axes: z reversed against glTF's.
                if (!Vector0(Member(item, "offset"), at + ".offset", collider.offset) ||
                    !Number(Member(item, "radius"), 0.0f, 0.0f, at + ".radius", &collider.radius)) {
                    continue;
                }
                collider.offset[2] = -collider.offset[2];
                // Taken before the push, so the size is the index the new collider is about to
                // get.
                group_colliders[g].push_back(static_cast<int32_t>(out_->springs.colliders.size()));
                out_->springs.colliders.push_back(collider);
            }
        }
        const Value* bone_groups = Member(secondary, "boneGroups");
        for (size_t b = 0; b < Length(bone_groups); ++b) {
            const Value& group = bone_groups->Get(static_cast<int>(b));
            const std::string where = "VRM.secondaryAnimation.boneGroups[" + std::to_string(b) + "]";
            SpringSection values;
            float gravity[3] = {0, -1, 0};
            // The key is spelled this way in the VRM 0.x format itself; correcting it would make
            // every file fall back to 1.
            if (!Number(Member(group, "stiffiness"), 1.0f, 0.0f, where + ".stiffiness", &values.stiffness) ||
                !Number(Member(group, "gravityPower"), 0.0f, 0.0f, where + ".gravityPower", &values.gravity_power) ||
                !Number(Member(group, "dragForce"), 0.5f, 0.0f, where + ".dragForce", &values.drag) ||
                !Number(Member(group, "hitRadius"), 0.0f, 0.0f, where + ".hitRadius", &values.hit_radius) ||
                !Vector0(Member(group, "gravityDir"), where + ".gravityDir", gravity)) {
                continue;
            }
            values.drag = std::min(values.drag, 1.0f);
            // The same change of axes as for collider offsets, and it must come before Direction
            // turns the vector into model space: (0, 0, 1) in the file becomes (0, 0, -1) first.
            gravity[2] = -gravity[2];
            if (!Direction(gravity, where + ".gravityDir", values.gravity_dir)) continue;
            // Holds the centre and colliders common to the group; each root bone starts from a
            // copy.
            SpringChain shared;
            const Value* center = Member(group, "center");
            // Here -1 is how a file says it has no centre. Passed on to Center, it would be taken
            // for a missing node and cost the whole group.
            if (center != nullptr && center->IsNumber() && center->GetNumberAsInt() == -1) center = nullptr;
            if (!Center(center, where, &shared)) continue;
            const Value* used = Member(group, "colliderGroups");
            for (size_t g = 0; g < Length(used); ++g) {
                const Value& index = used->Get(static_cast<int>(g));
                const int at = index.IsNumber() ? index.GetNumberAsInt() : -1;
                if (at < 0 || static_cast<size_t>(at) >= group_colliders.size()) {
                    Ignore(where + ".colliderGroups[" + std::to_string(g) + "]: no such collider group");
                    continue;
                }
                const auto& members = group_colliders[static_cast<size_t>(at)];
                shared.colliders.insert(shared.colliders.end(), members.begin(), members.end());
            }
            // Every node under each root bone sways toward its first child;
            // a node without children toward a point beyond it.
            const Value* bones = Member(group, "bones");
            for (size_t r = 0; r < Length(bones); ++r) {
                const int32_t root =
                    Slot(&bones->Get(static_cast<int>(r)), where + ".bones[" + std::to_string(r) + "]");
                if (root < 0) continue;
                // A root's subtree is the run of nodes from root up to end, and walk order puts
                // parents before children, so the sections come out root to leaf without sorting.
                SpringChain chain = shared;
                const int32_t end = subtree_ends_[static_cast<size_t>(root)];
                for (int32_t node = root; node < end; ++node) {
                    // Only this node is passed over; the nodes below it are still visited and can
                    // sway.
                    if (!out_->nodes[static_cast<size_t>(node)].has_trs) continue;
                    SpringSection section = values;
                    section.head = node;
                    section.tail = FirstChild(node);
                    // A leaf standing exactly on its parent gives no direction to extend, so it
                    // gets no section.
                    if (section.tail < 0 && !VirtualTail(node, section.tail_offset)) continue;
                    chain.sections.push_back(section);
                }
                // Add and Finish both look at a chain's first section, so an empty chain must not
                // get that far.
                if (!chain.sections.empty()) Add(std::move(chain));
            }
        }
    }

    // To be called once, after reading. The sort is stable, so chains with the same first head
    // keep the order of the file.
    void Finish() {
        // Chains of ancestors before those of their descendants: the model's
        // nodes are in walk order, so by their first heads.
        std::stable_sort(out_->springs.chains.begin(), out_->springs.chains.end(),
                         [](const SpringChain& a, const SpringChain& b) {
                             return a.sections.front().head < b.sections.front().head;
                         });
    }

private:
    void Ignore(const std::string& line) { out_->springs.ignored.push_back(line + " (left out)"); }

    // A missing or non-numeric index becomes -1 and is logged as node -1. Callers can use any
    // result of 0 or more as an index into the model's nodes without a further check.
    int32_t Slot(const Value* node, const std::string& where) {
        const int index = node != nullptr && node->IsNumber() ? node->GetNumberAsInt() : -1;
        if (index < 0 || static_cast<size_t>(index) >= slot_of_node_.size() ||
            slot_of_node_[static_cast<size_t>(index)] < 0) {
            Ignore(where + ": node " + std::to_string(index) + " is not in the scene");
            return -1;
        }
        return slot_of_node_[static_cast<size_t>(index)];
    }

    // A number of at least `least`, `fallback` when absent.
    bool Number(const Value* value, float fallback, float least, const std::string& where, float* out) {
        if (value == nullptr) {
            *out = fallback;
            return true;
        }
        // Anything but a number becomes NaN, which the finite check below refuses, so wrong types
        // and bad numbers share one path.
        const double number = value->IsNumber() ? value->GetNumberAsDouble() : std::nan("");
        // The upper limit of 1e6 keeps later products of these values well within the range of a
        // float.
        if (!std::isfinite(number) || number < least || number > 1e6) {
            Ignore(where + ": expected a number of at least " + std::to_string(least));
            return false;
        }
        *out = static_cast<float>(number);
        return true;
    }

    // Also refuses components beyond 1e6 in size, and so the NaN that the vector readers put in
    // for an element that is not a number.
    bool Finite(const float v[3], const std::string& where) {
        for (int i = 0; i < 3; ++i) {
            if (!std::isfinite(v[i]) || std::fabs(v[i]) > 1e6f) {
                Ignore(where + ": expected three finite numbers");
                return false;
            }
        }
        return true;
    }

    // An [x, y, z] array (VRM 1.0).
    bool Vector1(const Value* value, const std::string& where, float out[3]) {
        // An absent vector is no error: out keeps the default the caller put there.
        if (value == nullptr) return true;
        if (Length(value) != 3) {
            Ignore(where + ": expected three numbers");
            return false;
        }
        for (int i = 0; i < 3; ++i) {
            const Value& item = value->Get(i);
            out[i] = item.IsNumber() ? static_cast<float>(item.GetNumberAsDouble()) : std::nanf("");
        }
        return Finite(out, where);
    }

    // An {x, y, z} object (VRM 0.x).
    bool Vector0(const Value* value, const std::string& where, float out[3]) {
        if (value == nullptr) return true;
        const char* const keys[3] = {"x", "y", "z"};
        for (int i = 0; i < 3; ++i) {
            // A missing component counts as 0, so {"y": -1} reads as (0, -1, 0) and an empty
            // object as the zero vector. For a gravity direction the latter is then refused by
            // Direction.
            const Value* item = Member(*value, keys[i]);
            out[i] = item == nullptr    ? 0.0f
                     : item->IsNumber() ? static_cast<float>(item->GetNumberAsDouble())
                                        : std::nanf("");
        }
        return Finite(out, where);
    }

    // A gravity direction of the file, made unit length and turned into
    // model space.
    bool Direction(const float file[3], const std::string& where, float out[3]) {
        const float length = std::sqrt(file[0] * file[0] + file[1] * file[1] + file[2] * file[2]);
        // Written as a negated comparison so that a NaN length is refused too. Dividing by a
        // length near zero would give a meaningless direction.
        if (!(length > 1e-6f)) {
            Ignore(where + ": a direction of no length");
            return false;
        }
        for (int row = 0; row < 3; ++row) {
            // Only the upper 3x3 part is used: a direction turns with the root but must not be
            // shifted by its translation.
            out[row] = (file_to_model_.at(row, 0) * file[0] + file_to_model_.at(row, 1) * file[1] +
                        file_to_model_.at(row, 2) * file[2]) /
                       length;
        }
        return true;
    }
    bool GravityDirection(const Value* value, const std::string& where, float out[3]) {
        // The default points down in the file's axes and goes through Direction like a given one,
        // so it is turned by the roots as well.
        float file[3] = {0, -1, 0};
        return Vector1(value, where, file) && Direction(file, where, out);
    }

    bool Center(const Value* center, const std::string& where, SpringChain* chain) {
        // No centre is valid and leaves -1, which means model space. False means a centre was
        // named but not found, and the caller then drops the spring.
        if (center == nullptr) return true;
        chain->center = Slot(center, where + ".center");
        return chain->center >= 0;
    }

    // Returns the collider's index in the model, or -1 with the reason logged. Nothing is stored
    // until all its values have passed, so a refused collider leaves no gap.
    int32_t Collider1(const Value& item, const std::string& where) {
        SpringCollider collider;
        collider.node = Slot(Member(item, "node"), where);
        if (collider.node < 0) return -1;
        const Value* shape = Member(item, "shape");
        const Value* sphere = shape != nullptr ? Member(*shape, "sphere") : nullptr;
        const Value* capsule = shape != nullptr ? Member(*shape, "capsule") : nullptr;
        // If a shape has both, the sphere is taken and the capsule is not read.
        const Value* form = sphere != nullptr ? sphere : capsule;
        if (form == nullptr) {
            Ignore(where + ": neither a sphere nor a capsule");
            return -1;
        }
        collider.capsule = form == capsule;
        if (!Vector1(Member(*form, "offset"), where + ".offset", collider.offset) ||
            !Number(Member(*form, "radius"), 0.0f, 0.0f, where + ".radius", &collider.radius) ||
            (collider.capsule && !Vector1(Member(*form, "tail"), where + ".tail", collider.tail))) {
            return -1;
        }
        out_->springs.colliders.push_back(collider);
        return static_cast<int32_t>(out_->springs.colliders.size() - 1);
    }

    // Strict: a node does not descend from itself, so a spring that lists the same joint twice in
    // a row is refused.
    bool Descends(int32_t node, int32_t ancestor) const {
        for (int32_t at = out_->nodes[static_cast<size_t>(node)].parent; at >= 0;
             at = out_->nodes[static_cast<size_t>(at)].parent) {
            if (at == ancestor) return true;
        }
        return false;
    }

    // In walk order a node's first child comes directly after it. For node 5 it is node 6 if that
    // node's parent is 5; otherwise 5 is a leaf and the result is -1.
    int32_t FirstChild(int32_t node) const {
        const int32_t next = node + 1;
        return static_cast<size_t>(next) < out_->nodes.size() && out_->nodes[static_cast<size_t>(next)].parent == node
                   ? next
                   : -1;
    }

    // A chain's end: 7 cm on along the way the node stands from its parent.
    bool VirtualTail(int32_t node, float out[3]) const {
        const float* t = out_->nodes[static_cast<size_t>(node)].translation;
        const float length = std::sqrt(t[0] * t[0] + t[1] * t[1] + t[2] * t[2]);
        if (!(length > 1e-6f)) return false;
        // A translation of (0, -0.2, 0) has length 0.2 and gives (0, -0.07, 0).
        for (int i = 0; i < 3; ++i) out[i] = t[i] / length * kVirtualTailLength;
        return true;
    }

    // Takes a chain with at least one section, and stores it whole or not at all.
    void Add(SpringChain chain) {
        // With 2040 sections counted, a chain of 8 still fits at exactly 2048, while one of 10 is
        // refused. The refusal does not raise the count, so a shorter chain later may still get
        // in.
        if (sections_ + chain.sections.size() > kMaxSections) {
            Ignore("spring at node " + std::to_string(chain.sections.front().head) + ": more than " +
                   std::to_string(kMaxSections) + " swaying bones in all");
            return;
        }
        sections_ += chain.sections.size();
        // The first joint itself is allowed as centre and has to be tested apart, because Descends
        // does not count a node as its own descendant.
        if (chain.center >= 0 && chain.center != chain.sections.front().head &&
            !Descends(chain.sections.front().head, chain.center)) {
            Ignore("spring at node " + std::to_string(chain.sections.front().head) +
                   ": its center is neither its first joint nor an ancestor");
            return;
        }
        out_->springs.chains.push_back(std::move(chain));
    }

    // Held by reference, so the caller's vector must outlive the reader.
    const std::vector<int32_t>& slot_of_node_;
    Model* out_;
    std::vector<int32_t> subtree_ends_;
    size_t sections_ = 0;
    Pose rest_;
    // Stays the identity when no node stands above the file's own.
    Mat4 file_to_model_ = Mat4::Identity();
};

}  // namespace

void ReadSpringBones(const tinygltf::Model& gltf, const std::vector<int32_t>& slot_of_node, Model* out) {
    SpringBoneReader reader(slot_of_node, out);
    if (out->vrm == VrmVersion::k1) {
        const auto found = gltf.extensions.find("VRMC_springBone");
        if (found != gltf.extensions.end()) reader.Read1(found->second);
    } else if (out->vrm == VrmVersion::k0x) {
        // at throws when the key is absent, so the model may be marked as 0.x only if the document
        // has this extension.
        const Value& vrm = gltf.extensions.at("VRM");
        if (const Value* secondary = Member(vrm, "secondaryAnimation")) reader.Read0(*secondary);
    }
    reader.Finish();
}

}  // namespace qx3d
