// Reading and writing 8-bit RGB or RGBA PNG images (libspng, the PNG library
// that the renderer's tools use too).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct PngSize {
    int width = 0;
    int height = 0;
};

// Reads only the header. Returns false and sets error when the file is not
// a readable PNG.
bool read_png_size(const std::string& path, PngSize& size, std::string& error);

// Reads the image converted to channels (3 RGB, 4 RGBA; gray, palette and
// 16-bit images are converted) into pixels, which must hold exactly
// width * height * channels bytes of the expected size. Fails with error set
// when the file is unreadable or its size is not expected.
bool read_png(const std::string& path, const PngSize& expected, int channels, uint8_t* pixels,
              std::string& error);

// Writes width x height pixels of channels bytes each, rows top first.
bool write_png(const std::string& path, const uint8_t* pixels, int width, int height,
               int channels, std::string& error);
