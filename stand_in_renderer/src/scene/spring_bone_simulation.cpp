/*
 * Makes hair and clothes trail behind a pose by moving the tail of each spring section and turning
 * its head towards it. PrepareSpringBones works out what depends on the model alone,
 * ResetSpringBones puts the tails where a pose has them, and AdvanceSpringBones decides for each
 * frame whether to reset, step or only reapply. The state is one flat list of sections in the
 * order of the model's chains, walked everywhere with a running index, so the model's springs must
 * not change after preparing. Tails are kept in the space of the chain's centre between calls.
 */
#include "scene/spring_bone_simulation.h"

#include <cmath>

namespace qx3d {
namespace {

// After a longer gap than this many frames the springs start again at rest
// rather than catch up step by step.
constexpr uint64_t kMaxCatchUpFrames = 4;

Vec3 Add(const Vec3& a, const Vec3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
Vec3 Sub(const Vec3& a, const Vec3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec3 Scale(const Vec3& a, float s) { return {a.x * s, a.y * s, a.z * s}; }
float Dot(const Vec3& a, const Vec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
float Length(const Vec3& a) { return std::sqrt(Dot(a, a)); }
Vec3 Cross(const Vec3& a, const Vec3& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
// The matrices are stored column by column, so elements 12 to 14 are the translation.
Vec3 Origin(const Mat4& m) { return {m.m[12], m.m[13], m.m[14]}; }
Vec3 Point(const float p[3]) { return {p[0], p[1], p[2]}; }
// Leaves out the translation but keeps any scale, so the result may need normalising.
Vec3 TurnDirection(const Mat4& m, const Vec3& v) {
    return {m.at(0, 0) * v.x + m.at(0, 1) * v.y + m.at(0, 2) * v.z,
            m.at(1, 0) * v.x + m.at(1, 1) * v.y + m.at(1, 2) * v.z,
            m.at(2, 0) * v.x + m.at(2, 1) * v.y + m.at(2, 2) * v.z};
}

// q = a * b, quaternions (x, y, z, w).
void Multiply(const float a[4], const float b[4], float q[4]) {
    q[0] = a[3] * b[0] + a[0] * b[3] + a[1] * b[2] - a[2] * b[1];
    q[1] = a[3] * b[1] - a[0] * b[2] + a[1] * b[3] + a[2] * b[0];
    q[2] = a[3] * b[2] + a[0] * b[1] - a[1] * b[0] + a[2] * b[3];
    q[3] = a[3] * b[3] - a[0] * b[0] - a[1] * b[1] - a[2] * b[2];
}

// The shortest turn taking unit vector `from` to unit vector `to`.
void FromTo(const Vec3& from, const Vec3& to, float q[4]) {
    // The cross product with 1 + dot as w, normalised, is the quaternion of the turn. From x to y:
    // the dot is 0, the axis (0, 0, 1), w is 1 and n is 1.414, giving (0, 0, 0.707, 0.707), a
    // quarter turn about z.
    const float d = Dot(from, to);
    Vec3 axis = Cross(from, to);
    float w = 1.0f + d;
    // Here the cross product vanishes as well, and dividing by n would blow up. The axis chosen to
    // cross with is one that cannot be parallel to from.
    if (w < 1e-6f) {
        // Opposite: half a turn about any axis across `from`.
        axis = std::fabs(from.x) > 0.5f ? Cross(from, {0, 1, 0}) : Cross(from, {1, 0, 0});
        w = 0.0f;
    }
    const float n = std::sqrt(Dot(axis, axis) + w * w);
    q[0] = axis.x / n;
    q[1] = axis.y / n;
    q[2] = axis.z / n;
    q[3] = w / n;
}

Mat4 CenterOf(const SpringChain& chain, const Pose& pose) {
    return chain.center >= 0 ? pose.world[static_cast<size_t>(chain.center)] : Mat4::Identity();
}

Vec3 TailAt(const SpringBoneState::Section& s, const Pose& pose, int32_t head) {
    return TransformPoint(pose.world[static_cast<size_t>(head)], s.tail_local);
}

// Pushes `tail` (of radius hit) out of the collider, posed as in `pose`.
void Collide(const SpringCollider& collider, const Pose& pose, float hit, Vec3* tail) {
    const Mat4& world = pose.world[static_cast<size_t>(collider.node)];
    Vec3 nearest = TransformPoint(world, Point(collider.offset));
    if (collider.capsule) {
        const Vec3 end = TransformPoint(world, Point(collider.tail));
        const Vec3 along = Sub(end, nearest);
        const float span = Dot(along, along);
        if (span > 1e-12f) {
            // The tail's projection on the segment, held to 0..1 so that beyond either end the
            // cap's centre counts. A segment of almost no length is treated as a sphere, which
            // avoids dividing by zero.
            const float t = Dot(Sub(*tail, nearest), along) / span;
            nearest = Add(nearest, Scale(along, t < 0.0f ? 0.0f : t > 1.0f ? 1.0f : t));
        }
    }
    const Vec3 away = Sub(*tail, nearest);
    const float distance = Length(away);
    const float reach = collider.radius + hit;
    // With a radius of 0.1, a hit radius of 0.02 and a distance of 0.06, the tail is moved to 0.12
    // from the nearest point. A tail exactly on that point has no direction to go and stays.
    if (distance < reach && distance > 1e-9f) *tail = Add(nearest, Scale(away, reach / distance));
}

}  // namespace

// Must run before the other functions and again whenever the model's springs change. It does not
// place the tails; clearing started makes the next AdvanceSpringBones do so.
void PrepareSpringBones(const Model& model, SpringBoneState* state) {
    Pose rest;
    RestPose(model, &rest);
    const std::vector<int32_t> ends = SubtreeEnds(model);
    state->sections.clear();
    state->started = false;
    for (const SpringChain& chain : model.springs.chains) {
        for (const SpringSection& section : chain.sections) {
            SpringBoneState::Section s;
            const SceneNode& head = model.nodes[static_cast<size_t>(section.head)];
            // Going through the rest transforms, not the tail's own translation, also covers a
            // tail several nodes below its head.
            s.tail_local = section.tail >= 0 ? TransformPoint(Inverse(rest.world[static_cast<size_t>(section.head)]),
                                                              Origin(rest.world[static_cast<size_t>(section.tail)]))
                                             : Point(section.tail_offset);
            const float length = Length(s.tail_local);
            // The fallback keeps the axis at unit length, as FromTo requires.
            s.bone_axis = length > 1e-9f ? Scale(s.tail_local, 1.0f / length) : Vec3{0, 1, 0};
            s.rest_local_inverse = Inverse(head.local);
            for (int i = 0; i < 4; ++i) s.rest_rotation[i] = head.rotation[i];
            s.subtree_end = ends[static_cast<size_t>(section.head)];
            state->sections.push_back(s);
        }
    }
}

void ResetSpringBones(const Model& model, const Pose& pose, SpringBoneState* state) {
    size_t k = 0;
    for (const SpringChain& chain : model.springs.chains) {
        const Mat4 to_center = Inverse(CenterOf(chain, pose));
        for (const SpringSection& section : chain.sections) {
            SpringBoneState::Section& s = state->sections[k++];
            s.current_tail = TransformPoint(to_center, TailAt(s, pose, section.head));
            // Equal tails mean no motion, so the springs start from rest.
            s.previous_tail = s.current_tail;
        }
    }
}

namespace {

// With `move` a step of `seconds`; without, the heads turn to the tails
// where they are (a frame drawn again).
void Run(const Model& model, float seconds, bool move, SpringBoneState* state, Pose* pose) {
    size_t k = 0;
    for (const SpringChain& chain : model.springs.chains) {
        for (const SpringSection& section : chain.sections) {
            SpringBoneState::Section& s = state->sections[k++];
            const size_t head = static_cast<size_t>(section.head);
            const int32_t parent = model.nodes[head].parent;
            // Read from the pose on each pass because an earlier section may have turned the
            // parent; this is why sections must run root to leaf.
            const Mat4 parent_world = parent >= 0 ? pose->world[static_cast<size_t>(parent)] : Mat4::Identity();
            // The centre moves with the pose: read where it stands now (an
            // earlier section may have turned it).
            const Mat4 center = CenterOf(chain, *pose);
            const Mat4 to_center = Inverse(center);
            const Vec3 position = Origin(pose->world[head]);
            // Measured in the current pose, so the bone's length follows any scale the pose
            // applies.
            const float length = Length(Sub(TailAt(s, *pose, section.head), position));
            // Both tails are brought out through the centre as it stands now. Motion of the centre
            // itself carries them along and adds no sway.
            const Vec3 current = TransformPoint(center, s.current_tail);
            const Vec3 previous = TransformPoint(center, s.previous_tail);

            Pose::Local& local = pose->local[head];
            const float* r = s.posed_rotation;
            Vec3 posed_axis =
                TurnDirection(parent_world, TurnDirection(RotationQuaternion(r[0], r[1], r[2], r[3]), s.bone_axis));
            const float posed_length = Length(posed_axis);
            if (posed_length > 1e-9f) posed_axis = Scale(posed_axis, 1.0f / posed_length);
            Vec3 next = current;
            if (move) {
                // The difference of the tails is the last step's motion, which serves as velocity.
                // With a drag of 0.4, a motion of 0.01 carries on as 0.006.
                next = Add(next, Scale(Sub(current, previous), 1.0f - section.drag));
                next = Add(next, Scale(posed_axis, seconds * section.stiffness));
                next = Add(next, Scale(Point(section.gravity_dir), seconds * section.gravity_power));
                // Puts the tail back at the bone's length from its head, along the direction it
                // has; the forces above and a collider's push both change that distance.
                const auto keep_length = [&](Vec3* tail) {
                    const Vec3 out = Sub(*tail, position);
                    const float reach = Length(out);
                    if (reach > 1e-9f) *tail = Add(position, Scale(out, length / reach));
                };
                keep_length(&next);
                for (int32_t c : chain.colliders) {
                    const Vec3 before = next;
                    Collide(model.springs.colliders[static_cast<size_t>(c)], *pose, section.hit_radius, &next);
                    if (before.x != next.x || before.y != next.y || before.z != next.z) keep_length(&next);
                }
                // The old tail has to be saved before the next line overwrites it, or the motion
                // would be lost.
                s.previous_tail = s.current_tail;
                s.current_tail = TransformPoint(to_center, next);
            }

            // Turn the head from its rest direction to the tail, measured in
            // its parent's space at its rest transform.
            Vec3 to = TransformPoint(s.rest_local_inverse, TransformPoint(Inverse(parent_world), next));
            const float reach = Length(to);
            // A tail on the head gives no direction, so the head keeps the rotation it has. The
            // index k has moved on already, so later sections still match their state.
            if (reach < 1e-9f) continue;
            to = Scale(to, 1.0f / reach);
            float turn[4];
            FromTo(s.bone_axis, to, turn);
            // The turn is measured in the head's rest frame, so it is applied first and the rest
            // rotation after it.
            Multiply(s.rest_rotation, turn, local.r);
            // Without the mark, composing would use the rest matrix and ignore the new rotation.
            // The local translation and scale are used too, so they must be filled in beforehand.
            local.animated = true;
            // Recomposes the whole subtree at once, so that later sections and colliders attached
            // below see the turned head.
            ComposeNodes(model, head, static_cast<size_t>(s.subtree_end), pose);
        }
    }
}

// The heads' rotations as the pose gives them, before the springs turn them.
void KeepPosedRotations(const Model& model, const Pose& pose, SpringBoneState* state) {
    size_t k = 0;
    for (const SpringChain& chain : model.springs.chains) {
        for (const SpringSection& section : chain.sections) {
            const float* r = pose.local[static_cast<size_t>(section.head)].r;
            float* kept = state->sections[k++].posed_rotation;
            for (int i = 0; i < 4; ++i) kept[i] = r[i];
        }
    }
}

}  // namespace

// Takes the head rotations found in the pose on entry as the directions that stiffness pulls
// towards. The tails must have been placed by ResetSpringBones before.
void StepSpringBones(const Model& model, float seconds, SpringBoneState* state, Pose* pose) {
    KeepPosedRotations(model, *pose, state);
    Run(model, seconds, true, state, pose);
}

void AdvanceSpringBones(const Model& model, uint64_t frame, float frame_seconds, SpringBoneState* state, Pose* pose) {
    if (state->sections.empty()) return;
    // With the last frame at 10, frame 14 runs four steps, while 15 or 9 resets. A reset leaves
    // the given pose as it is.
    if (!state->started || frame < state->last_frame || frame - state->last_frame > kMaxCatchUpFrames) {
        ResetSpringBones(model, *pose, state);
        state->started = true;
    } else if (frame == state->last_frame) {
        // The same frame again: the new pose needs its heads turned, but the tails must not move,
        // or drawing twice would advance the springs twice.
        Run(model, 0.0f, false, state, pose);
    } else {
        KeepPosedRotations(model, *pose, state);
        for (uint64_t f = state->last_frame; f < frame; ++f) StepSpringBones(model, frame_seconds, state, pose);
    }
    state->last_frame = frame;
}

}  // namespace qx3d
