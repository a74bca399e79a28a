// A VRM avatar's spring bones as read from its file (VRMC_springBone of VRM
// 1.0, secondaryAnimation of VRM 0.x): chains of joints that sway behind the
// pose, and the spheres and capsules they are kept out of. Node indices are
// indices into Model::nodes; vectors are in model space or the named node's.
#ifndef QX3D_SCENE_SPRING_BONE_MODEL_H
#define QX3D_SCENE_SPRING_BONE_MODEL_H

#include <cstdint>
#include <string>
#include <vector>

namespace qx3d {

// A sphere (offset, radius) or a capsule (the segment offset..tail swept by
// radius), offset and tail in the node's space.
struct SpringCollider {
    int32_t node = 0;
    float offset[3] = {0, 0, 0};
    float tail[3] = {0, 0, 0};
    float radius = 0.0f;
    bool capsule = false;
};

// One swaying bone: `head` turns so that its tail trails behind the motion.
// The tail is the node `tail`, or with tail -1 a point `tail_offset` in the
// head's space (a chain's end in VRM 0.x).
struct SpringSection {
    int32_t head = 0;
    int32_t tail = -1;
    float tail_offset[3] = {0, 0, 0};
    float hit_radius = 0.0f;  // the tail's radius against the colliders
    float stiffness = 1.0f;   // how hard it is pulled back to its posed direction
    float gravity_power = 0.0f;
    float gravity_dir[3] = {0, -1, 0};  // model space, unit length
    float drag = 0.5f;                  // 0..1: how much of its motion it loses each step
};

// Sections root to leaf (a head's parent section comes before it), the
// colliders they meet (indices into SpringBones::colliders) and the node
// whose space their inertia is measured in (-1: model space).
struct SpringChain {
    std::vector<SpringSection> sections;
    std::vector<int32_t> colliders;
    int32_t center = -1;
};

struct SpringBones {
    std::vector<SpringCollider> colliders;
    std::vector<SpringChain> chains;  // ancestors' chains before descendants'
    // What the file gave that was left out (bad values, missing nodes), one
    // line each, for the renderer to log.
    std::vector<std::string> ignored;

    bool Any() const { return !chains.empty(); }
};

}  // namespace qx3d

#endif
