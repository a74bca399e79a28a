// The renderer built without OpenGL (QX3D_WITH_GL=OFF, as for the Windows
// cross build): it reads and checks everything the drawing build does, logs
// the same lines and hands every frame back as it came.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "renderer_fixture.h"

namespace qx3d_test {
namespace {

class NonDrawingTest : public RendererTest {};

TEST_F(NonDrawingTest, FramesComeBackUntouchedAndChecksStillApply) {
    void* handle = nullptr;
    ASSERT_EQ(Create(SampleParam(), &handle), 0) << LogCapture::Joined();
    ASSERT_EQ(qx_avatar3d_load_asset(handle, (SamplesDir() + "/pendants/hat").c_str(), "params.json"), 0);
    for (int channels : {3, 4}) {
        const std::vector<uint8_t> background = Background(64, 48, channels);
        EXPECT_EQ(Rendered(handle, 64, 48, channels), background);
        std::vector<uint8_t> output(background.size(), 0);
        ASSERT_EQ(qx_avatar3d_render(handle, background.data(), output.data(), kFormat, 48, 64, channels), 0);
        EXPECT_EQ(output, background) << "another output buffer gets a copy";
    }
    std::vector<uint8_t> frame = Background(16, 16, 3);
    const std::vector<uint8_t> before = frame;
    EXPECT_EQ(qx_avatar3d_render(handle, frame.data(), frame.data(), 6, 16, 16, 3), 3);
    EXPECT_EQ(qx_avatar3d_render(handle, frame.data(), frame.data(), 7, 16, 16, 2), 4);
    EXPECT_EQ(frame, before);
    EXPECT_TRUE(LogCapture::Contains("|ERROR|render|error 4 bad-frame-shape: "));
    EXPECT_EQ(qx_avatar3d_load_asset(handle, "/nonexistent", "params.json"), 5);
}

// The glTF files are read and checked as in the drawing build.
TEST_F(NonDrawingTest, BrokenMeshFilesAreRefusedAsInTheDrawingBuild) {
    const struct {
        const char* what;
        const char* config;
        const char* mesh_text;  // written as mesh.gltf
        int32_t code;
    } cases[] = {
        {"missing", "[mesh]\nfile = missing.glb\n", nullptr, 7},
        {"not glTF", "[mesh]\nfile = mesh.gltf\n", "not a glTF file", 8},
        {"nothing to draw", "[mesh]\nfile = mesh.gltf\n", R"({"asset":{"version":"2.0"},"nodes":[{}]})", 8},
        {"outside its folder", "[mesh]\nfile = ../mesh.gltf\n", nullptr, 6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string dir = ScratchDir();
        WriteTextFile(dir + "/config.ini", c.config);
        if (c.mesh_text != nullptr) WriteTextFile(dir + "/mesh.gltf", c.mesh_text);
        void* untouched = reinterpret_cast<void*>(static_cast<uintptr_t>(1));
        const AvatarCreateParam param = MakeParam(dir, dir);
        EXPECT_EQ(qx_avatar3d_create_handle(&untouched, &param), c.code) << LogCapture::Joined();
        EXPECT_EQ(untouched, reinterpret_cast<void*>(static_cast<uintptr_t>(1)));
    }
}

// [tracking] is read and checked as in the drawing build; with nothing
// drawn there is no face to follow, so follow = face needs no landmark
// model and frames come back as they came.
TEST_F(NonDrawingTest, TrackingKeysAreCheckedAndFramesComeBackAsTheyCame) {
    const std::string dir = ScratchDir();
    WriteTextFile(dir + "/config.ini",
                  "[mesh]\nfile = sample_avatar.glb\n[tracking]\nfollow = face\n"
                  "model = /nonexistent/landmarks.dat\nsmoothing = 1 0.3\nshow = landmarks\n");
    void* handle = nullptr;
    ASSERT_EQ(Create(MakeParam(dir, SamplesDir() + "/mesh"), &handle), 0) << LogCapture::Joined();
    const std::vector<uint8_t> background = Background(64, 48, 3);
    EXPECT_EQ(Rendered(handle, 64, 48, 3), background);

    WriteTextFile(dir + "/config.ini", "[mesh]\nfile = sample_avatar.glb\n[tracking]\nfollow = hands\n");
    void* refused = nullptr;
    EXPECT_EQ(Create(MakeParam(dir, SamplesDir() + "/mesh"), &refused), 6);
    EXPECT_TRUE(LogCapture::Contains("line 4: [tracking] follow = 'hands': expected none or face"))
        << LogCapture::Joined();
}

}  // namespace
}  // namespace qx3d_test
