#include "drawing/follow_placement.h"

#include <algorithm>
#include <cmath>

#include "core/camera_rules.h"
#include "core/frame_plan.h"

namespace qx3d {
namespace {

constexpr float kYawLimit = 60.0f;
constexpr float kPitchLimit = 40.0f;
constexpr float kRollLimit = 40.0f;

float Limited(float degrees, float limit) {
    if (!std::isfinite(degrees)) return 0.0f;
    return std::min(std::max(degrees, -limit), limit);
}

float Mix(float a, float b, float t) { return a + (b - a) * t; }

Vec3 Apply(const Mat4& m, const Vec3& p) { return TransformPoint(m, p); }

}  // namespace

float FollowShare(const FollowPose& follow) {
    const float w = follow.weight;
    if (!(w > 0.0f) || !(follow.face_size > 0.0f) || !std::isfinite(follow.face_size) ||
        !std::isfinite(follow.face_x) || !std::isfinite(follow.face_y)) {
        return 0.0f;
    }
    return std::min(w, 1.0f);
}

Vec3 FacePoint(const FollowPose& follow, float aspect) {
    return {AnchorCameraX(follow.face_x, aspect), AnchorCameraY(follow.face_y), 0.0f};
}

Mat4 FollowTurn(const FollowPose& follow, float share, float aspect) {
    // The tracked turn is the face's as the camera sees it, and a camera sees
    // a head away from the frame's middle somewhat from the side. The
    // drawing's camera sees the avatar's head so too: the turn that the
    // head's place makes (towards the frame's right for a head on the right,
    // up for one above the middle) is taken off, so that the drawn head shows
    // the face's turn wherever it stands.
    const Vec3 at = FacePoint(follow, aspect);
    const float d = CameraPosition().z;
    const float seen_yaw = std::atan2(at.x, d) * 180.0f / kPi;
    const float seen_pitch = std::atan2(at.y, std::hypot(at.x, d)) * 180.0f / kPi;
    const float yaw = std::isfinite(follow.yaw) ? follow.yaw - seen_yaw : 0.0f;
    const float pitch = std::isfinite(follow.pitch) ? follow.pitch - seen_pitch : 0.0f;
    // The pose's pitch is positive looking up, which turns the face's front
    // (+z) towards +y: a negative turn about +x.
    return RotationZ(Radians(share * Limited(follow.roll, kRollLimit))) *
           RotationX(Radians(-share * Limited(pitch, kPitchLimit))) *
           RotationY(Radians(share * Limited(yaw, kYawLimit)));
}

Mat4 FollowedHeadTurn(const AvatarConfig& config, const FollowPose& follow, float share, float aspect) {
    // The avatar's model space is turned by [orientation] from the camera's;
    // the followed head faces as the face does, in place of that rest turn.
    const Mat4 rest = RotationEulerDegrees(share * config.yaw, share * config.pitch, share * config.roll);
    return Inverse(rest) * FollowTurn(follow, share, aspect);
}

Mat4 FollowingTransform(const AvatarConfig& config, const Bounds& avatar_bounds, float aspect, uint64_t frame_index,
                        bool animate, const FollowPose& follow, const HeadSpot& head, bool turn_whole) {
    const float w = head.width > 0.0f ? FollowShare(follow) : 0.0f;
    if (w == 0.0f) return AvatarTransform(config, avatar_bounds, aspect, frame_index, animate);

    // [placement] without its idle motion: where the head is there and how
    // large the avatar is drawn (a uniform scale).
    const Mat4 placed = AvatarTransform(config, avatar_bounds, aspect, frame_index, false);
    const float placed_scale =
        std::sqrt(placed.m[0] * placed.m[0] + placed.m[1] * placed.m[1] + placed.m[2] * placed.m[2]);
    const Vec3 placed_head = Apply(placed, head.centre);

    // On the face: the head's centre on the face's, in the plane z = 0 where
    // the frame is 2 units high.
    const Vec3 face = FacePoint(follow, aspect);
    const float face_scale = 2.0f * follow.face_size * config.tracking.head_scale / head.width;

    const float scale = Mix(placed_scale, face_scale, w);
    // Turning as a whole, the avatar faces as the face does in place of its
    // [orientation]; otherwise only its head does (FollowedHeadTurn).
    const float rest = turn_whole ? 1.0f - w : 1.0f;
    const Mat4 turn = turn_whole ? FollowTurn(follow, w, aspect) : Mat4::Identity();
    const Mat4 about_head = turn * RotationEulerDegrees(rest * config.yaw, rest * config.pitch, rest * config.roll) *
                            Scaling(scale, scale, scale) * Translation(-head.centre.x, -head.centre.y, -head.centre.z);
    // Across the frame, the front of the avatar's face goes over the face's
    // centre (the tracked centre lies between the eyes and the mouth, on the
    // face's front): a head turned aside then stands beside it as the
    // person's does. Up and down the head's centre stays on it: the tracked
    // pitch of a level face is not steady enough to move it by.
    const Vec3 front = Apply(about_head, head.front);
    const Vec3 on_face{face.x - front.x, face.y, face.z};
    const Vec3 at{Mix(placed_head.x, on_face.x, w), Mix(placed_head.y, on_face.y, w), Mix(placed_head.z, on_face.z, w)};
    const Mat4 body = Translation(at.x, at.y, at.z) * about_head;

    // The idle motion about the box's centre, fading out as the face takes over.
    const Mat4 idle = IdleMotionTransform(config, frame_index, animate, 1.0f - w);
    const Vec3 centre = Apply(body, avatar_bounds.valid ? avatar_bounds.Center() : head.centre);
    return Translation(centre.x, centre.y, centre.z) * idle * Translation(-centre.x, -centre.y, -centre.z) * body;
}

}  // namespace qx3d
