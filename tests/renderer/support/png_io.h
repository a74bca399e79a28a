// PNG files for golden images (8-bit RGB or RGBA, rows top first): the
// project's png_files library under the names these suites use.
#ifndef QX3D_TEST_PNG_IO_H
#define QX3D_TEST_PNG_IO_H

#include <string>

#include "png_files/png_files.h"

namespace qx3d_test {

using Image = PngImage;

inline bool WritePng(const std::string& path, const Image& image, std::string* error) {
    return write_png_file(path, image, *error);
}
// Decodes into `channels` (3 or 4) whatever the file stores.
inline bool ReadPng(const std::string& path, int channels, Image* image, std::string* error) {
    return read_png_file(path, channels, *image, *error);
}

}  // namespace qx3d_test

#endif
