#include "model_bounds.h"

#include "core/avatar_config.h"
#include "core/error_codes.h"
#include "host_error.h"
#include "scene/gltf_loader.h"
#include "scene/humanoid.h"
#include "scene/motion_bounds.h"

namespace {

ModelBox to_box(const qx3d::Bounds& bounds) {
    ModelBox box;
    const float low[3] = {bounds.min.x, bounds.min.y, bounds.min.z};
    const float high[3] = {bounds.max.x, bounds.max.y, bounds.max.z};
    for (int axis = 0; axis < 3; ++axis) {
        box.min[axis] = low[axis];
        box.max[axis] = high[axis];
    }
    return box;
}

qx3d::Model load(const std::string& path, qx3d::ModelFront front) {
    qx3d::GltfReadOptions options;
    options.decode_images = false;
    options.front = front;
    qx3d::Model model;
    std::string error;
    if (qx3d::LoadGltfModel(path, options, &model, &error) != qx3d::kOk) {
        // The reader's message names the file first.
        const std::string named = path + ": ";
        if (error.compare(0, named.size(), named) == 0) error.erase(0, named.size());
        throw HostError("--avatar: " + path + ": not a readable glTF file: " + error);
    }
    return model;
}

// A standing figure is wider across the shoulders than from front to back.
// One whose box is much deeper than wide stands sideways: made facing +x.
// (A VRM avatar faces the way its format says.)
bool stands_sideways(const qx3d::Model& model) {
    if (model.vrm != qx3d::VrmVersion::kNone) return false;
    const qx3d::Bounds& box = model.bounds;
    const float w = box.max.x - box.min.x, h = box.max.y - box.min.y, d = box.max.z - box.min.z;
    return h >= w && h >= d && w < 0.6f * d;
}

// What the renderer plays without an [animation] section: the first clip,
// else a VRM humanoid's idle life, at the default frame rate.
qx3d::Bounds motion_bounds(const qx3d::Model& model) {
    const qx3d::AvatarConfig defaults;
    if (!model.clips.empty()) return qx3d::ClipBounds(model, model.clips[0], defaults.clip_fps);
    if (model.vrm != qx3d::VrmVersion::kNone) {
        const qx3d::HumanoidLife life = qx3d::FindHumanoidLife(model);
        if (life.Any()) return qx3d::LifeBounds(model, life, defaults.clip_fps);
    }
    qx3d::Pose rest;
    qx3d::RestPose(model, &rest);
    return qx3d::PosedBounds(model, rest);
}

}  // namespace

ModelFacts read_model_facts(const std::string& path) {
    qx3d::Model model = load(path, qx3d::ModelFront::kPlusZ);
    ModelFacts facts;
    if (stands_sideways(model)) {
        model = load(path, qx3d::ModelFront::kPlusX);
        facts.front = "+x";
    }
    facts.box = to_box(model.bounds);
    facts.clip_box = to_box(motion_bounds(model));
    return facts;
}
