// Shared helpers of the renderer tests: where the samples and golden images
// are, scratch directories, create blocks, background frames, log capture
// and image comparison.
#ifndef QX3D_TEST_SUPPORT_H
#define QX3D_TEST_SUPPORT_H

#include <cstdint>
#include <string>
#include <vector>

#include "qx_avatar3d.h"

namespace qx3d_test {

std::string SamplesDir();  // the repository's samples/
std::string GoldenDir();   // tests/renderer/golden/
std::string CorpusDir();   // glTF corpus; QX3D_CORPUS_DIR overrides the default
bool UpdateGoldens();      // QX3D_UPDATE_GOLDEN=1: write references instead of comparing

// A fresh empty directory for the running test, under the build tree.
std::string ScratchDir();
void WriteTextFile(const std::string& path, const std::string& text);

AvatarCreateParam MakeParam(const std::string& model_dir, const std::string& mesh_dir, uint64_t option_u64 = 0,
                            uint32_t option_u32 = 1, const std::string& config_file = "config.ini");
// The block for the committed sample avatar.
AvatarCreateParam SampleParam(uint64_t option_u64 = 0);

// A deterministic, busy background: gradients with a checker, so that any
// stray write shows.
std::vector<uint8_t> Background(int width, int height, int channels);

struct Diff {
    int max = 0;           // largest per-channel difference
    double mean = 0.0;     // mean per-channel difference
    size_t differing = 0;  // pixels with any difference
};
Diff Compare(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, int channels);
// How many pixels differ by more than `tolerance` in some channel.
size_t PixelsDifferingBy(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, int channels, int tolerance);

// Collects the renderer's log lines (installed with level 4 unless told).
class LogCapture {
public:
    static void Install(int32_t level = 4);  // in renderer_fixture.cpp
    static void Clear();
    static std::vector<std::string> Lines();
    static bool Contains(const std::string& text);
    static std::string Joined();  // every line, for failure messages
    static void Callback(const char* line);
};

}  // namespace qx3d_test

#endif
