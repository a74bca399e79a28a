// Humanoid bones found by their role in any rigged avatar, and the frame a
// pendant attached to one sits in, so that one pendant pack fits avatars
// made by different tools, to different sizes.
//
// A bone is named as VRM 1.0 names it (hips, spine, chest, upperChest, neck,
// head, leftUpperArm, leftLowerArm, leftHand, rightUpperLeg, ...). The node
// that plays it is, in this order:
//  1. a VRM avatar's own humanoid map;
//  2. the first joint of the avatar's skins (in the scene's order, parents
//     first) whose name says the bone, and failing that the first whose
//     name ends with it (the naming rule below);
//  3. for `head` alone, in a rig whose joint names do not say it: the
//     joint whose own vertices reach highest in the rest pose.
// Otherwise there is none. Naming rule: a joint's name is read after its
// last ':' (a namespace such as "mixamorig:"), cut into words at every
// character that is not a letter or a digit and before a capital that
// follows a small letter or a digit, and compared without case. A word
// "l" or "left" ("r", "right") anywhere names the side, and the other
// words, run together, the part: "head", "Head", "HEAD", "mixamorig:Head"
// say `head`; "LeftUpperArm", "upper_arm_l", "UpperArm.L", "upperarm_l"
// say `leftUpperArm`. It ends with the bone when the side is the same and
// the part's last words are the bone's ("Bip01 L Hand", "J_Bip_L_Hand" end
// with `leftHand`; "HeadTop_End" neither says nor ends with `head`).
#ifndef QX3D_SCENE_HUMANOID_BONES_H
#define QX3D_SCENE_HUMANOID_BONES_H

#include <cstdint>
#include <string>

#include "core/math3d.h"
#include "scene/model.h"

namespace qx3d {

// The node of Model::nodes that plays the bone, -1 when there is none.
int32_t FindHumanoidBone(const Model& model, const std::string& bone);

// Fitted to a bone: its origin is the centre of the box of the bone's own
// vertices in the rest pose (those whose largest skin weight is on it, and
// the primitives of its node), else the node's origin; its axes are the
// avatar's (+x to the avatar's left, +y up, +z to its front) in the rest
// pose, in model units, and they turn and move with the bone from there.
// The same numbers so place a hat on the crown of any head.
struct BoneFrame {
    Mat4 to_node = Mat4::Identity();  // fitted frame -> the node's space
    float size = 0.0f;                // the largest side of that box; 0 when no vertex is the bone's own
    Vec3 sides;                       // the box's sides along the avatar's axes, in model units
};

BoneFrame FitToBone(const Model& model, int32_t node);

}  // namespace qx3d

#endif
