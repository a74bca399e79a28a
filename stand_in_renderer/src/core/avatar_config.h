// The avatar's config.ini, read from the model directory. Every key is
// optional except [mesh] file; unknown sections or keys are errors so that a
// misspelt key does not silently fall back to a default. The README lists the
// keys with their defaults and ranges.
#ifndef QX3D_CORE_AVATAR_CONFIG_H
#define QX3D_CORE_AVATAR_CONFIG_H

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "math3d.h"
#include "model_front.h"
#include "tracking_config.h"

namespace qx3d {

enum class IdleMotion { kNone, kSway, kBob, kNod };

struct AvatarConfig {
    std::string mesh_file;                  // [mesh] file, relative to the mesh directory
    ModelFront front = ModelFront::kPlusZ;  // [mesh] front: where the model faces in its file

    // [placement]: where the model's bounding-box centre lands, as fractions
    // of the frame's width and height from the top-left corner, and the
    // larger of the model's height and width as a fraction of the frame
    // height (placement and orientation are applied about that centre).
    float anchor_x = 0.5f;
    float anchor_y = 0.5f;
    float scale = 0.7f;

    // [orientation], degrees: yaw about the vertical axis, then pitch, then roll.
    float yaw = 0.0f;
    float pitch = 0.0f;
    float roll = 0.0f;

    // [material] base_color: multiplies every material colour (RGBA 0..1).
    float base_color[4] = {1.0f, 1.0f, 1.0f, 1.0f};

    // [light]: a directional light (direction points towards the light, in
    // camera space: +x right, +y up, +z towards the viewer), its colour and
    // the ambient share.
    Vec3 light_direction{-0.4f, 0.6f, 1.0f};
    float light_color[3] = {1.0f, 1.0f, 1.0f};
    float ambient = 0.35f;

    // [animation]: the idle motion, its amplitude (degrees for sway and nod,
    // per cent of the avatar height for bob) and its period in frames.
    IdleMotion idle = IdleMotion::kSway;
    float idle_amplitude = 6.0f;
    int32_t idle_period = 120;

    // [animation] clip: which of the mesh's animation clips plays, by name
    // or index, or "none"; empty: the first clip when the mesh has one. A
    // clip playing replaces the idle motion. Its time is the frame count
    // times clip_speed divided by clip_fps.
    std::string clip;
    float clip_speed = 1.0f;
    float clip_fps = 30.0f;

    // [expression]: a strength 0..1 for each named expression of a VRM
    // avatar (blink, aa, happy, ...), in the order given.
    std::vector<std::pair<std::string, float>> expressions;

    // [tracking]: whether and how the avatar follows the person in the frame.
    TrackingConfig tracking;
};

// Parses the text of a config.ini. Returns 0, kErrConfigKey (unknown or
// malformed key, with the line in `error`) or kErrMeshMissing (no mesh file).
int32_t ParseAvatarConfig(const std::string& text, AvatarConfig* config, std::string* error);

// Reads and parses the file; kErrFile when it cannot be read.
int32_t ReadAvatarConfig(const std::string& path, AvatarConfig* config, std::string* error);

}  // namespace qx3d

#endif
