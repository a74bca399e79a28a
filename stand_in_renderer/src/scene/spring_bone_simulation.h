// Spring bones swaying behind the pose: each section's tail keeps its
// momentum (less the drag), is pulled back toward its posed direction by the
// stiffness and down by gravity, stays its length from its head and outside
// the colliders; the head turns to point at it. Stepped once per frame at the
// frame rate the avatar is drawn at, after the clip, the idle life and the
// followed head have posed the skeleton and before skinning. Model space is
// the simulation's world: where the whole avatar stands in the frame does not
// swing its hair. The same frames give the same result.
#ifndef QX3D_SCENE_SPRING_BONE_SIMULATION_H
#define QX3D_SCENE_SPRING_BONE_SIMULATION_H

#include <cstdint>
#include <vector>

#include "core/math3d.h"
#include "scene/model.h"
#include "scene/pose.h"

namespace qx3d {

// What the springs remember from frame to frame, one entry per section of
// Model::springs' chains in order. Made once; stepping allocates nothing.
struct SpringBoneState {
    struct Section {
        Vec3 previous_tail;  // in the chain's centre space
        Vec3 current_tail;
        Vec3 tail_local;          // the tail in the head's space at rest
        Vec3 bone_axis;           // tail_local made unit length
        Mat4 rest_local_inverse;  // inverse of the head's rest transform in its parent
        float rest_rotation[4];   // the head's rest rotation (x, y, z, w)
        float posed_rotation[4];  // the head's rotation in this frame's pose, before the spring's turn
        int32_t subtree_end = 0;  // one past the head's subtree in Model::nodes
    };
    std::vector<Section> sections;
    bool started = false;
    uint64_t last_frame = 0;
};

// Sizes the state for the model's springs and learns their rest shape.
void PrepareSpringBones(const Model& model, SpringBoneState* state);

// Every tail at rest where `pose` holds it, without momentum.
void ResetSpringBones(const Model& model, const Pose& pose, SpringBoneState* state);

// One step of `seconds`: moves the tails and turns their heads in `pose`
// (its locals and the world transforms of the heads' subtrees).
void StepSpringBones(const Model& model, float seconds, SpringBoneState* state, Pose* pose);

// The springs at frame `frame` of a sequence drawn `frame_seconds` apart: one
// step per frame since the last one (at most a few after a gap); the first
// frame, and one that goes back, starts them at rest in the pose.
void AdvanceSpringBones(const Model& model, uint64_t frame, float frame_seconds, SpringBoneState* state, Pose* pose);

}  // namespace qx3d

#endif
