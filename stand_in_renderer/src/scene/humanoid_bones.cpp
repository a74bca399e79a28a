/*
 * Two questions about a rigged avatar are answered here: which node plays a named bone, and what
 * frame fits that bone's geometry. The lookup reads the bone's name and each joint's name into a
 * side and part words and compares those, falling back on geometry for the head. That fallback and
 * the fit both use boxes of the vertices each node owns at rest. No result is kept between calls,
 * so each fit poses the model and passes over its vertices again.
 */
#include "scene/humanoid_bones.h"

#include <algorithm>
#include <cctype>
#include <vector>

#include "core/bounds.h"
#include "scene/pose.h"
#include "scene/skinning.h"

namespace qx3d {
namespace {

enum class Side { kNone, kLeft, kRight, kBoth };

// A name read by the naming rule: its side and its part's words.
struct NameWords {
    Side side = Side::kNone;
    std::vector<std::string> part;
};

// "Bip01 L Hand" becomes the words bip01, l, hand, which read as side kLeft and part {bip01,
// hand}.
NameWords ReadName(const std::string& name) {
    const size_t colon = name.rfind(':');
    std::vector<std::string> words(1);
    char previous = '\0';
    for (size_t i = colon == std::string::npos ? 0 : colon + 1; i < name.size(); ++i) {
        // Bytes outside ASCII may be negative as plain char, which the cctype functions do not
        // accept.
        const unsigned char c = static_cast<unsigned char>(name[i]);
        if (!std::isalnum(c)) {
            if (!words.back().empty()) words.emplace_back();
            previous = '\0';
            continue;
        }
        const unsigned char p = static_cast<unsigned char>(previous);
        // The case is tested on the original characters, since the stored words are already
        // lowered. "UpperArm" splits in two, while "HEAD" stays one word because its capitals
        // follow capitals.
        if (std::isupper(c) && (std::islower(p) || std::isdigit(p)) && !words.back().empty()) words.emplace_back();
        words.back() += static_cast<char>(std::tolower(c));
        previous = static_cast<char>(c);
    }
    NameWords read;
    for (const std::string& word : words) {
        const Side side = word == "l" || word == "left"    ? Side::kLeft
                          : word == "r" || word == "right" ? Side::kRight
                                                           : Side::kNone;
        if (side == Side::kNone) {
            if (!word.empty()) read.part.push_back(word);
        } else {
            // Naming the same side twice keeps it; naming both gives kBoth, which sticks and which
            // Likeness turns down.
            read.side = read.side == Side::kNone || read.side == side ? side : Side::kBoth;
        }
    }
    return read;
}

// The part's words from `first` on, run together.
std::string Joined(const std::vector<std::string>& words, size_t first) {
    std::string text;
    for (size_t i = first; i < words.size(); ++i) text += words[i];
    return text;
}

// 0: the joint says the bone; 1: it ends with it; 2: neither.
int Likeness(const NameWords& joint, const NameWords& bone) {
    // A bone such as "left" has no part words, and without the last test it would match a joint
    // called just "L".
    if (joint.side != bone.side || bone.side == Side::kBoth || bone.part.empty()) return 2;
    const std::string wanted = Joined(bone.part, 0);
    if (Joined(joint.part, 0) == wanted) return 0;
    // Endings start only at word boundaries, so "Forehead" does not end with "head", while the
    // last two words of "Bip01 Upper Arm" join to "upperarm".
    for (size_t first = 1; first < joint.part.size(); ++first) {
        if (Joined(joint.part, first) == wanted) return 1;
    }
    return 2;
}

// The nodes that are joints of the model's skins, in the scene's order.
std::vector<int32_t> Joints(const Model& model) {
    // Flags list a joint shared by several skins once, and reading them by index gives walk order
    // whatever order the skins use.
    std::vector<bool> is_joint(model.nodes.size(), false);
    for (const Skin& skin : model.skins) {
        for (int32_t joint : skin.joints) is_joint[static_cast<size_t>(joint)] = true;
    }
    std::vector<int32_t> joints;
    for (size_t i = 0; i < is_joint.size(); ++i) {
        if (is_joint[i]) joints.push_back(static_cast<int32_t>(i));
    }
    return joints;
}

// Per node, the box of its own vertices in the rest pose (model space): the
// skinned vertices whose largest weight is on it, and the primitives of the
// node itself.
std::vector<Bounds> OwnVertexBoxes(const Model& model) {
    std::vector<Bounds> boxes(model.nodes.size());
    Pose rest;
    RestPose(model, &rest);
    std::vector<Mat4> joints;
    for (const MeshPrimitive& primitive : model.primitives) {
        if (primitive.skin < 0) {
            boxes[static_cast<size_t>(primitive.node)].Add(primitive.rest_bounds, Mat4::Identity());
            continue;
        }
        const Skin& skin = model.skins[static_cast<size_t>(primitive.skin)];
        joints.resize(skin.joints.size());
        JointMatrices(skin, rest, joints.data());
        for (const MeshVertex& v : primitive.vertices) {
            int owner = 0;
            Vec3 p{0, 0, 0};
            for (int k = 0; k < 4; ++k) {
                // On equal weights the earlier slot wins: 0.4, 0.4, 0.2, 0 gives the vertex to
                // slot 0.
                if (v.weights[k] > v.weights[owner]) owner = k;
                if (v.weights[k] == 0.0f) continue;
                const Vec3 q = TransformPoint(joints[static_cast<size_t>(v.joints[k])],
                                              {v.position[0], v.position[1], v.position[2]});
                p = {p.x + v.weights[k] * q.x, p.y + v.weights[k] * q.y, p.z + v.weights[k] * q.z};
            }
            // The vertex's joint number counts within the skin, so it goes through skin.joints to
            // reach the node.
            boxes[static_cast<size_t>(skin.joints[static_cast<size_t>(v.joints[owner])])].Add(p);
        }
    }
    return boxes;
}

// The joint whose own vertices reach highest in the rest pose, -1 for a
// model without skinned vertices.
int32_t HighestJoint(const Model& model) {
    const std::vector<Bounds> boxes = OwnVertexBoxes(model);
    int32_t highest = -1;
    for (int32_t joint : Joints(model)) {
        const Bounds& box = boxes[static_cast<size_t>(joint)];
        if (box.valid && (highest < 0 || box.max.y > boxes[static_cast<size_t>(highest)].max.y)) highest = joint;
    }
    return highest;
}

}  // namespace

int32_t FindHumanoidBone(const Model& model, const std::string& bone) {
    for (const auto& mapped : model.humanoid) {
        if (mapped.first == bone) return mapped.second;
    }
    const NameWords wanted = ReadName(bone);
    int32_t best = -1;
    int best_likeness = 2;
    for (int32_t joint : Joints(model)) {
        const int likeness = Likeness(ReadName(model.nodes[static_cast<size_t>(joint)].name), wanted);
        // The strict comparison keeps the first joint of each rank, yet a later exact name (0)
        // still replaces an earlier ending (1).
        if (likeness < best_likeness) {
            best = joint;
            best_likeness = likeness;
        }
    }
    if (best < 0 && wanted.side == Side::kNone && Joined(wanted.part, 0) == "head") best = HighestJoint(model);
    return best;
}

// `node` must be a real index, so a caller has to handle the -1 of FindHumanoidBone first.
BoneFrame FitToBone(const Model& model, int32_t node) {
    Pose rest;
    RestPose(model, &rest);
    const Mat4& world = rest.world[static_cast<size_t>(node)];
    Mat4 linear = world;
    linear.m[12] = linear.m[13] = linear.m[14] = 0.0f;
    const Bounds box = OwnVertexBoxes(model)[static_cast<size_t>(node)];
    BoneFrame frame;
    if (box.valid) {
        const Vec3 c = box.Center();
        // The node's world matrix is its origin's translation times `linear`. Multiplied by this
        // matrix, `linear` cancels and only a translation to the box's centre remains, which
        // leaves the avatar's axes and units. With the origin at y 1.4 and the centre at 1.5, the
        // offset is 0.1 in model units, whatever the node's scale.
        frame.to_node = Inverse(linear) * Translation(c.x - world.m[12], c.y - world.m[13], c.z - world.m[14]);
        frame.size = std::max(box.max.x - box.min.x, std::max(box.max.y - box.min.y, box.max.z - box.min.z));
        frame.sides = {box.max.x - box.min.x, box.max.y - box.min.y, box.max.z - box.min.z};
    } else {
        frame.to_node = Inverse(linear);
    }
    return frame;
}

}  // namespace qx3d
