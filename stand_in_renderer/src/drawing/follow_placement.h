// Where an avatar that follows the face stands: its head over the face in
// the frame, sized so that the head's width is the face's width times
// [tracking] head_scale, the body below it, and how far it turns; blended
// with where [placement] puts it by the follow weight.
#ifndef QX3D_DRAWING_FOLLOW_PLACEMENT_H
#define QX3D_DRAWING_FOLLOW_PLACEMENT_H

#include <cstdint>

#include "core/avatar_config.h"
#include "core/bounds.h"
#include "core/math3d.h"
#include "scene/follow_head.h"
#include "tracking/follow_pose.h"

namespace qx3d {

// The share of the face the avatar follows, 0..1: 0 for a pose without a
// usable face (no size, or values that are not numbers).
float FollowShare(const FollowPose& follow);

// The head's turn in camera space, each angle limited to what a head does
// (yaw 60, pitch 40, roll 40 degrees either way) and taken `share` times:
// yaw about +y, then pitch, then roll about the viewing axis, so that the
// drawn roll is the tracked one. The turn that the face's place in a frame
// of `aspect` makes as the camera sees it is taken off.
Mat4 FollowTurn(const FollowPose& follow, float share, float aspect);

// The same turn in the avatar's model space for its neck and head bones:
// the head faces as the face does in place of the rest turn [orientation]
// gives the avatar, by the share.
Mat4 FollowedHeadTurn(const AvatarConfig& config, const FollowPose& follow, float share, float aspect);

// Model space -> camera space for frame `frame_index` with the face followed
// at FollowShare(follow). With `turn_whole` (an avatar without neck or head
// bones) the avatar also turns as a whole about its head. At share 0 this
// is AvatarTransform itself; the idle motion fades out as the share rises.
Mat4 FollowingTransform(const AvatarConfig& config, const Bounds& avatar_bounds, float aspect, uint64_t frame_index,
                        bool animate, const FollowPose& follow, const HeadSpot& head, bool turn_whole);

}  // namespace qx3d

#endif
