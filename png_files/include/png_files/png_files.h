// Reading and writing 8-bit RGB or RGBA PNG images (libspng). Every libspng
// result is checked and turned into an error text; nothing is thrown.
//
// The functions work on an open FILE (so that a program opens its files as
// its platform needs, e.g. by a UTF-8 name on Windows); the *_file forms
// open the path with fopen.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

struct PngSize {
    int width = 0;
    int height = 0;
};

struct PngImage {
    int width = 0;
    int height = 0;
    int channels = 0;  // 3 or 4
    std::vector<uint8_t> pixels;
};

// Reads only the header. Returns false and sets error when the file is not
// a readable PNG.
bool read_png_size(std::FILE* file, PngSize& size, std::string& error);

// Reads the image converted to channels (3 RGB, 4 RGBA; gray, palette and
// 16-bit images are converted, a transparent colour becomes alpha) into
// pixels, which must hold exactly width * height * channels bytes of the
// expected size. Fails with error set when the file is unreadable or its
// size is not the expected one (checked before anything is decoded).
bool read_png(std::FILE* file, const PngSize& expected, int channels, uint8_t* pixels,
              std::string& error);

// Writes width x height pixels of channels bytes each, rows top first, and
// flushes; the caller closes the file (and checks that fclose succeeds).
bool write_png(std::FILE* file, const uint8_t* pixels, int width, int height, int channels,
               std::string& error);

// The whole image at its own size, converted to channels.
bool read_png_file(const std::string& path, int channels, PngImage& image, std::string& error);
bool write_png_file(const std::string& path, const PngImage& image, std::string& error);
