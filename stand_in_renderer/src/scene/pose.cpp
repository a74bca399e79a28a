#include "scene/pose.h"

namespace qx3d {
namespace {

constexpr size_t kMaxParts = 64;

}  // namespace

void RestPose(const Model& model, Pose* pose) {
    pose->world.resize(model.nodes.size());
    for (size_t i = 0; i < model.nodes.size(); ++i) {
        const SceneNode& node = model.nodes[i];
        // Parents come before their children in Model::nodes.
        pose->world[i] = node.parent >= 0 ? pose->world[static_cast<size_t>(node.parent)] * node.local : node.local;
    }
}

std::vector<Bounds> RestPartBounds(const Model& model) {
    const size_t count = model.primitives.size();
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

}  // namespace qx3d
