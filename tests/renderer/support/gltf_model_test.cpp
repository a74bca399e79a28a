/*
 * Writes a built glTF model and a small config into a scratch directory, creates a handle on that
 * directory and returns one drawn frame.
 */
#include "gltf_model_test.h"

#include <filesystem>

namespace qx3d_test {

std::vector<uint8_t> GltfModelTest::DrawBuilt(GltfBuilder builder, const std::string& name, int width, int height,
                                              int frame) {
    const std::string dir = ScratchDir() + "/" + name;
    std::filesystem::create_directories(dir);
    builder.Write(dir + "/model.gltf");
    WriteTextFile(dir + "/config.ini", "[mesh]\nfile = model.gltf\n[animation]\nidle = none\n");
    void* handle = nullptr;
    EXPECT_EQ(Create(MakeParam(dir, dir), &handle), 0) << LogCapture::Joined();
    std::vector<uint8_t> image;
    // Earlier frames are drawn only to advance the handle; frame = 2 renders three times and keeps
    // the third.
    for (int i = 0; handle != nullptr && i <= frame; ++i) image = Rendered(handle, width, height, 3);
    return image;
}

}  // namespace qx3d_test
