// Spring bones through the exported functions: a VRM head whose hair
// carries a triangle, bobbing by its clip. The hair swings (the frames
// differ from the same avatar without its springs), and a render worker and
// an in-process handle draw the same frames, bit for bit.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "renderer_fixture.h"
#include "spring_avatar.h"

namespace qx3d_test {
namespace {

constexpr int kWidth = 320, kHeight = 240, kFrames = 24;

class SpringBoneRenderTest : public RendererTest {
protected:
    // A model directory: the hairy head as a VRM 1.0 file, a triangle of
    // hair hanging on its middle link, the head bobbing up and down each
    // second; without `springs` the same file lacking VRMC_springBone.
    static std::string AvatarDir(const std::string& name, bool springs) {
        Spring spring;
        spring.stiffness = 0.5f;
        spring.gravity = 1.0f;
        GltfBuilder b = Vrm1(spring);
        if (!springs) b.model.extensions.erase("VRMC_springBone");
        const int hair = b.TriangleNode({0, 0, 0, 0.2f, 0, 0, 0.1f, -0.3f, 0});
        b.model.nodes[3].children.push_back(hair);  // hair1
        b.Channel(0, 1, "translation", {0, 0.5f, 1}, {0, 1, 0, 0, 1.4f, 0, 0, 1, 0});
        const std::string dir = ScratchDir() + "/" + name;
        std::filesystem::create_directories(dir);
        b.Write(dir + "/head.gltf");
        WriteTextFile(dir + "/config.ini", "[mesh]\nfile = head.gltf\n");
        return dir;
    }

    std::vector<std::vector<uint8_t>> Draw(const std::string& dir, const char* process) {
        ScopedVariable mode("QX3D_RENDER_PROCESS", process);
        void* handle = nullptr;
        std::vector<std::vector<uint8_t>> frames;
        if (Create(MakeParam(dir, dir), &handle) != 0) return frames;
        for (int i = 0; i < kFrames; ++i) frames.push_back(Rendered(handle, kWidth, kHeight, 3));
        return frames;
    }
};

TEST_F(SpringBoneRenderTest, HairSwingsAndBothHandlesDrawTheSameFrames) {
    const std::string dir = AvatarDir("springs", true);
    void* probe = nullptr;
    QX3D_CREATE_OR_SKIP(probe, MakeParam(dir, dir));
    const auto by_worker = Draw(dir, "worker");
    const auto in_process = Draw(dir, "inline");
    const auto without = Draw(AvatarDir("no_springs", false), "inline");
    ASSERT_EQ(by_worker.size(), static_cast<size_t>(kFrames)) << LogCapture::Joined();
    ASSERT_EQ(in_process.size(), static_cast<size_t>(kFrames));
    ASSERT_EQ(without.size(), static_cast<size_t>(kFrames));
    size_t swung = 0;
    for (int i = 0; i < kFrames; ++i) {
        SCOPED_TRACE("frame " + std::to_string(i));
        EXPECT_TRUE(by_worker[static_cast<size_t>(i)] == in_process[static_cast<size_t>(i)]);
        swung =
            std::max(swung, Compare(in_process[static_cast<size_t>(i)], without[static_cast<size_t>(i)], 3).differing);
    }
    EXPECT_GT(swung, 50u) << "the hair hangs and swings where the springs are";
}

}  // namespace
}  // namespace qx3d_test
