// The avatar's head as a followed face moves it: which node marks the head
// and how wide it is, and the neck and head bones that turn with the
// person's head.
#ifndef QX3D_SCENE_FOLLOW_HEAD_H
#define QX3D_SCENE_FOLLOW_HEAD_H

#include <cstdint>

#include "core/math3d.h"
#include "scene/model.h"
#include "scene/pose.h"

namespace qx3d {

// The avatar's head in model space, in the pose of the frame: its centre,
// the front of its face (the centre carried forward to the head's front, as
// the head turns: a lowered head's face lies below its centre) and its width.
struct HeadSpot {
    Vec3 centre;
    Vec3 front;
    float width = 0.0f;
};

struct FollowHead {
    // The bones that turn with the person's head, -1 where the avatar has
    // none (or they carry a matrix rather than a rotation to turn).
    int32_t neck = -1;
    int32_t head = -1;
    // The head bone's own vertices (humanoid_bones.h FitToBone): their
    // box's centre in the bone's space and its width across the avatar. Without a head
    // bone with vertices of its own, the top seventh of the avatar's box
    // (about a figure's head), fixed in model space.
    int32_t marked_node = -1;
    Mat4 marked_to_node = Mat4::Identity();
    float front = 0.0f;  // the head's front from its centre, in the fitted frame (half its depth)
    Vec3 fixed_centre;
    float width = 0.0f;

    bool Turns() const { return neck >= 0 || head >= 0; }
};

FollowHead FindFollowHead(const Model& model);

// The head's centre in model space in `pose`, and its width.
HeadSpot HeadSpotIn(const FollowHead& head, const Pose& pose);

// Turns the neck and head of a composed `pose` (its locals those it was
// composed from, as ClipPose, LifePose or BeginPose leave them) by the
// rotation `turn` given in model space: the neck takes 40 per cent of it
// and the head the rest, each about its own joint. First `share` of the
// clip's or the idle life's own turn of those bones is undone, so that the
// followed head replaces it. Composes the pose again; allocates nothing.
void TurnFollowedHead(const Model& model, const FollowHead& head, float share, const Mat4& turn, Pose* pose);

}  // namespace qx3d

#endif
