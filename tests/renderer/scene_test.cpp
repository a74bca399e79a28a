// The scene library on its own: glTF files loaded into a Model and posed,
// checked against values worked out by hand.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/error_codes.h"
#include "gltf_builder.h"
#include "scene/animation_sampler.h"
#include "scene/gltf_loader.h"
#include "scene/humanoid_bones.h"
#include "scene/pose.h"
#include "scene/skinning.h"
#include "test_support.h"

namespace qx3d_test {
namespace {

qx3d::Model Load(GltfBuilder builder, const std::string& name) {
    const std::string path = ScratchDir() + "/" + name;
    builder.Write(path);
    qx3d::Model model;
    std::string error;
    EXPECT_EQ(qx3d::LoadGltfModel(path, &model, &error), qx3d::kOk) << error;
    return model;
}

TEST(SkinningTest, TwoJointLegStandsWhereWorkedOutByHand) {
    const qx3d::Model model = Load(TwoJointLeg(true), "leg.gltf");
    ASSERT_EQ(model.primitives.size(), 1u);
    ASSERT_EQ(model.skins.size(), 1u);
    qx3d::Pose pose;
    qx3d::RestPose(model, &pose);
    const qx3d::MeshPrimitive& leg = model.primitives[0];
    ASSERT_EQ(leg.vertices.size(), 3u);
    EXPECT_FLOAT_EQ(leg.vertices[1].weights[0], 0.5f) << "weights normalised at load";
    EXPECT_FLOAT_EQ(leg.vertices[1].weights[1], 0.5f);
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const qx3d::Vec3 p = qx3d::PosedPosition(model, leg, leg.vertices[i], pose);
        EXPECT_NEAR(p.x, kLegPosed[3 * i], 1e-5);
        EXPECT_NEAR(p.y, kLegPosed[3 * i + 1], 1e-5);
        EXPECT_NEAR(p.z, kLegPosed[3 * i + 2], 1e-5);
    }
    EXPECT_NEAR(model.bounds.min.x, -1.0f, 1e-5);
    EXPECT_NEAR(model.bounds.max.y, 2.25f, 1e-5);
}

// Keyframes read at one time, against values worked out by hand.
TEST(SamplerTest, EachInterpolationGivesTheHandWorkedValues) {
    using qx3d::Interpolation;
    const float c45 = 0.70710678f, s22 = 0.38268343f, c22 = 0.92387953f;
    const struct {
        const char* what;
        Interpolation interpolation;
        int components;
        bool rotation;
        std::vector<float> times, values;
        float time;
        std::vector<float> expected;
    } cases[] = {
        {"linear, halfway", Interpolation::kLinear, 1, false, {0, 1, 3}, {0, 10, 30}, 0.5f, {5}},
        {"linear, in the longer second interval", Interpolation::kLinear, 1, false, {0, 1, 3}, {0, 10, 30}, 2, {20}},
        {"linear vector", Interpolation::kLinear, 3, false, {0, 2}, {0, 0, 0, 2, 4, -6}, 0.5f, {0.5f, 1, -1.5f}},
        {"before the first key: the first value", Interpolation::kLinear, 1, false, {1, 2}, {7, 9}, 0, {7}},
        {"after the last key: the last value", Interpolation::kLinear, 1, false, {1, 2}, {7, 9}, 5, {9}},
        {"on a key", Interpolation::kLinear, 1, false, {0, 1, 3}, {0, 10, 30}, 1, {10}},
        {"step holds the earlier key", Interpolation::kStep, 1, false, {0, 1, 2}, {1, 2, 3}, 0.99f, {1}},
        {"step on a key takes it", Interpolation::kStep, 1, false, {0, 1, 2}, {1, 2, 3}, 1, {2}},
        // Keys: (in-tangent, value, out-tangent) = (0, 0, 1) at 0 and (3, 4, 0)
        // at 2. At s = 1/2 over an interval of 2: h00 = 1/2, h10 = 1/8,
        // h01 = 1/2, h11 = -1/8, so 1/2*0 + 1/8*2*1 + 1/2*4 - 1/8*2*3 = 1.5.
        {"cubic spline: in-tangent, value, out-tangent",
         Interpolation::kCubicSpline,
         1,
         false,
         {0, 2},
         {0, 0, 1, 3, 4, 0},
         1,
         {1.5f}},
        {"cubic spline on a key: its value", Interpolation::kCubicSpline, 1, false, {0, 2}, {0, 0, 1, 3, 4, 0}, 2, {4}},
        // Halfway from no turn to 90 degrees about z: 45 degrees about z.
        {"rotation: spherical",
         Interpolation::kLinear,
         4,
         true,
         {0, 1},
         {0, 0, 0, 1, 0, 0, c45, c45},
         0.5f,
         {0, 0, s22, c22}},
        // The same 90 degrees written as its negation: still the short way.
        {"rotation: the shorter arc",
         Interpolation::kLinear,
         4,
         true,
         {0, 1},
         {0, 0, 0, 1, 0, 0, -c45, -c45},
         0.5f,
         {0, 0, s22, c22}},
        {"rotation: step", Interpolation::kStep, 4, true, {0, 1}, {0, 0, 0, 1, 0, 0, c45, c45}, 0.5f, {0, 0, 0, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        qx3d::AnimationSampler sampler;
        sampler.interpolation = c.interpolation;
        sampler.components = c.components;
        sampler.times = c.times;
        sampler.values = c.values;
        float out[4] = {};
        qx3d::SampleAt(sampler, c.rotation, c.time, out);
        for (size_t i = 0; i < c.expected.size(); ++i) EXPECT_NEAR(out[i], c.expected[i], 1e-5) << i;
    }
}

// Malformed skins and animations are refused with code 8 and a line naming
// the accessor or node; never a crash.
TEST(SceneLoadTest, MalformedSkinsAndAnimationsAreRefused) {
    const struct {
        const char* what;
        void (*spoil)(GltfBuilder&);
        const char* fragment;
    } cases[] = {
        {"joint index beyond the skin",
         [](GltfBuilder& b) {
             const int joints = b.model.meshes[0].primitives[0].attributes["JOINTS_0"];
             std::vector<unsigned char>& bytes = b.model.buffers[0].data;
             bytes[b.model.bufferViews[static_cast<size_t>(b.model.accessors[static_cast<size_t>(joints)].bufferView)]
                       .byteOffset] = 7;
         },
         "JOINTS_0 (accessor 1): joint index 7 out of range"},
        {"joint node out of range", [](GltfBuilder& b) { b.model.skins[0].joints[1] = 40; },
         "skin 0: joint node 40 out of range"},
        {"fewer inverse bind matrices than joints", [](GltfBuilder& b) { b.model.skins[0].joints.push_back(0); },
         "inverseBindMatrices (accessor 3): fewer matrices than joints"},
        {"sampler times not increasing",
         [](GltfBuilder& b) {
             const int input = b.Floats({0, 1, 1}, TINYGLTF_TYPE_SCALAR, true);
             b.model.animations[0].samplers[0].input = input;
         },
         "animation 0 sampler 0 input (accessor 8): times not increasing"},
        {"sampler output count mismatch",
         [](GltfBuilder& b) { b.model.animations[0].samplers[0].interpolation = "CUBICSPLINE"; },
         "animation 0 sampler 0 output (accessor 5): count 3 where 3 keyframes need 9"},
        {"a cycle in the node tree", [](GltfBuilder& b) { b.model.nodes[1].children = {0}; }, "a cycle"},
        {"channel on a node out of range", [](GltfBuilder& b) { b.model.animations[0].channels[0].target_node = 99; },
         "animation 0 channel 0: target node 99 out of range"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        GltfBuilder builder = KickingLeg();
        c.spoil(builder);
        const std::string path = ScratchDir() + "/spoilt.gltf";
        builder.Write(path);
        qx3d::Model model;
        std::string error;
        EXPECT_EQ(qx3d::LoadGltfModel(path, &model, &error), qx3d::kErrGltf) << error;
        EXPECT_NE(error.find(c.fragment), std::string::npos) << error;
    }
}

// [mesh] front: a model made facing another axis is turned about +y so that
// that axis faces +z. The sample faces +z, its "face" node in front of its
// head; read as facing another way, that way is turned to +z.
TEST(SceneLoadTest, AModelIsTurnedFromItsFrontToPlusZ) {
    const struct {
        qx3d::ModelFront front;
        float x, z;  // where the face lies from the head, in direction
    } cases[] = {
        {qx3d::ModelFront::kPlusZ, 0, 1},
        {qx3d::ModelFront::kMinusZ, 0, -1},
        {qx3d::ModelFront::kPlusX, -1, 0},
        {qx3d::ModelFront::kMinusX, 1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.front));
        qx3d::GltfReadOptions options;
        options.front = c.front;
        qx3d::Model model;
        std::string error;
        ASSERT_EQ(qx3d::LoadGltfModel(std::string(QX3D_TEST_SAMPLES_DIR) + "/mesh/sample_avatar.glb", options, &model,
                                      &error),
                  qx3d::kOk)
            << error;
        qx3d::Pose pose;
        qx3d::RestPose(model, &pose);
        const auto at = [&](const char* node) { return pose.world[static_cast<size_t>(qx3d::FindNode(model, node))]; };
        const float dx = at("face").m[12] - at("head").m[12], dz = at("face").m[14] - at("head").m[14];
        EXPECT_NEAR(dx, 0.33f * c.x, 1e-5);
        EXPECT_NEAR(dz, 0.33f * c.z, 1e-5);
        EXPECT_NEAR(at("face").m[13] - at("head").m[13], 0.27f, 1e-5) << "up stays up";
    }
}

// A humanoid bone by the names that rigging tools give their joints. The
// model holds the listed nodes, all joints of one skin except those marked
// with a leading '-' (a mesh node), and no vertices.
TEST(HumanoidBoneTest, JointNamesSayTheBone) {
    const struct {
        std::vector<std::string> nodes;
        const char* bone;
        int32_t found;
    } cases[] = {
        {{"Hips", "Spine", "Neck", "Head", "HeadTop_End"}, "head", 3},
        {{"mixamorig:Hips", "mixamorig:Neck", "mixamorig:Head", "mixamorig:HeadTop_End"}, "head", 2},
        {{"neck", "HEAD"}, "head", 1},
        {{"upper_arm_l", "upper_arm_r"}, "rightUpperArm", 1},
        {{"upper_arm_l", "upper_arm_r"}, "leftUpperArm", 0},
        {{"UpperArm.R", "UpperArm.L"}, "leftUpperArm", 1},
        {{"upperarm_l", "hand_l"}, "leftUpperArm", 0},
        {{"mixamorig:LeftHand", "mixamorig:LeftHandIndex1"}, "leftHand", 0},
        {{"Bip01", "Bip01 L Hand", "Bip01 R Hand"}, "rightHand", 2},
        {{"J_Bip_C_Neck", "J_Bip_C_Head"}, "head", 1},
        {{"Bip01 Head", "head"}, "head", 1},  // saying it comes before ending with it
        {{"Hand_L"}, "rightHand", -1},
        {{"HeadTop_End", "Forehead"}, "head", -1},
        {{"-head", "skull"}, "head", -1},  // a node that no skin moves is no bone
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.bone) + " in " + c.nodes.front() + ", ...");
        qx3d::Model model;
        qx3d::Skin skin;
        for (const std::string& name : c.nodes) {
            qx3d::SceneNode node;
            node.name = name[0] == '-' ? name.substr(1) : name;
            if (name[0] != '-') skin.joints.push_back(static_cast<int32_t>(model.nodes.size()));
            model.nodes.push_back(node);
        }
        skin.inverse_bind.assign(skin.joints.size(), qx3d::Mat4::Identity());
        model.skins.push_back(skin);
        EXPECT_EQ(qx3d::FindHumanoidBone(model, c.bone), c.found);
    }
}

// A VRM avatar's humanoid map comes before any name; on the sample, whose
// joints the naming rule reads, both agree. A bone's fitted frame stands at
// the centre of its vertices with the avatar's axes, in the VRM 0.x file
// (turned to face +z) as in the others.
TEST(HumanoidBoneTest, TheHumanoidMapComesFirstAndTheFrameFitsTheBone) {
    qx3d::Model named;
    qx3d::SceneNode head, skull;
    head.name = "head";
    skull.name = "skull";
    named.nodes = {head, skull};
    named.skins.push_back({"", {0, 1}, {qx3d::Mat4::Identity(), qx3d::Mat4::Identity()}});
    named.humanoid = {{"head", 1}};
    EXPECT_EQ(qx3d::FindHumanoidBone(named, "head"), 1);

    for (const char* file : {"sample_avatar.glb", "sample_avatar.vrm", "sample_avatar_vrm0.vrm"}) {
        SCOPED_TRACE(file);
        qx3d::Model model;
        std::string error;
        ASSERT_EQ(qx3d::LoadGltfModel(std::string(QX3D_TEST_SAMPLES_DIR) + "/mesh/" + file, &model, &error), qx3d::kOk)
            << error;
        for (const char* bone : {"head", "leftHand", "rightLowerLeg", "chest"}) {
            EXPECT_GE(qx3d::FindHumanoidBone(model, bone), 0) << bone;
        }
        const int32_t node = qx3d::FindHumanoidBone(model, "head");
        ASSERT_EQ(node, qx3d::FindNode(model, "head"));
        qx3d::Pose rest;
        qx3d::RestPose(model, &rest);
        const qx3d::BoneFrame frame = qx3d::FitToBone(model, node);
        const qx3d::Mat4 fitted = rest.world[static_cast<size_t>(node)] * frame.to_node;
        // The generator's head: a sphere of radius 0.34 (the eyes and mouth
        // inside its box) centred 0.22 above the head joint at 1.2.
        EXPECT_NEAR(frame.size, 0.68f, 1e-5);
        const float expected[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 1.42f, 0, 1};
        for (int i = 0; i < 16; ++i) EXPECT_NEAR(fitted.m[i], expected[i], 1e-5) << i;
    }
}

// Every bone a VRM humanoid must have (VRM 1.0's fifteen, and the chest and
// neck that VRM 0.x requires as well) is mapped, in both files, to the
// generator's joint of that part.
TEST(VrmTest, EveryRequiredHumanBoneIsMapped) {
    const struct {
        const char* bone;
        const char* joint;
    } required[] = {
        {"hips", "hips"},
        {"spine", "spine"},
        {"chest", "chest"},
        {"neck", "neck"},
        {"head", "head"},
        {"leftUpperArm", "upper_arm_l"},
        {"leftLowerArm", "lower_arm_l"},
        {"leftHand", "hand_l"},
        {"rightUpperArm", "upper_arm_r"},
        {"rightLowerArm", "lower_arm_r"},
        {"rightHand", "hand_r"},
        {"leftUpperLeg", "upper_leg_l"},
        {"leftLowerLeg", "lower_leg_l"},
        {"leftFoot", "foot_l"},
        {"rightUpperLeg", "upper_leg_r"},
        {"rightLowerLeg", "lower_leg_r"},
        {"rightFoot", "foot_r"},
    };
    for (const char* file : {"sample_avatar.vrm", "sample_avatar_vrm0.vrm"}) {
        qx3d::Model model;
        std::string error;
        ASSERT_EQ(qx3d::LoadGltfModel(std::string(QX3D_TEST_SAMPLES_DIR) + "/mesh/" + file, &model, &error), qx3d::kOk)
            << file << ": " << error;
        for (const auto& r : required) {
            SCOPED_TRACE(std::string(file) + " " + r.bone);
            const auto mapped = std::find_if(model.humanoid.begin(), model.humanoid.end(),
                                             [&](const auto& bone) { return bone.first == r.bone; });
            ASSERT_NE(mapped, model.humanoid.end()) << "not mapped";
            EXPECT_EQ(mapped->second, qx3d::FindNode(model, r.joint));
        }
    }
}

// The generator's VRM 1.0 and VRM 0.x avatars load with their humanoid bones
// and expressions, and both face the viewer (+z).
TEST(VrmTest, BothVersionsLoadWithBonesAndExpressions) {
    for (const char* file : {"sample_avatar.vrm", "sample_avatar_vrm0.vrm"}) {
        SCOPED_TRACE(file);
        qx3d::Model model;
        std::string error;
        ASSERT_EQ(qx3d::LoadGltfModel(std::string(QX3D_TEST_SAMPLES_DIR) + "/mesh/" + file, &model, &error), qx3d::kOk)
            << error;
        EXPECT_NE(model.vrm, qx3d::VrmVersion::kNone);
        EXPECT_EQ(qx3d::FindNode(model, "leftHand"), qx3d::FindNode(model, "hand_l")) << "a bone by its VRM name";
        const auto expression = [&](const char* name) -> const qx3d::Expression* {
            for (const qx3d::Expression& e : model.expressions) {
                if (e.name == name) return &e;
            }
            return nullptr;
        };
        for (const char* name :
             {"blink", "aa", "ih", "ou", "ee", "oh", "happy", "angry", "sad", "relaxed", "surprised"}) {
            EXPECT_NE(expression(name), nullptr) << name;
        }
        ASSERT_NE(expression("blink"), nullptr);
        ASSERT_EQ(expression("blink")->binds.size(), 1u);
        EXPECT_EQ(expression("blink")->binds[0].node, qx3d::FindNode(model, "eyes_mesh"));
        EXPECT_FLOAT_EQ(expression("happy")->binds[0].weight, 0.6f);
        qx3d::Pose pose;
        qx3d::RestPose(model, &pose);
        const auto z = [&](const char* node) {
            return pose.world[static_cast<size_t>(qx3d::FindNode(model, node))].m[14];
        };
        EXPECT_GT(z("face"), z("head") + 0.2f) << "the face towards the viewer";
    }
}

}  // namespace
}  // namespace qx3d_test
