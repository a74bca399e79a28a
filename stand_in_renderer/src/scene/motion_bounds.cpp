#include "scene/motion_bounds.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "scene/skinning.h"

namespace qx3d {
namespace {

// Poses per loop at most: a long clip is sampled more sparsely than its
// frames rather than costing seconds.
constexpr size_t kMaxPoses = 4096;

// A vertex's model-space transform in the pose: the weighted sum of its
// joints' matrices (an affine map), or its node's transform.
Mat4 VertexTransform(const MeshVertex& v, const std::vector<Mat4>& joints) {
    Mat4 sum{};
    for (int k = 0; k < 4; ++k) {
        const float w = v.weights[k];
        if (w == 0.0f) continue;
        const Mat4& joint = joints[static_cast<size_t>(v.joints[k])];
        for (int i = 0; i < 16; ++i) sum.m[i] += w * joint.m[i];
    }
    return sum;
}

// The times of a loop that `ClipBounds` poses the clip at, in order.
std::vector<float> ClipTimes(const AnimationClip& clip, float frames_per_second) {
    std::vector<float> times;
    const float step = std::max(1.0f / frames_per_second, clip.duration / static_cast<float>(kMaxPoses));
    for (size_t n = 0; static_cast<float>(n) * step < clip.duration && n < kMaxPoses; ++n) {
        times.push_back(static_cast<float>(n) * step);
    }
    for (const AnimationSampler& sampler : clip.samplers) {
        for (float t : sampler.times) {
            // The loop wraps at its duration to its start: the last key is
            // reached only as the time closes in on it.
            if (t >= clip.duration) t = std::nextafter(clip.duration, 0.0f);
            if (t >= 0.0f) times.push_back(t);
        }
    }
    if (times.empty()) times.push_back(0.0f);
    std::sort(times.begin(), times.end());
    times.erase(std::unique(times.begin(), times.end()), times.end());
    return times;
}

}  // namespace

Bounds PosedBounds(const Model& model, const Pose& pose) {
    Bounds box;
    std::vector<Mat4> joints;
    for (const MeshPrimitive& primitive : model.primitives) {
        if (primitive.skin >= 0) {
            const Skin& skin = model.skins[static_cast<size_t>(primitive.skin)];
            joints.resize(skin.joints.size());
            JointMatrices(skin, pose, joints.data());
        }
        const SceneNode& node = model.nodes[static_cast<size_t>(primitive.node)];
        const float* weights =
            primitive.target_count > 0 ? &pose.weights[static_cast<size_t>(node.weights_offset)] : nullptr;
        const size_t count = primitive.vertices.size();
        for (size_t i = 0; i < count; ++i) {
            const MeshVertex& v = primitive.vertices[i];
            const Vec3 p{v.position[0], v.position[1], v.position[2]};
            // The box of every blend of the vertex's weighted targets.
            Vec3 low = p, high = p;
            bool moved = false;
            for (int32_t t = 0; t < primitive.target_count; ++t) {
                const float w = weights[t];
                if (w == 0.0f) continue;
                const float* d = &primitive.target_positions[(static_cast<size_t>(t) * count + i) * 3];
                low = {low.x + std::min(w * d[0], 0.0f), low.y + std::min(w * d[1], 0.0f),
                       low.z + std::min(w * d[2], 0.0f)};
                high = {high.x + std::max(w * d[0], 0.0f), high.y + std::max(w * d[1], 0.0f),
                        high.z + std::max(w * d[2], 0.0f)};
                moved = true;
            }
            const Mat4 transform =
                primitive.skin >= 0 ? VertexTransform(v, joints) : pose.world[static_cast<size_t>(primitive.node)];
            if (!moved) {
                box.Add(TransformPoint(transform, p));
                continue;
            }
            Bounds reach;
            reach.Add(low);
            reach.Add(high);
            box.Add(reach, transform);
        }
    }
    return box;
}

Bounds ClipBounds(const Model& model, const AnimationClip& clip, float frames_per_second) {
    Bounds box;
    Pose pose;
    for (float t : ClipTimes(clip, frames_per_second)) {
        ClipPose(model, clip, t, &pose);
        box.Add(PosedBounds(model, pose), Mat4::Identity());
    }
    return box;
}

Bounds LifeBounds(const Model& model, const HumanoidLife& life, float frames_per_second) {
    Bounds box;
    Pose pose;
    const size_t frames = std::min(static_cast<size_t>(std::ceil(kLifeLoopSeconds * frames_per_second)), kMaxPoses);
    for (size_t n = 0; n < frames; ++n) {
        LifePose(model, life, kLifeLoopSeconds * static_cast<float>(n) / static_cast<float>(frames), &pose);
        box.Add(PosedBounds(model, pose), Mat4::Identity());
    }
    return box;
}

}  // namespace qx3d
