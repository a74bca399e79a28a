// Writes the sample avatar and its two pendants as binary glTF 2.0:
//   <samples>/mesh/sample_avatar.glb          a rigged humanoid with an idle clip
//   <samples>/mesh/sample_avatar.vrm          the same as a VRM 1.0 avatar
//   <samples>/mesh/sample_avatar_vrm0.vrm     the same as a VRM 0.x avatar (facing -z)
//   <samples>/pendants/hat/hat.glb            a top hat
//   <samples>/pendants/glasses/glasses.glb    round glasses with tinted lenses
// The avatar stands on y = 0, faces +z and is about 1.76 units tall. Two
// empty nodes on the head bone mark where pendants go: "head_top" and "face".
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "core/math3d.h"

#include "glb_writer.h"
#include "shapes.h"

using sample_avatar::GlbWriter;
using sample_avatar::MeshData;
using sample_avatar::NodeSpec;

namespace {

std::array<float, 4> AboutZ(float degrees) {
    const float half = degrees * 3.14159265f / 360.0f;
    return {0.0f, 0.0f, std::sin(half), std::cos(half)};
}

std::array<float, 4> AboutY(float degrees) {
    const float half = degrees * 3.14159265f / 360.0f;
    return {0.0f, std::sin(half), 0.0f, std::cos(half)};
}

std::array<float, 4> AboutX(float degrees) {
    const float half = degrees * 3.14159265f / 360.0f;
    return {std::sin(half), 0.0f, 0.0f, std::cos(half)};
}

MeshData Moved(const MeshData& m, float dx, float dy, float dz) {
    MeshData out;
    out.Append(m, dx, dy, dz);
    return out;
}

// The avatar's skeleton: each joint's name, parent (index into kJoints, -1
// for the root) and rest translation and rotation in the parent's space.
struct JointSpec {
    const char* name;
    int parent;
    std::array<float, 3> translation;
    float roll_degrees;  // rest rotation about z (the arms hang out a little)
};
const JointSpec kJoints[] = {
    {"hips", -1, {0, 0.40f, 0}, 0},
    {"spine", 0, {0, 0.15f, 0}, 0},
    {"chest", 1, {0, 0.25f, 0}, 0},
    {"neck", 2, {0, 0.28f, 0}, 0},
    {"head", 3, {0, 0.12f, 0}, 0},
    {"upper_arm_l", 2, {0.40f, 0.12f, 0}, 28},
    {"lower_arm_l", 5, {0, -0.33f, 0}, 0},
    {"hand_l", 6, {0, -0.33f, 0}, 0},
    {"upper_arm_r", 2, {-0.40f, 0.12f, 0}, -28},
    {"lower_arm_r", 8, {0, -0.33f, 0}, 0},
    {"hand_r", 9, {0, -0.33f, 0}, 0},
    {"upper_leg_l", 0, {0.16f, -0.05f, 0}, 0},
    {"lower_leg_l", 11, {0, -0.13f, 0}, 0},
    {"foot_l", 12, {0, -0.13f, 0.05f}, 0},
    {"upper_leg_r", 0, {-0.16f, -0.05f, 0}, 0},
    {"lower_leg_r", 14, {0, -0.13f, 0}, 0},
    {"foot_r", 15, {0, -0.13f, 0.05f}, 0},
};
enum Joint {
    kHips,
    kSpine,
    kChest,
    kNeck,
    kHead,
    kArmL,
    kForearmL,
    kHandL,
    kArmR,
    kForearmR,
    kHandR,
    kLegL,
    kShinL,
    kFootL,
    kLegR,
    kShinR,
    kFootR,
};
constexpr int kJointCount = sizeof(kJoints) / sizeof(kJoints[0]);
static_assert(kJointCount == kFootR + 1, "a Joint for each entry of kJoints");

// Each joint's bind transform in model space.
std::vector<qx3d::Mat4> BindTransforms() {
    std::vector<qx3d::Mat4> world;
    for (const JointSpec& j : kJoints) {
        const std::array<float, 4> r = AboutZ(j.roll_degrees);
        const qx3d::Mat4 local = qx3d::Translation(j.translation[0], j.translation[1], j.translation[2]) *
                                 qx3d::RotationQuaternion(r[0], r[1], r[2], r[3]);
        world.push_back(j.parent < 0 ? local : world[static_cast<size_t>(j.parent)] * local);
    }
    return world;
}

// A part drawn rigidly with one joint: its vertices, given in the joint's
// space, moved into model space by the joint's bind transform.
MeshData OnJoint(const MeshData& part, const qx3d::Mat4& bind) {
    MeshData out = part;
    for (size_t i = 0; i < part.positions.size(); i += 3) {
        const qx3d::Vec3 p =
            qx3d::TransformPoint(bind, {part.positions[i], part.positions[i + 1], part.positions[i + 2]});
        const qx3d::Vec4 n = bind * qx3d::Vec4{part.normals[i], part.normals[i + 1], part.normals[i + 2], 0};
        out.positions[i] = p.x;
        out.positions[i + 1] = p.y;
        out.positions[i + 2] = p.z;
        out.normals[i] = n.x;
        out.normals[i + 1] = n.y;
        out.normals[i + 2] = n.z;
    }
    return out;
}

sample_avatar::Skinning AllOn(const MeshData& mesh, int joint) {
    sample_avatar::Skinning s;
    for (size_t i = 0; i < mesh.positions.size() / 3; ++i) {
        s.joints.insert(s.joints.end(), {static_cast<uint16_t>(joint), 0, 0, 0});
        s.weights.insert(s.weights.end(), {1, 0, 0, 0});
    }
    return s;
}

// A limb that bends at its middle joint: `part` is given in the upper
// joint's space, hanging along -y, the middle joint at y = -`bend_at`.
// Vertices within `band` of the joint blend the two joints smoothly (a
// smoothstep of the height), so that the elbow or knee bends as a sleeve
// does, without a crease; the rest are on one joint alone.
sample_avatar::Skinning Limb(const MeshData& part, int upper, int lower, float bend_at, float band) {
    sample_avatar::Skinning s;
    for (size_t i = 0; i < part.positions.size() / 3; ++i) {
        const float t = std::min(std::max((-part.positions[3 * i + 1] - bend_at + band) / (2 * band), 0.0f), 1.0f);
        const float on_lower = t * t * (3 - 2 * t);
        // A slot without weight names joint 0, as glTF asks.
        s.joints.insert(s.joints.end(), {static_cast<uint16_t>(on_lower < 1 ? upper : 0),
                                         static_cast<uint16_t>(on_lower > 0 ? lower : 0), 0, 0});
        s.weights.insert(s.weights.end(), {1.0f - on_lower, on_lower, 0, 0});
    }
    return s;
}

// The torso bends between the spine and the chest: the higher a vertex, the
// more it follows the chest (so the chest's breathing swells the upper body).
sample_avatar::Skinning Torso(const MeshData& mesh) {
    sample_avatar::Skinning s;
    for (size_t i = 0; i < mesh.positions.size() / 3; ++i) {
        const float chest = std::min(std::max((mesh.positions[3 * i + 1] - 0.45f) / 0.5f, 0.0f), 1.0f);
        // A slot without weight names joint 0, as glTF asks.
        s.joints.insert(s.joints.end(), {static_cast<uint16_t>(chest > 0 ? kChest : 0),
                                         static_cast<uint16_t>(chest < 1 ? kSpine : 0), 0, 0});
        s.weights.insert(s.weights.end(), {chest, 1.0f - chest, 0, 0});
    }
    return s;
}

// A target that squeezes the mesh about its centre: (x, y, z) scaled by
// `factor` moves each vertex by (factor - 1) times its offset from `centre`.
sample_avatar::MorphTarget Squeeze(const char* name, const MeshData& mesh, const std::array<float, 3>& centre,
                                   const std::array<float, 3>& factor) {
    sample_avatar::MorphTarget t{name, {}};
    for (size_t i = 0; i < mesh.positions.size(); ++i) {
        t.deltas.push_back((factor[i % 3] - 1.0f) * (mesh.positions[i] - centre[i % 3]));
    }
    return t;
}

// A rigged humanoid: a skeleton (hips, spine, chest, neck, head, upper and
// lower arms, hands, upper and lower legs, feet), its parts skinned to it,
// morph targets for a blink and five mouth shapes, and a four-second idle
// clip that breathes, turns the head, swings the arms, bends the elbows and
// blinks once. In its bind pose, which is the clip's first frame, it looks
// as the rigid sample did, its legs showing a little below the body.
struct RiggedAvatar {
    GlbWriter writer;
    std::vector<int> joints;  // node of each kJoints entry
    int eyes_node = -1, mouth_node = -1;
    int eyes_mesh = -1, mouth_mesh = -1;
};

RiggedAvatar Avatar(bool facing_back = false) {
    RiggedAvatar rigged;
    GlbWriter& w = rigged.writer;
    const int skin = w.AddMaterial("skin", {0.98f, 0.80f, 0.66f, 1.0f});
    const int shirt = w.AddMaterial("shirt", {0.20f, 0.55f, 0.78f, 1.0f});
    const int sleeve = w.AddMaterial("sleeve", {0.16f, 0.45f, 0.66f, 1.0f});
    const int dark = w.AddMaterial("eye", {0.06f, 0.06f, 0.10f, 1.0f});
    const int lips = w.AddMaterial("mouth", {0.80f, 0.28f, 0.30f, 1.0f});
    const int shoe = w.AddMaterial("shoe", {0.22f, 0.16f, 0.12f, 1.0f});
    const int trousers = w.AddMaterial("trousers", {0.18f, 0.20f, 0.30f, 1.0f});
    const std::vector<qx3d::Mat4> bind = BindTransforms();

    const MeshData body = Moved(sample_avatar::Ellipsoid(0.36f, 0.50f, 0.27f, 24, 16), 0, 0.62f, 0);
    const MeshData head =
        OnJoint(Moved(sample_avatar::Ellipsoid(0.34f, 0.34f, 0.33f, 24, 16), 0, 0.22f, 0), bind[kHead]);
    MeshData eyes = Moved(sample_avatar::Ellipsoid(0.05f, 0.07f, 0.035f, 12, 8), 0.12f, 0.27f, 0.295f);
    eyes.Append(sample_avatar::Ellipsoid(0.05f, 0.07f, 0.035f, 12, 8), -0.12f, 0.27f, 0.295f);
    eyes = OnJoint(eyes, bind[kHead]);
    const MeshData mouth =
        OnJoint(Moved(sample_avatar::Ellipsoid(0.08f, 0.022f, 0.03f, 12, 6), 0, 0.09f, 0.30f), bind[kHead]);
    // The arms and legs bend at the elbow and the knee: enough rings round the
    // joint for a smooth bend.
    const MeshData arm = Moved(sample_avatar::Ellipsoid(0.1f, 0.34f, 0.1f, 16, 16), 0, -0.3f, 0);
    const MeshData leg = Moved(sample_avatar::Ellipsoid(0.075f, 0.17f, 0.075f, 12, 14), 0, -0.15f, 0);
    const MeshData hand = sample_avatar::Ellipsoid(0.09f, 0.09f, 0.09f, 12, 8);
    const MeshData foot = sample_avatar::Ellipsoid(0.13f, 0.09f, 0.18f, 16, 8);

    const float eye_y = 1.47f, mouth_y = 1.29f, mouth_z = 0.30f;
    const std::vector<sample_avatar::MorphTarget> blink = {Squeeze("blink", eyes, {0, eye_y, 0.295f}, {1, 0.1f, 1})};
    const std::vector<sample_avatar::MorphTarget> mouth_shapes = {
        Squeeze("aa", mouth, {0, mouth_y, mouth_z}, {1.0f, 3.2f, 1.2f}),
        Squeeze("ih", mouth, {0, mouth_y, mouth_z}, {1.15f, 1.8f, 1.0f}),
        Squeeze("ou", mouth, {0, mouth_y, mouth_z}, {0.6f, 2.0f, 1.3f}),
        Squeeze("ee", mouth, {0, mouth_y, mouth_z}, {1.3f, 1.2f, 1.0f}),
        Squeeze("oh", mouth, {0, mouth_y, mouth_z}, {0.8f, 2.6f, 1.2f}),
    };

    struct Part {
        const char* name;
        MeshData mesh;
        int material;
        sample_avatar::Skinning skinning;
        std::vector<sample_avatar::MorphTarget> targets;
    };
    const MeshData arm_l = OnJoint(arm, bind[kArmL]), arm_r = OnJoint(arm, bind[kArmR]);
    const MeshData leg_l = OnJoint(leg, bind[kLegL]), leg_r = OnJoint(leg, bind[kLegR]);
    const MeshData hand_l = OnJoint(hand, bind[kHandL]), hand_r = OnJoint(hand, bind[kHandR]);
    const MeshData foot_l = OnJoint(foot, bind[kFootL]), foot_r = OnJoint(foot, bind[kFootR]);
    const Part parts[] = {
        {"body", body, shirt, Torso(body), {}},
        {"head", head, skin, AllOn(head, kHead), {}},
        {"eyes", eyes, dark, AllOn(eyes, kHead), blink},
        {"mouth", mouth, lips, AllOn(mouth, kHead), mouth_shapes},
        {"arm_l", arm_l, sleeve, Limb(arm, kArmL, kForearmL, 0.33f, 0.1f), {}},
        {"arm_r", arm_r, sleeve, Limb(arm, kArmR, kForearmR, 0.33f, 0.1f), {}},
        {"hand_l", hand_l, skin, AllOn(hand_l, kHandL), {}},
        {"hand_r", hand_r, skin, AllOn(hand_r, kHandR), {}},
        {"foot_l", foot_l, shoe, AllOn(foot_l, kFootL), {}},
        {"foot_r", foot_r, shoe, AllOn(foot_r, kFootR), {}},
        {"leg_l", leg_l, trousers, Limb(leg, kLegL, kShinL, 0.13f, 0.06f), {}},
        {"leg_r", leg_r, trousers, Limb(leg, kLegR, kShinR, 0.13f, 0.06f), {}},
    };

    // VRM 0.x avatars face -z: that file's root turns the skeleton, and with
    // it the skinned parts, about y.
    const int root = w.AddNode(
        {"avatar", -1, {0, 0, 0}, facing_back ? AboutY(180) : std::array<float, 4>{0, 0, 0, 1}, {1, 1, 1}, {}});
    std::vector<int> joints;
    for (const JointSpec& j : kJoints) {
        joints.push_back(w.AddNode({j.name, -1, j.translation, AboutZ(j.roll_degrees), {1, 1, 1}, {}}));
        if (j.parent >= 0) w.AddChild(joints[static_cast<size_t>(j.parent)], joints.back());
    }
    w.AddChild(root, joints[kHips]);
    // Where pendants go, on the head bone: the crown of the head and the face.
    w.AddChild(joints[kHead], w.AddNode({"head_top", -1, {0, 0.52f, 0}, {0, 0, 0, 1}, {1, 1, 1}, {}}));
    w.AddChild(joints[kHead], w.AddNode({"face", -1, {0, 0.27f, 0.33f}, {0, 0, 0, 1}, {1, 1, 1}, {}}));

    std::vector<float> inverse_binds;
    for (const qx3d::Mat4& m : bind) {
        const qx3d::Mat4 inverse = qx3d::Inverse(m);
        inverse_binds.insert(inverse_binds.end(), inverse.m, inverse.m + 16);
    }
    const int skeleton = w.AddSkin(joints, inverse_binds);
    std::vector<int> mesh_nodes, meshes;
    for (const Part& part : parts) {
        const int mesh = w.AddMesh(part.name, part.mesh, part.material, &part.skinning, part.targets);
        meshes.push_back(mesh);
        mesh_nodes.push_back(
            w.AddNode({std::string(part.name) + "_mesh", mesh, {0, 0, 0}, {0, 0, 0, 1}, {1, 1, 1}, {}, skeleton}));
    }
    // Skinned meshes are roots of the scene: their own nodes' transforms do not apply.
    std::vector<int> roots = {root};
    roots.insert(roots.end(), mesh_nodes.begin(), mesh_nodes.end());
    w.SetSceneRoots(roots);

    // The idle clip, four seconds, its first frame the bind pose.
    const std::vector<float> seconds = {0, 1, 2, 3, 4};
    // Rotations about one axis at the five keys: `base` plus `swing` times
    // the wave (by default there and back both ways).
    const auto turns = [&](float base, float swing, std::array<float, 4> (*about)(float),
                           std::array<float, 5> waves = {0, 1, 0, -1, 0}) {
        std::vector<float> values;
        for (float wave : waves) {
            const std::array<float, 4> q = about(base + swing * wave);
            values.insert(values.end(), q.begin(), q.end());
        }
        return values;
    };
    w.AddChannel("idle", joints[kChest], "scale", {0, 2, 4}, {1, 1, 1, 1.03f, 1.02f, 1.03f, 1, 1, 1});
    w.AddChannel("idle", joints[kHead], "rotation", seconds, turns(0, 7, AboutY));
    w.AddChannel("idle", joints[kArmL], "rotation", seconds, turns(28, 4, AboutZ));
    w.AddChannel("idle", joints[kArmR], "rotation", seconds, turns(-28, -4, AboutZ));
    // The elbows bend forward (about -x) a little as the arms swing out and back.
    w.AddChannel("idle", joints[kForearmL], "rotation", seconds, turns(0, -12, AboutX, {0, 1, 0, 1, 0}));
    w.AddChannel("idle", joints[kForearmR], "rotation", seconds, turns(0, -12, AboutX, {0, 1, 0, 1, 0}));
    w.AddChannel("idle", mesh_nodes[2], "weights", {0, 1.5f, 1.6f, 1.7f, 4}, {0, 0, 1, 0, 0});
    rigged.joints = joints;
    rigged.eyes_node = mesh_nodes[2];
    rigged.mouth_node = mesh_nodes[3];
    rigged.eyes_mesh = meshes[2];
    rigged.mouth_mesh = meshes[3];
    return rigged;
}

using tinygltf::Value;

Value Object(std::initializer_list<std::pair<const std::string, Value>> members) {
    return Value(Value::Object(members));
}

// The humanoid bones of the skeleton in VRM's names.
// Every joint is one: VRM 1.0 requires hips, spine, head and the upper
// and lower limbs with hands and feet; VRM 0.x the chest and neck as well.
const std::pair<const char*, Joint> kHumanBones[] = {
    {"hips", kHips},
    {"spine", kSpine},
    {"chest", kChest},
    {"neck", kNeck},
    {"head", kHead},
    {"leftUpperArm", kArmL},
    {"leftLowerArm", kForearmL},
    {"leftHand", kHandL},
    {"rightUpperArm", kArmR},
    {"rightLowerArm", kForearmR},
    {"rightHand", kHandR},
    {"leftUpperLeg", kLegL},
    {"leftLowerLeg", kShinL},
    {"leftFoot", kFootL},
    {"rightUpperLeg", kLegR},
    {"rightLowerLeg", kShinR},
    {"rightFoot", kFootR},
};
static_assert(sizeof(kHumanBones) / sizeof(kHumanBones[0]) == kJointCount, "every joint a humanoid bone");

// The expressions: the blink, the five mouth shapes, and the moods the
// sample can show with its mouth (the others are there, without binds).
struct ExpressionSpec {
    const char* name;     // VRM 1.0
    const char* preset0;  // VRM 0.x
    bool eyes;
    int target;  // -1: no bind
    float weight;
};
const ExpressionSpec kExpressions[] = {
    {"blink", "blink", true, 0, 1},
    {"aa", "a", false, 0, 1},
    {"ih", "i", false, 1, 1},
    {"ou", "u", false, 2, 1},
    {"ee", "e", false, 3, 1},
    {"oh", "o", false, 4, 1},
    {"happy", "joy", false, 3, 0.6f},
    {"angry", "angry", false, -1, 0},
    {"sad", "sorrow", false, -1, 0},
    {"relaxed", "fun", false, -1, 0},
    {"surprised", "surprised", false, 4, 1},
};

// The sample as a VRM 1.0 avatar: the rigged humanoid with the VRMC_vrm
// extension naming its bones and expressions.
GlbWriter Vrm1() {
    RiggedAvatar a = Avatar();
    Value::Object bones;
    for (const auto& bone : kHumanBones) bones[bone.first] = Object({{"node", Value(a.joints[bone.second])}});
    Value::Object preset;
    for (const ExpressionSpec& e : kExpressions) {
        Value::Array binds;
        if (e.target >= 0) {
            binds.push_back(Object({{"node", Value(e.eyes ? a.eyes_node : a.mouth_node)},
                                    {"index", Value(e.target)},
                                    {"weight", Value(static_cast<double>(e.weight))}}));
        }
        // isBinary as well: TinyGLTF leaves out members that are empty arrays.
        preset[e.name] = Object({{"morphTargetBinds", Value(binds)}, {"isBinary", Value(false)}});
    }
    a.writer.AddExtension(
        "VRMC_vrm", Object({{"specVersion", Value(std::string("1.0"))},
                            {"meta", Object({{"name", Value(std::string("qx sample avatar"))},
                                             {"version", Value(std::string("1"))},
                                             {"authors", Value(Value::Array{Value(std::string("qx_avatar_rc_entry"))})},
                                             {"licenseUrl", Value(std::string("https://vrm.dev/licenses/1.0/"))},
                                             {"avatarPermission", Value(std::string("everyone"))},
                                             {"commercialUsage", Value(std::string("corporation"))}})},
                            {"humanoid", Object({{"humanBones", Value(bones)}})},
                            {"expressions", Object({{"preset", Value(preset)}})}}));
    return std::move(a.writer);
}

// The sample as a VRM 0.x avatar: facing -z, the VRM extension with its
// bone list and blend shape groups (binds by mesh, weights 0..100).
GlbWriter Vrm0() {
    RiggedAvatar a = Avatar(true);
    Value::Array bones;
    for (const auto& bone : kHumanBones) {
        bones.push_back(Object({{"bone", Value(std::string(bone.first))},
                                {"node", Value(a.joints[bone.second])},
                                {"useDefaultValues", Value(true)}}));
    }
    Value::Array groups;
    for (const ExpressionSpec& e : kExpressions) {
        Value::Array binds;
        if (e.target >= 0) {
            binds.push_back(Object({{"mesh", Value(e.eyes ? a.eyes_mesh : a.mouth_mesh)},
                                    {"index", Value(e.target)},
                                    {"weight", Value(static_cast<double>(e.weight * 100))}}));
        }
        groups.push_back(Object({{"name", Value(std::string(e.name))},
                                 {"presetName", Value(std::string(e.preset0))},
                                 {"binds", Value(binds)}}));
    }
    a.writer.AddExtension("VRM", Object({{"specVersion", Value(std::string("0.0"))},
                                         {"meta", Object({{"title", Value(std::string("qx sample avatar"))},
                                                          {"version", Value(std::string("1"))},
                                                          {"author", Value(std::string("qx_avatar_rc_entry"))}})},
                                         {"humanoid", Object({{"humanBones", Value(bones)}})},
                                         {"blendShapeMaster", Object({{"blendShapeGroups", Value(groups)}})}}));
    return std::move(a.writer);
}

// A top hat whose brim sits on y = 0.
GlbWriter Hat() {
    GlbWriter w;
    const int felt = w.AddMaterial("felt", {0.12f, 0.10f, 0.14f, 1.0f});
    const int band = w.AddMaterial("band", {0.75f, 0.15f, 0.18f, 1.0f});
    MeshData body = sample_avatar::Cylinder(0.38f, 0.025f, 32);
    body.Append(sample_avatar::Cylinder(0.22f, 0.30f, 32));
    const int body_mesh = w.AddMesh("hat", body, felt);
    const int band_mesh = w.AddMesh("band", Moved(sample_avatar::Cylinder(0.226f, 0.06f, 32), 0, 0.03f, 0), band);
    const int root = w.AddNode({"hat", body_mesh, {0, 0, 0}, {0, 0, 0, 1}, {1, 1, 1}, {}});
    const int ribbon = w.AddNode({"band", band_mesh, {0, 0, 0}, {0, 0, 0, 1}, {1, 1, 1}, {}});
    w.AddChild(root, ribbon);
    w.SetSceneRoots({root});
    return w;
}

// Round glasses centred on the origin, lenses facing +z, temples reaching
// back along -z.
GlbWriter Glasses() {
    GlbWriter w;
    const int frame = w.AddMaterial("frame", {0.10f, 0.10f, 0.10f, 1.0f});
    const int glass = w.AddMaterial("lens", {0.55f, 0.75f, 1.0f, 0.35f}, true);
    MeshData rims = Moved(sample_avatar::Torus(0.085f, 0.013f, 32, 8), 0.12f, 0, 0);
    rims.Append(sample_avatar::Torus(0.085f, 0.013f, 32, 8), -0.12f, 0, 0);
    rims.Append(sample_avatar::Box(-0.036f, -0.008f, -0.008f, 0.036f, 0.008f, 0.008f));
    rims.Append(sample_avatar::Box(0.2f, -0.007f, -0.36f, 0.216f, 0.007f, 0.0f));
    rims.Append(sample_avatar::Box(-0.216f, -0.007f, -0.36f, -0.2f, 0.007f, 0.0f));
    const int frame_mesh = w.AddMesh("frame", rims, frame);
    const int lens_mesh = w.AddMesh("lens", Moved(sample_avatar::Cylinder(0.08f, 0.004f, 32), 0, -0.002f, 0), glass);
    const int root = w.AddNode({"glasses", frame_mesh, {0, 0, 0}, {0, 0, 0, 1}, {1, 1, 1}, {}});
    const int lens_l = w.AddNode({"lens_l", lens_mesh, {0.12f, 0, 0}, AboutX(90), {1, 1, 1}, {}});
    const int lens_r = w.AddNode({"lens_r", lens_mesh, {-0.12f, 0, 0}, AboutX(90), {1, 1, 1}, {}});
    w.AddChild(root, lens_l);
    w.AddChild(root, lens_r);
    w.SetSceneRoots({root});
    return w;
}

bool Write(const std::string& path, const GlbWriter& writer) {
    const std::vector<uint8_t> bytes = writer.Build();
    if (bytes.empty()) {
        std::fprintf(stderr, "sample_avatar: TinyGLTF could not write %s\n", path.c_str());
        return false;
    }
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        std::fprintf(stderr, "sample_avatar: cannot write %s\n", path.c_str());
        return false;
    }
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    std::fclose(file);
    std::printf("%s (%zu bytes)\n", path.c_str(), bytes.size());
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <samples-dir>  (its mesh/ and pendants/*/ folders must exist)\n", argv[0]);
        return 2;
    }
    const std::string root = argv[1];
    const bool ok =
        Write(root + "/mesh/sample_avatar.glb", Avatar().writer) && Write(root + "/mesh/sample_avatar.vrm", Vrm1()) &&
        Write(root + "/mesh/sample_avatar_vrm0.vrm", Vrm0()) && Write(root + "/pendants/hat/hat.glb", Hat()) &&
        Write(root + "/pendants/glasses/glasses.glb", Glasses());
    return ok ? 0 : 1;
}
