/*
 * Locates an avatar's head and turns it with a followed face. FindFollowHead reduces a model to a
 * FollowHead, which HeadSpotIn and TurnFollowedHead then take together with a composed pose.
 * Turning edits local rotations only, so the pose is composed again after each edit: the next
 * bone's turn is worked out from its parent's world matrix.
 */
#include "scene/follow_head.h"

#include <algorithm>
#include <cmath>

#include "scene/humanoid_bones.h"

namespace qx3d {
namespace {

// How the head's turn is shared between the neck and the head.
constexpr float kNeckShare = 0.4f;

// Quaternions (x, y, z, w) as glTF stores rotations.
struct Quat {
    float x, y, z, w;
};

Quat Multiply(const Quat& a, const Quat& b) {
    return {a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y, a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
            a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w, a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z};
}

Quat Conjugate(const Quat& q) { return {-q.x, -q.y, -q.z, q.w}; }

Quat Normalized(const Quat& q) {
    const float n = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
    // Written as a negation so that a NaN length also ends in the identity.
    if (!(n > 0.0f)) return {0.0f, 0.0f, 0.0f, 1.0f};
    return {q.x / n, q.y / n, q.z / n, q.w / n};
}

// The rotation of a matrix's upper 3x3, its columns' lengths (scale) taken out.
Quat RotationOf(const Mat4& m) {
    float r[3][3];
    for (int col = 0; col < 3; ++col) {
        const float len =
            std::sqrt(m.at(0, col) * m.at(0, col) + m.at(1, col) * m.at(1, col) + m.at(2, col) * m.at(2, col));
        for (int row = 0; row < 3; ++row) r[row][col] = len > 0.0f ? m.at(row, col) / len : 0.0f;
    }
    // Each branch divides by four times a component that is large in its case, which keeps the
    // divisor away from 0. A half turn about y has the diagonal (-1, 1, -1) and trace -1; the
    // third branch gives s = 4, y = 1 and w = 0.
    const float trace = r[0][0] + r[1][1] + r[2][2];
    Quat q;
    if (trace > 0.0f) {
        const float s = std::sqrt(trace + 1.0f) * 2.0f;
        q = {(r[2][1] - r[1][2]) / s, (r[0][2] - r[2][0]) / s, (r[1][0] - r[0][1]) / s, 0.25f * s};
    } else if (r[0][0] > r[1][1] && r[0][0] > r[2][2]) {
        const float s = std::sqrt(1.0f + r[0][0] - r[1][1] - r[2][2]) * 2.0f;
        q = {0.25f * s, (r[0][1] + r[1][0]) / s, (r[0][2] + r[2][0]) / s, (r[2][1] - r[1][2]) / s};
    } else if (r[1][1] > r[2][2]) {
        const float s = std::sqrt(1.0f + r[1][1] - r[0][0] - r[2][2]) * 2.0f;
        q = {(r[0][1] + r[1][0]) / s, 0.25f * s, (r[1][2] + r[2][1]) / s, (r[0][2] - r[2][0]) / s};
    } else {
        const float s = std::sqrt(1.0f + r[2][2] - r[0][0] - r[1][1]) * 2.0f;
        q = {(r[0][2] + r[2][0]) / s, (r[1][2] + r[2][1]) / s, 0.25f * s, (r[1][0] - r[0][1]) / s};
    }
    return Normalized(q);
}

// The same rotation `fraction` of the way from none (a unit quaternion).
Quat Part(const Quat& q, float fraction) {
    // q and -q are one rotation; the form with w >= 0 has an angle of at most 180 degrees, so the
    // part is taken along the shorter way.
    const Quat p = q.w < 0.0f ? Quat{-q.x, -q.y, -q.z, -q.w} : q;
    const float angle = 2.0f * std::acos(std::min(p.w, 1.0f));
    const float s = std::sin(angle * 0.5f);
    if (!(s > 1e-6f)) return {0.0f, 0.0f, 0.0f, 1.0f};
    const float half = angle * fraction * 0.5f;
    const float k = std::sin(half) / s;
    return {p.x * k, p.y * k, p.z * k, std::cos(half)};
}

// From a to b by t, along the shorter way (normalised linear blend).
Quat Blend(const Quat& a, const Quat& b, float t) {
    const float dot = a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
    const float sign = dot < 0.0f ? -1.0f : 1.0f;
    return Normalized({a.x + (sign * b.x - a.x) * t, a.y + (sign * b.y - a.y) * t, a.z + (sign * b.z - a.z) * t,
                       a.w + (sign * b.w - a.w) * t});
}

// A node given by a matrix has no separate rotation to edit.
bool Turnable(const Model& model, int32_t node) { return node >= 0 && model.nodes[static_cast<size_t>(node)].has_trs; }

// Turns one bone's local rotation so that its world rotation turns by
// `model_turn` (model space) about its joint.
void TurnBone(const Model& model, int32_t node, const Quat& model_turn, Pose* pose) {
    const int32_t parent = model.nodes[static_cast<size_t>(node)].parent;
    // World rotation is up * r. For it to become model_turn * up * r, the local has to be conj(up)
    // * model_turn * up * r. The parent's world matrix must therefore be current when this runs.
    const Quat up = parent >= 0 ? RotationOf(pose->world[static_cast<size_t>(parent)]) : Quat{0, 0, 0, 1};
    Pose::Local& local = pose->local[static_cast<size_t>(node)];
    const Quat r{local.r[0], local.r[1], local.r[2], local.r[3]};
    const Quat turned = Normalized(Multiply(Multiply(Multiply(Conjugate(up), model_turn), up), r));
    local.r[0] = turned.x;
    local.r[1] = turned.y;
    local.r[2] = turned.z;
    local.r[3] = turned.w;
    local.animated = true;
}

}  // namespace

FollowHead FindFollowHead(const Model& model) {
    FollowHead found;
    const int32_t neck = FindHumanoidBone(model, "neck");
    const int32_t head = FindHumanoidBone(model, "head");
    if (Turnable(model, neck)) found.neck = neck;
    if (Turnable(model, head)) found.head = head;
    // Asks for the bone itself, not for found.head: a head that cannot be turned still marks where
    // the head is.
    if (head >= 0) {
        const BoneFrame frame = FitToBone(model, head);
        if (frame.size > 0.0f) {
            found.marked_node = head;
            found.marked_to_node = frame.to_node;
            // Its width across the avatar (a head's largest side may be its
            // height or its depth).
            found.width = frame.sides.x > 0.0f ? frame.sides.x : frame.size;
            found.front = 0.5f * frame.sides.z;
            return found;
        }
    }
    const Bounds& box = model.bounds;
    if (box.valid) {
        const float height = box.max.y - box.min.y;
        // A box 1.75 high gives a head 0.25 high, whose centre lies 0.125 below the top.
        const float head_height = height / 7.0f;
        found.width = std::min(std::max(box.max.x - box.min.x, 0.0f), head_height);
        // A box without extent in x would give width 0, so the height stands in.
        if (!(found.width > 0.0f)) found.width = std::max(box.max.x - box.min.x, height);
        const Vec3 c = box.Center();
        found.fixed_centre = {c.x, box.max.y - head_height * 0.5f, c.z};
    }
    return found;
}

HeadSpot HeadSpotIn(const FollowHead& head, const Pose& pose) {
    HeadSpot spot;
    spot.width = head.width;
    if (head.marked_node >= 0) {
        const Mat4 frame = pose.world[static_cast<size_t>(head.marked_node)] * head.marked_to_node;
        spot.centre = TransformPoint(frame, Vec3{0.0f, 0.0f, 0.0f});
        spot.front = TransformPoint(frame, Vec3{0.0f, 0.0f, head.front});
    } else {
        spot.centre = spot.front = head.fixed_centre;
    }
    return spot;
}

void TurnFollowedHead(const Model& model, const FollowHead& head, float share, const Mat4& turn, Pose* pose) {
    if (!head.Turns()) return;
    for (const int32_t bone : {head.neck, head.head}) {
        if (bone < 0) continue;
        const SceneNode& node = model.nodes[static_cast<size_t>(bone)];
        Pose::Local& local = pose->local[static_cast<size_t>(bone)];
        const Quat rest{node.rotation[0], node.rotation[1], node.rotation[2], node.rotation[3]};
        // A share of 0 keeps the pose's own rotation and 1 replaces it by the rest rotation.
        const Quat now = Blend({local.r[0], local.r[1], local.r[2], local.r[3]}, rest, share);
        local.r[0] = now.x;
        local.r[1] = now.y;
        local.r[2] = now.z;
        local.r[3] = now.w;
        local.animated = true;
    }
    // TurnBone reads world matrices, which still hold the rotations from before the blend.
    ComposePose(model, pose);
    const Quat whole = RotationOf(turn);
    // A lone neck takes the whole turn, a lone head likewise, since the neck's part is then 0.
    const float neck_share = head.neck >= 0 && head.head >= 0 ? kNeckShare : head.neck >= 0 ? 1.0f : 0.0f;
    if (head.neck >= 0) {
        TurnBone(model, head.neck, Part(whole, neck_share), pose);
        ComposePose(model, pose);
    }
    if (head.head >= 0) {
        // The head's part about its own joint, after the neck has carried it.
        const Quat rest_of_it = Multiply(whole, Conjugate(Part(whole, neck_share)));
        // rest_of_it times the neck's part is the whole turn: of 50 degrees about one axis the
        // neck takes 20 and the head adds 30.
        TurnBone(model, head.head, rest_of_it, pose);
        ComposePose(model, pose);
    }
}

}  // namespace qx3d
