// The scene library on its own: glTF files loaded into a Model and posed,
// checked against values worked out by hand.
#include <gtest/gtest.h>

#include <string>

#include "core/error_codes.h"
#include "gltf_builder.h"
#include "scene/gltf_loader.h"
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
    EXPECT_FLOAT_EQ(leg.vertices[2].weights[0], 0.5f) << "weights normalised at load";
    EXPECT_FLOAT_EQ(leg.vertices[2].weights[1], 0.5f);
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

}  // namespace
}  // namespace qx3d_test
