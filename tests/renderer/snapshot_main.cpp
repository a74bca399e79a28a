// Renders the sample avatar over the test background and writes the frame
// as a PNG, so a person can look at what the renderer draws.
//   qx3d_snapshot out.png [width height channels pendant_dir frame option_u64 model_dir mesh_dir]
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "png_io.h"
#include "qx_avatar3d.h"
#include "test_support.h"

namespace {

void PrintLine(const char* line) { std::fprintf(stderr, "%s\n", line); }

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr,
                     "usage: %s out.png [width height channels pendant_dir frame option_u64 model_dir mesh_dir]\n",
                     argv[0]);
        // Status 2 marks a wrong command line; a failure while rendering or writing gives 1.
        return 2;
    }
    const int width = argc > 2 ? std::atoi(argv[2]) : 320;
    const int height = argc > 3 ? std::atoi(argv[3]) : 240;
    const int channels = argc > 4 ? std::atoi(argv[4]) : 3;
    const std::string pendants = argc > 5 ? argv[5] : "";
    const int frame = argc > 6 ? std::atoi(argv[6]) : 0;
    // Base 0 lets the prefix choose the radix: "0x10" is 16, "010" is 8 and "10" is ten.
    const uint64_t options = argc > 7 ? std::strtoull(argv[7], nullptr, 0) : 0;

    // Set before the handle is created, so that lines logged during creation reach standard error
    // too.
    qx_avatar3d_set_log_callback(&PrintLine, 4);
    // The two directories count only as a pair: with model_dir but no mesh_dir, argc is 9 and the
    // sample is drawn.
    const AvatarCreateParam param =
        argc > 9 ? qx3d_test::MakeParam(argv[8], argv[9], options) : qx3d_test::SampleParam(options);
    void* handle = nullptr;
    int32_t code = qx_avatar3d_create_handle(&handle, &param);
    if (code != 0) return 1;
    code = qx_avatar3d_load_asset(handle, pendants.c_str(), "params.json");
    if (code != 0) return 1;
    std::vector<uint8_t> pixels = qx3d_test::Background(width, height, channels);
    // Renders frame + 1 times on one handle, stopping at the first error. With frame 2, calls 0
    // and 1 draw into scratch copies and call 2 into pixels, so the picture holds one avatar over
    // an untouched background.
    for (int i = 0; i <= frame && code == 0; ++i) {
        if (i < frame) {
            std::vector<uint8_t> scratch = pixels;
            code = qx_avatar3d_render(handle, scratch.data(), scratch.data(), 7, height, width, channels);
        } else {
            code = qx_avatar3d_render(handle, pixels.data(), pixels.data(), 7, height, width, channels);
        }
    }
    // Comes before the check of code, so that a failed render releases the handle as well.
    qx_avatar3d_destroy_handle(handle);
    if (code != 0) return 1;
    qx3d_test::Image image{width, height, channels, pixels};
    std::string error;
    if (!qx3d_test::WritePng(argv[1], image, &error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    return 0;
}
