// PNG files for golden images: 8-bit RGB or RGBA, rows top first.
#ifndef QX3D_TEST_PNG_IO_H
#define QX3D_TEST_PNG_IO_H

#include <cstdint>
#include <string>
#include <vector>

namespace qx3d_test {

struct Image {
    int width = 0;
    int height = 0;
    int channels = 0;  // 3 or 4
    std::vector<uint8_t> pixels;
};

bool WritePng(const std::string& path, const Image& image, std::string* error);
// Decodes into `channels` (3 or 4) whatever the file stores.
bool ReadPng(const std::string& path, int channels, Image* image, std::string* error);

}  // namespace qx3d_test

#endif
