/*
 * Gives a humanoid model an idle motion computed from the time passed in: breathing, a slow sway
 * and a blink. FindHumanoidLife looks bones and the blink up by name, and LifePose uses the
 * resulting indices to pose the model for one moment. An index of -1 means the model lacks that
 * part, and its motion is skipped.
 */
#include "scene/humanoid.h"

#include <algorithm>
#include <cmath>

namespace qx3d {
namespace {

constexpr float kBlinkEvery = 4.0f;    // seconds
constexpr float kBlinkStart = 1.0f;    // into each period, so that time 0 has the eyes open
constexpr float kBlinkLength = 0.15f;  // seconds
constexpr float kBreathEvery = 4.0f;
constexpr float kSwayEvery = 6.0f;

int32_t Bone(const Model& model, const char* name) {
    for (const auto& bone : model.humanoid) {
        if (bone.first == name) return bone.second;
    }
    return -1;
}

// Turns a node's local rotation further by `degrees` about y.
void TurnAboutY(Pose::Local* local, float degrees) {
    const float half = Radians(degrees) * 0.5f;
    const float s = std::sin(half), c = std::cos(half);
    float* q = local->r;  // q * (0, s, 0, c)
    // All four are computed before q is written, as each needs old components. Multiplying on the
    // right turns about the node's own y axis, not its parent's.
    const float x = q[0] * c - q[2] * s, y = q[1] * c + q[3] * s, z = q[2] * c + q[0] * s, w = q[3] * c - q[1] * s;
    q[0] = x;
    q[1] = y;
    q[2] = z;
    q[3] = w;
    local->animated = true;
}

}  // namespace

int32_t FindExpression(const Model& model, const std::string& name) {
    for (size_t i = 0; i < model.expressions.size(); ++i) {
        if (model.expressions[i].name == name) return static_cast<int32_t>(i);
    }
    return -1;
}

HumanoidLife FindHumanoidLife(const Model& model) {
    HumanoidLife life;
    life.chest = Bone(model, "chest") >= 0 ? Bone(model, "chest") : Bone(model, "spine");
    life.neck = Bone(model, "neck");
    life.head = Bone(model, "head");
    life.blink = FindExpression(model, "blink");
    return life;
}

void LifePose(const Model& model, const HumanoidLife& life, float seconds, Pose* pose) {
    BeginPose(model, pose);
    // A node without has_trs keeps its transform, since the motion edits scale and rotation
    // separately.
    const auto movable = [&](int32_t node) { return node >= 0 && model.nodes[static_cast<size_t>(node)].has_trs; };
    if (movable(life.chest)) {
        Pose::Local& chest = pose->local[static_cast<size_t>(life.chest)];
        // Peaks at 1 after 2 s, when the chest is 2% larger in x and z and 1.2% in y.
        const float breath = 0.5f - 0.5f * std::cos(2.0f * kPi * seconds / kBreathEvery);  // 0 at time 0
        chest.s[0] *= 1.0f + 0.02f * breath;
        chest.s[1] *= 1.0f + 0.012f * breath;
        chest.s[2] *= 1.0f + 0.02f * breath;
        chest.animated = true;
    }
    const float sway = std::sin(2.0f * kPi * seconds / kSwayEvery);
    if (movable(life.neck)) TurnAboutY(&pose->local[static_cast<size_t>(life.neck)], 2.0f * sway);
    if (movable(life.head)) TurnAboutY(&pose->local[static_cast<size_t>(life.head)], 4.0f * sway);
    ComposePose(model, pose);
    if (life.blink >= 0) {
        float into = std::fmod(seconds, kBlinkEvery) - kBlinkStart;
        // Wraps the time before the blink to the period's end: at 0 s, -1 becomes 3, past
        // kBlinkLength, so the eyes stay open.
        if (into < 0.0f) into += kBlinkEvery;
        if (into < kBlinkLength) {
            // A triangle: 0 at 1 s, fully closed at 1.075 s, open again by 1.15 s.
            const float closed = 1.0f - std::fabs(2.0f * into / kBlinkLength - 1.0f);
            ApplyExpression(model, life.blink, closed, pose);
        }
    }
}

// `expression` must be a valid index; LifePose checks for -1 first.
void ApplyExpression(const Model& model, int32_t expression, float strength, Pose* pose) {
    for (const MorphBind& bind : model.expressions[static_cast<size_t>(expression)].binds) {
        const SceneNode& node = model.nodes[static_cast<size_t>(bind.node)];
        float& weight = pose->weights[static_cast<size_t>(node.weights_offset + bind.target)];
        // Adds to the weight already in the pose, so expressions accumulate, clamped to 0..1.
        weight = std::min(std::max(weight + strength * bind.weight, 0.0f), 1.0f);
    }
}

}  // namespace qx3d
