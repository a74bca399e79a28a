// What an avatar plays when config.ini's [animation] does not choose: the
// file's first clip; while no clip plays, a VRM humanoid lives its idle life
// (scene/humanoid.h) unless the idle motion is none. The renderer plays it
// and the framing of an avatar file (setup/) measures it, from these rules.
#ifndef QX3D_SCENE_DEFAULT_MOTION_H
#define QX3D_SCENE_DEFAULT_MOTION_H

#include <cstdint>

#include "scene/model.h"

namespace qx3d {

// The clip played when config.ini names none, if the file has clips.
constexpr int32_t kDefaultClip = 0;

// Whether the model lives a humanoid's idle life while no clip plays.
inline bool LivesHumanoidLife(const Model& model) { return model.vrm != VrmVersion::kNone; }

}  // namespace qx3d

#endif
