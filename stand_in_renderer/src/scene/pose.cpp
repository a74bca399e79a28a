/*
 * Turns a model and a time into world matrices and morph weights, and computes boxes for its
 * parts. A pose is built in order: BeginPose fills in the rest values, local transforms are
 * changed and their nodes marked animated, and ComposePose multiplies them down the tree. ClipPose
 * does all of this for a clip, while RestPose takes the rest matrices directly. MovingParts needs
 * only the model, so its result can serve many poses, each placed by PlaceParts.
 */
#include "scene/pose.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "scene/animation_sampler.h"

namespace qx3d {
namespace {

constexpr size_t kMaxParts = 64;

}  // namespace

void BeginPose(const Model& model, Pose* pose) {
    pose->weights = model.rest_weights;  // same size every frame: no allocation after the first
    pose->local.resize(model.nodes.size());
    for (size_t i = 0; i < model.nodes.size(); ++i) {
        const SceneNode& node = model.nodes[i];
        Pose::Local& local = pose->local[i];
        std::memcpy(local.t, node.translation, sizeof(local.t));
        std::memcpy(local.r, node.rotation, sizeof(local.r));
        std::memcpy(local.s, node.scale, sizeof(local.s));
        // A pose is reused between frames, so the marks of the last one must be cleared.
        local.animated = false;
    }
}

void ComposePose(const Model& model, Pose* pose) {
    pose->world.resize(model.nodes.size());
    ComposeNodes(model, 0, model.nodes.size(), pose);
}

// Works on the nodes [first, end) alone, so one subtree can be redone after its locals change.
// Parents outside the range must already have their world matrices, and pose->world must already
// have its full size.
void ComposeNodes(const Model& model, size_t first, size_t end, Pose* pose) {
    for (size_t i = first; i < end; ++i) {
        const SceneNode& node = model.nodes[i];
        const Pose::Local& l = pose->local[i];
        // Nodes nothing has animated use their stored matrix, which also covers nodes given by a
        // matrix, whose translation, rotation and scale say nothing.
        const Mat4 local = l.animated ? Translation(l.t[0], l.t[1], l.t[2]) *
                                            RotationQuaternion(l.r[0], l.r[1], l.r[2], l.r[3]) *
                                            Scaling(l.s[0], l.s[1], l.s[2])
                                      : node.local;
        pose->world[i] = node.parent >= 0 ? pose->world[static_cast<size_t>(node.parent)] * local : local;
    }
}

void ClipPose(const Model& model, const AnimationClip& clip, float seconds, Pose* pose) {
    // Wraps the time into the loop: for a clip of 2 seconds, 5 becomes 1 and -0.5 becomes 1.5. A
    // clip without duration stays at 0, as fmod by zero gives NaN.
    float time = clip.duration > 0.0f ? std::fmod(seconds, clip.duration) : 0.0f;
    if (time < 0.0f) time += clip.duration;
    BeginPose(model, pose);
    for (const AnimationChannel& channel : clip.channels) {
        Pose::Local& local = pose->local[static_cast<size_t>(channel.node)];
        const AnimationSampler& sampler = clip.samplers[static_cast<size_t>(channel.sampler)];
        switch (channel.path) {
            case AnimatedPath::kTranslation:
                SampleAt(sampler, false, time, local.t);
                break;
            case AnimatedPath::kRotation:
                SampleAt(sampler, true, time, local.r);
                break;
            case AnimatedPath::kScale:
                SampleAt(sampler, false, time, local.s);
                break;
            case AnimatedPath::kWeights:
                SampleAt(
                    sampler, false, time,
                    &pose->weights[static_cast<size_t>(model.nodes[static_cast<size_t>(channel.node)].weights_offset)]);
                // Weights do not touch the node's transform, so the node is not marked animated on
                // their account.
                continue;
        }
        local.animated = true;
    }
    ComposePose(model, pose);
}

void EaseWeightsToRest(const Model& model, float share, Pose* pose) {
    const float t = std::min(std::max(share, 0.0f), 1.0f);
    for (size_t i = 0; i < pose->weights.size() && i < model.rest_weights.size(); ++i) {
        pose->weights[i] += (model.rest_weights[i] - pose->weights[i]) * t;
    }
}

// pose->local is not filled, so BeginPose must run before such a pose goes to ComposeNodes.
void RestPose(const Model& model, Pose* pose) {
    pose->weights = model.rest_weights;
    pose->world.resize(model.nodes.size());
    for (size_t i = 0; i < model.nodes.size(); ++i) {
        const SceneNode& node = model.nodes[i];
        // Parents come before their children in Model::nodes.
        pose->world[i] = node.parent >= 0 ? pose->world[static_cast<size_t>(node.parent)] * node.local : node.local;
    }
}

std::vector<Bounds> RestPartBounds(const Model& model) {
    const size_t count = model.primitives.size();
    // Rounded up to keep within kMaxParts: 130 primitives go 3 to a part, making 44 parts. Without
    // primitives this is 0, but then the loop below does not run.
    const size_t per_part = (count + kMaxParts - 1) / kMaxParts;
    std::vector<Bounds> parts;
    for (size_t i = 0; i < count; i += per_part) {
        Bounds part;
        for (size_t j = i; j < i + per_part && j < count; ++j) {
            part.Add(model.primitives[j].rest_bounds, Mat4::Identity());
        }
        if (part.valid) parts.push_back(part);
    }
    return parts;
}

std::vector<MovingPart> MovingParts(const Model& model) {
    std::vector<MovingPart> parts;
    std::vector<int32_t> part_of_node(model.nodes.size(), -1);
    for (const MeshPrimitive& primitive : model.primitives) {
        if (primitive.skin < 0) {
            // Unskinned primitives of one node share a part, since they move together.
            int32_t& slot = part_of_node[static_cast<size_t>(primitive.node)];
            if (slot < 0) {
                slot = static_cast<int32_t>(parts.size());
                parts.push_back({primitive.node, Mat4::Identity(), Bounds{}});
            }
            parts[static_cast<size_t>(slot)].box.Add(primitive.bounds, Mat4::Identity());
            continue;
        }
        const Skin& skin = model.skins[static_cast<size_t>(primitive.skin)];
        // This primitive's joints take consecutive parts from here, so a vertex's joint number
        // plus `first` finds its part.
        const size_t first = parts.size();
        for (size_t j = 0; j < skin.joints.size(); ++j)
            parts.push_back({skin.joints[j], skin.inverse_bind[j], Bounds{}});
        // The box of the skinned primitive's vertices in bind space (morph
        // targets' reach included) for each joint they weigh on.
        for (size_t i = 0; i < primitive.vertices.size(); ++i) {
            const MeshVertex& v = primitive.vertices[i];
            Bounds reach;
            reach.Add({v.position[0], v.position[1], v.position[2]});
            for (int32_t t = 0; t < primitive.target_count; ++t) {
                const float* d =
                    &primitive.target_positions[(static_cast<size_t>(t) * primitive.vertices.size() + i) * 3];
                // Covers each target at weights from 0 to 1, in any mix: x at 1 with deltas 0.2
                // and -0.1 reaches from 0.9 to 1.2.
                Bounds grown = reach;
                grown.Add({reach.min.x + std::min(d[0], 0.0f), reach.min.y + std::min(d[1], 0.0f),
                           reach.min.z + std::min(d[2], 0.0f)});
                grown.Add({reach.max.x + std::max(d[0], 0.0f), reach.max.y + std::max(d[1], 0.0f),
                           reach.max.z + std::max(d[2], 0.0f)});
                reach = grown;
            }
            // A skinned vertex is a weighted average of where its joints would each put it, so the
            // joints' placed boxes together hold it.
            for (int k = 0; k < 4; ++k) {
                if (v.weights[k] > 0.0f)
                    parts[first + static_cast<size_t>(v.joints[k])].box.Add(reach, Mat4::Identity());
            }
        }
    }
    // Joints no vertex weighs on are dropped only now, because the part numbers used above would
    // shift.
    std::vector<MovingPart> used;
    for (MovingPart& part : parts) {
        if (part.box.valid) used.push_back(part);
    }
    return used;
}

// `out` must have room for one box per part. For a skinned part the offset is the inverse bind
// matrix, so the product is its joint's skinning matrix.
void PlaceParts(const std::vector<MovingPart>& parts, const Pose& pose, Bounds* out) {
    for (size_t i = 0; i < parts.size(); ++i) {
        out[i] = Bounds{};
        out[i].Add(parts[i].box, pose.world[static_cast<size_t>(parts[i].node)] * parts[i].offset);
    }
}

}  // namespace qx3d
