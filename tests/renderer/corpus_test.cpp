// Real-world glTF files from the shared corpus (when it is there): each
// loads as the avatar and draws something into the frame.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "renderer_fixture.h"

namespace qx3d_test {
namespace {

// Finds the .gltf and .glb files one folder below the corpus root and takes each through create,
// render and destroy. A config.ini written for each round names the file, and the file's own
// folder serves as mesh directory, so buffers and images beside it stay within reach. A missing or
// empty corpus skips the test.
class CorpusTest : public RendererTest {};

TEST_F(CorpusTest, EveryModelLoadsAndDraws) {
    const std::filesystem::path corpus = CorpusDir();
    if (!std::filesystem::is_directory(corpus)) GTEST_SKIP() << "no glTF corpus at " << corpus;
    std::vector<std::filesystem::path> models;
    for (const auto& folder : std::filesystem::directory_iterator(corpus)) {
        if (!folder.is_directory()) continue;
        for (const auto& file : std::filesystem::directory_iterator(folder.path())) {
            const std::string ext = file.path().extension().string();
            if (ext == ".gltf" || ext == ".glb") models.push_back(file.path());
        }
    }
    if (models.empty()) GTEST_SKIP() << "the corpus at " << corpus << " holds no .gltf or .glb";
    for (const std::filesystem::path& model : models) {
        // Names the model in any failure below, since one test body covers the whole corpus.
        SCOPED_TRACE(model.string());
        const std::string dir = ScratchDir();
        WriteTextFile(dir + "/config.ini",
                      "[mesh]\nfile = " + model.filename().string() + "\n[animation]\nidle = none\n");
        void* handle = nullptr;
        QX3D_CREATE_OR_SKIP(handle, MakeParam(dir, model.parent_path().string()));
        const std::vector<uint8_t> background = Background(96, 96, 4);
        const std::vector<uint8_t> frame = Rendered(handle, 96, 96, 4);
        EXPECT_GT(Compare(frame, background, 4).differing, 30u) << "the model shows in the frame";
        ASSERT_EQ(qx_avatar3d_destroy_handle(handle), 0);
        // Takes the handle just destroyed off the fixture's list, so that no stale entry is left
        // for later rounds.
        handles_.pop_back();
    }
}

}  // namespace
}  // namespace qx3d_test
