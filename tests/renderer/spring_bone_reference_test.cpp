// Our spring bones against three-vrm's own simulation, run in Node on the
// same file under the same scripted head motion at the same frame rate: the
// joints' world positions frame by frame. three-vrm and three are installed
// (pinned) by scripts/reference/install_three_vrm.sh into the build tree;
// without Node or the packages the test skips with the reason.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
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

constexpr float kFps = 30.0f;
constexpr int kFrames = 120;
// Where the two part: three-vrm measures a bone's length from its tail
// node's transform as it stood before the bones above turned in that step,
// so that a link below a swinging one is briefly a few millimetres too long
// or short in its reckoning (the drawn link keeps its length in both); the
// rest is floats against doubles. Measured at most 3.7 mm over these
// cases, the joints at rest being 10 to 20 cm from the head.
constexpr float kTolerance = 5e-3f;  // metres
const char* const kJoints[] = {"hair0", "hair1", "hair2"};

// The head's local translation and rotation at a frame: at rest at frame 0,
// then swaying, bobbing and turning at once.
void HeadAt(int frame, float t[3], float r[4]) {
    const float s = static_cast<float>(frame) / kFps;
    const float two_pi = 2.0f * qx3d::kPi;
    t[0] = 0.15f * std::sin(two_pi * s / 1.5f);
    t[1] = 1.0f + 0.05f * std::sin(two_pi * s / 0.7f);
    t[2] = 0.08f * std::sin(two_pi * s / 2.3f);
    const float half = 0.5f * 0.6f * std::sin(two_pi * s / 2.0f);
    const float axis[3] = {0.3f, 0.9f, 0.3f};
    const float n = std::sqrt(axis[0] * axis[0] + axis[1] * axis[1] + axis[2] * axis[2]);
    for (int i = 0; i < 3; ++i) r[i] = axis[i] / n * std::sin(half);
    r[3] = std::cos(half);
}

std::string ReadAll(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// three-vrm's joints, frame by frame (x y z per joint), from Node.
std::vector<std::vector<float>> Reference(const std::string& file, const std::string& motion) {
    const std::string cache = QX3D_THREE_VRM_CACHE;
    const std::string errors = file + ".stderr";
    // Without a sanitizer runtime the tests may preload: Node is not ours.
    std::string command =
        "env -u LD_PRELOAD node '" + cache + "/three_vrm_springs.mjs' '" + file + "' '" + motion + "' 30 head";
    for (const char* joint : kJoints) command += std::string(" ") + joint;
    command += " 2>'" + errors + "'";
    std::vector<std::vector<float>> frames;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return frames;
    std::string out;
    char chunk[4096];
    for (size_t got; (got = fread(chunk, 1, sizeof(chunk), pipe)) > 0;) out.append(chunk, got);
    const int status = pclose(pipe);
    EXPECT_EQ(status, 0) << command << "\n" << ReadAll(errors);
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream values(line);
        std::vector<float> frame;
        for (float v; values >> v;) frame.push_back(v);
        frames.push_back(frame);
    }
    return frames;
}

TEST(SpringBoneReferenceTest, JointsFollowThreeVrmsUnderAScriptedHeadMotion) {
    const std::string cache = QX3D_THREE_VRM_CACHE;
    if (std::filesystem::exists(cache + "/unavailable.txt")) GTEST_SKIP() << ReadAll(cache + "/unavailable.txt");
    if (!std::filesystem::is_directory(cache + "/node_modules/@pixiv/three-vrm")) {
        GTEST_SKIP() << "three-vrm is not installed in " << cache << " (scripts/reference/install_three_vrm.sh)";
    }
    struct Case {
        const char* name;
        bool vrm0;
        Spring spring;
    };
    Spring swinging;
    swinging.stiffness = 1.0f;
    swinging.gravity = 0.5f;
    swinging.drag = 0.3f;
    Spring sphere = swinging;
    sphere.collider_radius = 0.08f;
    sphere.offset[0] = 0.12f;
    sphere.offset[1] = -0.12f;
    sphere.offset[2] = 0.03f;
    Spring capsule = sphere;
    capsule.capsule = true;
    capsule.offset[0] = 0.0f;
    capsule.tail[0] = 0.25f;
    capsule.tail[1] = -0.1f;
    capsule.tail[2] = -0.05f;
    Spring centred = sphere;
    centred.center = true;
    const Case cases[] = {
        {"swinging", false, swinging}, {"sphere", false, sphere}, {"capsule", false, capsule},
        {"centred", false, centred},   {"vrm0", true, sphere},    {"vrm0 centred", true, centred},
    };
    std::string motion_text;
    for (int f = 0; f < kFrames; ++f) {
        float t[3], r[4];
        HeadAt(f, t, r);
        char line[256];
        std::snprintf(line, sizeof(line), "%.9g %.9g %.9g %.9g %.9g %.9g %.9g\n", t[0], t[1], t[2], r[0], r[1], r[2],
                      r[3]);
        motion_text += line;
    }
    const std::string scratch = ScratchDir();
    const std::string motion = scratch + "/spring_motion.txt";
    WriteTextFile(motion, motion_text);
    for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        const std::string file = scratch + "/spring_reference_" + std::to_string(i) + ".gltf";
        GltfBuilder builder = c.vrm0 ? Vrm0(c.spring) : Vrm1(c.spring);
        builder.Write(file);
        qx3d::Model model;
        std::string error;
        ASSERT_EQ(qx3d::LoadGltfModel(file, &model, &error), qx3d::kOk) << error;
        const std::vector<std::vector<float>> reference = Reference(file, motion);
        ASSERT_EQ(reference.size(), static_cast<size_t>(kFrames));

        qx3d::SpringBoneState state;
        qx3d::PrepareSpringBones(model, &state);
        qx3d::Pose pose;
        const size_t head = static_cast<size_t>(qx3d::FindNode(model, "head"));
        float worst = 0.0f;
        int worst_frame = 0;
        for (int f = 0; f < kFrames; ++f) {
            qx3d::BeginPose(model, &pose);
            HeadAt(f, pose.local[head].t, pose.local[head].r);
            pose.local[head].animated = true;
            qx3d::ComposePose(model, &pose);
            qx3d::AdvanceSpringBones(model, static_cast<uint64_t>(f), 1.0f / kFps, &state, &pose);
            ASSERT_EQ(reference[static_cast<size_t>(f)].size(), 9u);
            for (size_t j = 0; j < 3; ++j) {
                const qx3d::Mat4& world = pose.world[static_cast<size_t>(qx3d::FindNode(model, kJoints[j]))];
                const float* theirs = &reference[static_cast<size_t>(f)][j * 3];
                // A VRM 0.x file is turned half about y to face the viewer
                // here; three-vrm keeps the file's axes.
                const float sign = c.vrm0 ? -1.0f : 1.0f;
                const float dx = world.m[12] - sign * theirs[0], dy = world.m[13] - theirs[1],
                            dz = world.m[14] - sign * theirs[2];
                const float distance = std::sqrt(dx * dx + dy * dy + dz * dz);
                if (distance > worst) {
                    worst = distance;
                    worst_frame = f;
                }
            }
        }
        EXPECT_LE(worst, kTolerance) << "at frame " << worst_frame;
        std::printf("%s: the joints at most %.2g m from three-vrm's (frame %d)\n", c.name, worst, worst_frame);
    }
}

}  // namespace
}  // namespace qx3d_test
