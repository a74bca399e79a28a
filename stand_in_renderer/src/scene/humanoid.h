// Life for humanoid avatars (VRM) without a clip, and their expressions:
// deterministic blinking (about 150 ms every four seconds), breathing on the
// chest bone and a slow sway of the head and neck, all from the time alone;
// expressions set their morph target binds at a given strength.
#ifndef QX3D_SCENE_HUMANOID_H
#define QX3D_SCENE_HUMANOID_H

#include <string>

#include "scene/model.h"
#include "scene/pose.h"

namespace qx3d {

// The bones and the blink that the idle life moves; -1 where the avatar lacks one.
struct HumanoidLife {
    int32_t chest = -1;  // the chest bone, else the spine
    int32_t neck = -1;
    int32_t head = -1;
    int32_t blink = -1;  // index into Model::expressions
    bool Any() const { return chest >= 0 || neck >= 0 || head >= 0 || blink >= 0; }
};

HumanoidLife FindHumanoidLife(const Model& model);

// The idle life repeats after this many seconds: its blink, breathing and
// sway periods (4, 4 and 6 seconds) all divide it.
constexpr float kLifeLoopSeconds = 12.0f;

// The idle life's pose at `seconds` (a followed face's expressions replace
// its blink by EaseWeightsToRest, scene/pose.h).
void LifePose(const Model& model, const HumanoidLife& life, float seconds, Pose* pose);

// Adds the expression's binds at `strength` to the pose's weights (each
// weight kept to 0..1). `expression`: index into Model::expressions.
void ApplyExpression(const Model& model, int32_t expression, float strength, Pose* pose);

// The expression of that name, -1 when the avatar has none.
int32_t FindExpression(const Model& model, const std::string& name);

}  // namespace qx3d

#endif
