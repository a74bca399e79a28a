// The boxes of a user's avatar file, read with the renderer's own scene
// reader, so that they are those of the model the renderer draws, in the
// poses it plays.
#include <string>

#include "core/avatar_config.h"
#include "core/error_codes.h"
#include "qx3d/avatar_setup.h"
#include "scene/default_motion.h"
#include "scene/gltf_loader.h"
#include "scene/humanoid.h"
#include "scene/motion_bounds.h"

namespace qx3d {
namespace {

AvatarBox ToBox(const Bounds& bounds) {
    AvatarBox box;
    const float low[3] = {bounds.min.x, bounds.min.y, bounds.min.z};
    const float high[3] = {bounds.max.x, bounds.max.y, bounds.max.z};
    for (int axis = 0; axis < 3; ++axis) {
        box.min[axis] = low[axis];
        box.max[axis] = high[axis];
    }
    return box;
}

AvatarFileResult Load(const std::string& path, ModelFront front, Model* model) {
    GltfReadOptions options;
    options.decode_images = false;
    options.front = front;
    std::string error;
    if (LoadGltfModel(path, options, model, &error) == kOk) return {};
    // The reader's message names the file first; the host names it itself.
    const std::string named = path + ": ";
    if (error.compare(0, named.size(), named) == 0) error.erase(0, named.size());
    return {AvatarFileProblem::kUnreadable, error};
}

// A standing figure is wider across the shoulders than from front to back.
// One whose box is much deeper than wide stands sideways: made facing +x.
// (A VRM avatar faces the way its format says.)
bool StandsSideways(const Model& model) {
    if (model.vrm != VrmVersion::kNone) return false;
    const Bounds& box = model.bounds;
    const float w = box.max.x - box.min.x, h = box.max.y - box.min.y, d = box.max.z - box.min.z;
    return h >= w && h >= d && w < 0.6f * d;
}

// What the renderer plays without an [animation] section, at the default
// frame rate (the default idle motion is on).
Bounds DefaultMotionBounds(const Model& model) {
    const AvatarConfig defaults;
    if (!model.clips.empty()) return ClipBounds(model, model.clips[kDefaultClip], defaults.clip_fps);
    if (LivesHumanoidLife(model) && defaults.idle != IdleMotion::kNone) {
        const HumanoidLife life = FindHumanoidLife(model);
        if (life.Any()) return LifeBounds(model, life, defaults.clip_fps);
    }
    Pose rest;
    RestPose(model, &rest);
    return PosedBounds(model, rest);
}

}  // namespace

AvatarFileResult ReadAvatarFacts(const std::string& path, AvatarFacts* facts) {
    Model model;
    AvatarFileResult result = Load(path, ModelFront::kPlusZ, &model);
    if (!result.Ok()) return result;
    *facts = AvatarFacts();
    if (StandsSideways(model)) {
        model = Model();
        result = Load(path, ModelFront::kPlusX, &model);
        if (!result.Ok()) return result;
        facts->front = "+x";
    }
    facts->box = ToBox(model.bounds);
    facts->clip_box = ToBox(DefaultMotionBounds(model));
    return result;
}

}  // namespace qx3d
