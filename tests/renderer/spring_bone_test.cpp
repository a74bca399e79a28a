// Spring bones: read from VRM 1.0 and VRM 0.x files made here, and swung
// frame by frame behind a scripted head, checked against what the motion
// must do (hang under gravity, stay out of colliders, trail the head, move
// rigidly with its centre, give the same result for the same frames).
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/error_codes.h"
#include "gltf_builder.h"
#include "scene/gltf_loader.h"
#include "scene/pose.h"
#include "scene/spring_bone_simulation.h"
#include "spring_avatar.h"
#include "test_support.h"

namespace qx3d_test {
namespace {

using tinygltf::Value;

constexpr float kFrameSeconds = 1.0f / 30.0f;

// The first spring's joints in a VRMC_springBone extension.
Value::Array& Joints(Value::Object* extension) {
    return (*extension)["springs"].Get<Value::Array>()[0].Get<Value::Object>()["joints"].Get<Value::Array>();
}

qx3d::Model Load(GltfBuilder builder, const std::string& name) {
    const std::string path = ScratchDir() + "/" + name;
    builder.Write(path);
    qx3d::Model model;
    std::string error;
    EXPECT_EQ(qx3d::LoadGltfModel(path, &model, &error), qx3d::kOk) << error;
    return model;
}

qx3d::Vec3 WorldOf(const qx3d::Pose& pose, int32_t node) {
    const qx3d::Mat4& m = pose.world[static_cast<size_t>(node)];
    return {m.m[12], m.m[13], m.m[14]};
}

float Distance(const qx3d::Vec3& a, const qx3d::Vec3& b) {
    return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z));
}

// Drives a model frame by frame: the head at `head_at(frame)` (a
// translation from its rest place), the springs advanced after it.
class Driver {
public:
    explicit Driver(const qx3d::Model& model) : model_(model) {
        qx3d::PrepareSpringBones(model_, &state_);
        head_ = qx3d::FindNode(model_, "head");
    }
    template <typename HeadAt>
    void Run(uint64_t first, uint64_t end, HeadAt head_at) {
        for (uint64_t frame = first; frame < end; ++frame) {
            qx3d::BeginPose(model_, &pose_);
            qx3d::Pose::Local& head = pose_.local[static_cast<size_t>(head_)];
            const qx3d::Vec3 move = head_at(frame);
            head.t[0] += move.x;
            head.t[1] += move.y;
            head.t[2] += move.z;
            head.animated = true;
            qx3d::ComposePose(model_, &pose_);
            qx3d::AdvanceSpringBones(model_, frame, kFrameSeconds, &state_, &pose_);
        }
    }
    qx3d::Vec3 At(const char* node) const { return WorldOf(pose_, qx3d::FindNode(model_, node)); }
    const qx3d::Pose& pose() const { return pose_; }

private:
    const qx3d::Model& model_;
    qx3d::SpringBoneState state_;
    qx3d::Pose pose_;
    int32_t head_ = -1;
};

qx3d::Vec3 Still(uint64_t) { return {0, 0, 0}; }

// The tail's place after two seconds of each spring, against what its
// forces must have done to it.
TEST(SpringBoneTest, ChainsSettleWhereTheirForcesAndCollidersPutThem) {
    struct Case {
        const char* name;
        Spring spring;
        float tail_y_at_most, tail_y_at_least;  // hair2's height, the head at y = 1
    };
    Spring stiff;
    stiff.stiffness = 1.0f;
    stiff.gravity = 0.0f;
    Spring hanging;
    hanging.gravity = 2.0f;
    Spring on_sphere = hanging;
    on_sphere.collider_radius = 0.1f;
    on_sphere.offset[1] = -0.15f;
    Spring on_capsule = on_sphere;
    on_capsule.capsule = true;
    on_capsule.offset[0] = 0.0f;
    on_capsule.tail[0] = 0.3f;
    on_capsule.tail[1] = -0.15f;
    const Case cases[] = {
        // Nothing but its stiffness: it stays straight out.
        {"stiffness only", stiff, 1.0f + 1e-4f, 1.0f - 1e-4f},
        // Gravity alone: it hangs straight down from the head.
        {"gravity only", hanging, 1.0f - 2 * kLink + 0.01f, 1.0f - 2 * kLink - 1e-3f},
        // A sphere under it: it rests on the sphere, above where it would hang.
        {"sphere", on_sphere, 1.0f - 0.1f, 1.0f - 2 * kLink + 0.03f},
        // A capsule under it, along x: kept above the whole segment, nearly level.
        {"capsule", on_capsule, 1.0f, 1.0f - 0.05f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const qx3d::Model model = Load(Vrm1(c.spring), std::string("spring_") + c.name + ".gltf");
        ASSERT_EQ(model.springs.chains.size(), 1u);
        ASSERT_EQ(model.springs.chains[0].sections.size(), 2u);
        Driver driver(model);
        driver.Run(0, 60, Still);
        const qx3d::Vec3 head = driver.At("hair0");
        const qx3d::Vec3 middle = driver.At("hair1"), tail = driver.At("hair2");
        EXPECT_NEAR(Distance(head, middle), kLink, 1e-4f) << "links keep their length";
        EXPECT_NEAR(Distance(middle, tail), kLink, 1e-4f);
        EXPECT_LE(tail.y, c.tail_y_at_most);
        EXPECT_GE(tail.y, c.tail_y_at_least);
        if (c.spring.collider_radius > 0.0f) {
            // Neither tail sinks into the collider (its radius plus the hit
            // radius) by more than gravity pulls it in one step: the tail
            // pushed out is brought back to its length from the head after.
            const float reach = c.spring.collider_radius + c.spring.hit_radius - 0.015f;
            for (const qx3d::Vec3& p : {middle, tail}) {
                qx3d::Vec3 nearest{c.spring.offset[0], 1.0f + c.spring.offset[1], 0};
                if (c.spring.capsule) nearest.x = std::min(std::max(p.x, 0.0f), 0.3f);
                EXPECT_GE(Distance(p, nearest), reach);
            }
        }
    }
}

// A head that moves up and back down: the hair lags behind it, then comes
// back to its posed direction. With the head as centre it moves as one with
// the head instead.
TEST(SpringBoneTest, HairTrailsAMovingHeadUnlessItsCentreMovesWithIt) {
    const auto bob = [](uint64_t frame) {
        return qx3d::Vec3{0, frame >= 10 && frame < 20 ? 0.02f * static_cast<float>(frame - 9) : 0.0f, 0};
    };
    for (bool center : {false, true}) {
        SCOPED_TRACE(center ? "centre: the head" : "no centre");
        Spring spring;
        spring.stiffness = 2.0f;
        spring.center = center;
        const qx3d::Model model = Load(Vrm1(spring), center ? "centred.gltf" : "uncentred.gltf");
        Driver driver(model);
        driver.Run(0, 20, bob);
        const float lag = driver.At("hair0").y - driver.At("hair2").y;  // the tail below the head while rising
        if (center) {
            EXPECT_NEAR(lag, 0.0f, 1e-4f);
        } else {
            EXPECT_GT(lag, 0.02f);
        }
        driver.Run(20, 200, bob);
        EXPECT_NEAR(driver.At("hair2").y, 1.0f, 2e-3f) << "back straight out";
    }
}

// The same frames give the same joints, bit for bit, whatever happened to
// another state; a frame drawn again holds; going back starts over at rest.
TEST(SpringBoneTest, TheSameFramesGiveTheSameJoints) {
    Spring spring;
    spring.stiffness = 0.5f;
    spring.gravity = 1.0f;
    spring.collider_radius = 0.05f;
    spring.offset[0] = 0.15f;
    spring.offset[1] = -0.1f;
    const qx3d::Model model = Load(Vrm1(spring), "determinism.gltf");
    const auto sway = [](uint64_t frame) {
        return qx3d::Vec3{0.05f * std::sin(0.3f * static_cast<float>(frame)), 0, 0.02f * static_cast<float>(frame % 7)};
    };
    Driver first(model), second(model);
    first.Run(0, 90, sway);
    second.Run(0, 45, sway);
    second.Run(45, 45 + 1, sway);  // frame 45 ...
    second.Run(45, 90, sway);      // ... drawn twice
    for (const char* node : {"hair0", "hair1", "hair2"}) {
        const qx3d::Vec3 a = first.At(node), b = second.At(node);
        EXPECT_EQ(a.x, b.x) << node;
        EXPECT_EQ(a.y, b.y) << node;
        EXPECT_EQ(a.z, b.z) << node;
    }
    Driver rewound(model);
    rewound.Run(0, 90, sway);
    rewound.Run(3, 4, sway);
    const qx3d::Vec3 rest = rewound.At("hair2");
    EXPECT_NEAR(rest.y, 1.0f, 1e-5f) << "frame 3 after frame 89 starts at rest";
}

// VRM 0.x: every node under the group's root bone sways, the last toward a
// tail 7 cm beyond it, kept off the sphere collider of the collider group.
TEST(SpringBoneTest, Vrm0GroupsSwayEveryNodeUnderTheirRootBones) {
    Spring spring;
    spring.gravity = 2.0f;
    spring.collider_radius = 0.1f;
    spring.offset[0] = 0.1f;
    spring.offset[1] = -0.15f;
    spring.offset[2] = 0.05f;
    const qx3d::Model model = Load(Vrm0(spring), "vrm0.gltf");
    ASSERT_EQ(model.springs.chains.size(), 1u);
    const auto& sections = model.springs.chains[0].sections;
    ASSERT_EQ(sections.size(), 3u);
    EXPECT_EQ(sections[2].tail, -1);
    EXPECT_NEAR(sections[2].tail_offset[0], 0.07f, 1e-6f);
    ASSERT_EQ(model.springs.colliders.size(), 1u);
    EXPECT_NEAR(model.springs.colliders[0].offset[2], 0.05f, 1e-6f) << "z turned back to glTF's axes";
    EXPECT_TRUE(model.springs.ignored.empty());
    Driver driver(model);
    driver.Run(0, 60, Still);
    const qx3d::Vec3 middle = driver.At("hair1"), tail = driver.At("hair2");
    // The VRM 0.x file turns about y to face the viewer: the collider's
    // centre in model space is the offset turned half a turn.
    const qx3d::Vec3 sphere{-0.1f, 0.85f, -0.05f};
    EXPECT_GE(Distance(middle, sphere), 0.12f - 1e-3f);
    EXPECT_GE(Distance(tail, sphere), 0.12f - 1e-3f);
    EXPECT_LT(tail.y, 1.0f - 0.05f) << "it hangs";

    // A group naming its root bone over and over sways no more than a few
    // thousand sections in all, the rest left out.
    GltfBuilder repeated = Vrm0(spring);
    Value& group = repeated.model.extensions["VRM"]
                       .Get<Value::Object>()["secondaryAnimation"]
                       .Get<Value::Object>()["boneGroups"]
                       .Get<Value::Array>()[0];
    group.Get<Value::Object>()["bones"] = Value(Value::Array(5000, Value(2)));
    const qx3d::Model crowded = Load(repeated, "vrm0_repeated.gltf");
    size_t swaying = 0;
    for (const qx3d::SpringChain& chain : crowded.springs.chains) swaying += chain.sections.size();
    EXPECT_GT(swaying, 1000u);
    EXPECT_LT(swaying, 5000u);
    EXPECT_FALSE(crowded.springs.ignored.empty());
}

// What the files get wrong is left out with a line; the rest still loads
// and the avatar with it.
TEST(SpringBoneTest, BadSpringsAndCollidersAreLeftOutWithALine) {
    struct Case {
        const char* name;
        void (*spoil)(Value::Object* extension);
        size_t chains;
        const char* line;
    };
    const Case cases[] = {
        {"negative radius",
         [](Value::Object* e) {
             (*e)["colliders"]
                 .Get<Value::Array>()[0]
                 .Get<Value::Object>()["shape"]
                 .Get<Value::Object>()["sphere"]
                 .Get<Value::Object>()["radius"] = Value(-1.0);
         },
         1, "colliders[0].radius"},
        {"missing node", [](Value::Object* e) { Joints(e)[1].Get<Value::Object>()["node"] = Value(42); }, 0,
         "joints[1]: node 42"},
        {"not a number",
         [](Value::Object* e) { Joints(e)[0].Get<Value::Object>()["stiffness"] = Value(std::string("x")); }, 0,
         "joints[0].stiffness"},
        {"not descending", [](Value::Object* e) { Joints(e)[2].Get<Value::Object>()["node"] = Value(5); }, 0,
         "joints[2]: does not descend"},
        {"a joint twice", [](Value::Object* e) { Joints(e)[2].Get<Value::Object>()["node"] = Value(3); }, 0,
         "joints[2]: does not descend"},
        {"one joint", [](Value::Object* e) { Joints(e).resize(1); }, 0, "fewer than two joints"},
    };
    Spring spring;
    spring.collider_radius = 0.1f;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GltfBuilder b = Vrm1(spring);
        c.spoil(&b.model.extensions["VRMC_springBone"].Get<Value::Object>());
        const qx3d::Model model = Load(b, std::string("bad_") + c.name + ".gltf");
        EXPECT_EQ(model.springs.chains.size(), c.chains);
        std::string lines;
        for (const std::string& line : model.springs.ignored) lines += line + "\n";
        EXPECT_NE(lines.find(c.line), std::string::npos) << lines;
        Driver driver(model);
        driver.Run(0, 10, Still);  // steps what is left without fault
    }
}

}  // namespace
}  // namespace qx3d_test
