/*
 * Writes and reads 8-bit RGB or RGBA images through libspng. Both directions open the file, tie it
 * to a codec context and turn a failing codec result into a message in the caller's error string.
 * The file and the context are owned by smart pointers, so early returns release them too.
 */
#include "png_io.h"

#include <spng.h>

#include <cstdio>
#include <memory>

namespace qx3d_test {
namespace {

struct CtxDeleter {
    void operator()(spng_ctx* ctx) const { spng_ctx_free(ctx); }
};
struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

}  // namespace

bool WritePng(const std::string& path, const Image& image, std::string* error) {
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "wb"));
    if (!file) {
        *error = "cannot create " + path;
        return false;
    }
    // Declared after the file, so it is destroyed first, while the stream it refers to is still
    // open.
    std::unique_ptr<spng_ctx, CtxDeleter> ctx(spng_ctx_new(SPNG_CTX_ENCODER));
    spng_set_png_file(ctx.get(), file.get());
    spng_ihdr ihdr{};
    ihdr.width = static_cast<uint32_t>(image.width);
    ihdr.height = static_cast<uint32_t>(image.height);
    ihdr.bit_depth = 8;
    // Any channel count but 4 is written as RGB, so the pixel buffer must then hold three bytes
    // per pixel.
    ihdr.color_type = image.channels == 4 ? SPNG_COLOR_TYPE_TRUECOLOR_ALPHA : SPNG_COLOR_TYPE_TRUECOLOR;
    spng_set_ihdr(ctx.get(), &ihdr);
    const int rc = spng_encode_image(ctx.get(), image.pixels.data(), image.pixels.size(), SPNG_FMT_PNG,
                                     SPNG_ENCODE_FINALIZE);
    if (rc != 0) {
        *error = std::string("encoding ") + path + ": " + spng_strerror(rc);
        return false;
    }
    return true;
}

bool ReadPng(const std::string& path, int channels, Image* image, std::string* error) {
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
    if (!file) {
        *error = "cannot open " + path;
        return false;
    }
    std::unique_ptr<spng_ctx, CtxDeleter> ctx(spng_ctx_new(0));
    spng_set_png_file(ctx.get(), file.get());
    spng_ihdr ihdr{};
    int rc = spng_get_ihdr(ctx.get(), &ihdr);
    const int format = channels == 4 ? SPNG_FMT_RGBA8 : SPNG_FMT_RGB8;
    size_t size = 0;
    // Each step runs only if the one before succeeded, leaving the first failing code in rc for
    // the message below.
    if (rc == 0) rc = spng_decoded_image_size(ctx.get(), format, &size);
    if (rc == 0) {
        image->pixels.resize(size);
        rc = spng_decode_image(ctx.get(), image->pixels.data(), size, format, 0);
    }
    if (rc != 0) {
        *error = std::string("decoding ") + path + ": " + spng_strerror(rc);
        return false;
    }
    // The shape is set only on success; after a failed decode the pixels may already be resized
    // while these fields keep their old values.
    image->width = static_cast<int>(ihdr.width);
    image->height = static_cast<int>(ihdr.height);
    image->channels = channels;
    return true;
}

}  // namespace qx3d_test
