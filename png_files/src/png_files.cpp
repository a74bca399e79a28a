/*
 * Moves 8-bit pixels between memory and PNG streams through libspng. Both readers start with the
 * same header step, each on a decoder of its own, so the stream must stand at the start of the PNG
 * for each call. The path forms wrap the stream forms: they open the file, size or check the
 * buffer, and put the path in front of the error. libspng calls run as a chain in which the first
 * non-zero result skips the rest and becomes the error text.
 */
#include "png_files/png_files.h"

#include <spng.h>

#include <cerrno>
#include <cstring>
#include <memory>

namespace {

struct ContextDeleter {
    void operator()(spng_ctx* context) const { spng_ctx_free(context); }
};
using Context = std::unique_ptr<spng_ctx, ContextDeleter>;

// unique_ptr does not call its deleter on null, so a failed fopen closes nothing.
struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// A decoder on the file with its header read; null and error set when the
// file is not a PNG.
Context open_decoder(std::FILE* file, spng_ihdr& header, std::string& error) {
    Context context(spng_ctx_new(0));
    if (!context) {
        error = "out of memory";
        return nullptr;
    }
    int result = spng_set_png_file(context.get(), file);
    // Reading the header moves the file position, so a second decoder on the same stream needs a
    // rewind first.
    if (result == 0) result = spng_get_ihdr(context.get(), &header);
    if (result != 0) {
        error = std::string("not a readable PNG file (") + spng_strerror(result) + ")";
        return nullptr;
    }
    return context;
}

// Keeps a side from turning negative as an int: 4294967295 becomes 2147483647. read_png compares
// the unclamped header, so a clamped side fails there as a mismatch.
int clamp_side(uint32_t side) { return static_cast<int>(side > 0x7fffffffu ? 0x7fffffffu : side); }

}  // namespace

bool read_png_size(std::FILE* file, PngSize& size, std::string& error) {
    spng_ihdr header{};
    if (!open_decoder(file, header, error)) return false;
    size.width = clamp_side(header.width);
    size.height = clamp_side(header.height);
    return true;
}

bool read_png(std::FILE* file, const PngSize& expected, int channels, uint8_t* pixels,
              std::string& error) {
    spng_ihdr header{};
    Context context = open_decoder(file, header, error);
    if (!context) return false;
    // Checked before decoding, so that a file claiming a huge size costs nothing.
    if (static_cast<int64_t>(header.width) != expected.width ||
        static_cast<int64_t>(header.height) != expected.height) {
        error = "is " + std::to_string(header.width) + "x" + std::to_string(header.height) +
                ", expected " + std::to_string(expected.width) + "x" +
                std::to_string(expected.height);
        return false;
    }
    // Every PNG colour type and depth converts to 8-bit RGB or RGBA; TRNS
    // turns a transparent-colour chunk into alpha.
    const int format = channels == 4 ? SPNG_FMT_RGBA8 : SPNG_FMT_RGB8;
    // Each factor is widened before multiplying: 40000 x 40000 x 4 is 6400000000, too much for a
    // 32-bit int.
    const size_t want = static_cast<size_t>(expected.width) * static_cast<size_t>(expected.height) *
                        static_cast<size_t>(channels);
    size_t size = 0;
    int result = spng_decoded_image_size(context.get(), format, &size);
    // Keeps the decoder from writing past the caller's buffer. A channels value other than 4
    // selects RGB, so 10 x 10 with channels 1 wants 100 bytes, meets 300 and fails here, under a
    // borrowed libspng error code.
    if (result == 0 && size != want) result = SPNG_EOVERFLOW;
    if (result == 0) {
        result = spng_decode_image(context.get(), pixels, size, format,
                                   channels == 4 ? SPNG_DECODE_TRNS : 0);
    }
    if (result != 0) {
        error = std::string("cannot decode (") + spng_strerror(result) + ")";
        return false;
    }
    return true;
}

bool write_png(std::FILE* file, const uint8_t* pixels, int width, int height, int channels,
               std::string& error) {
    Context context(spng_ctx_new(SPNG_CTX_ENCODER));
    if (!context) {
        error = "out of memory";
        return false;
    }
    spng_ihdr header{};
    header.width = static_cast<uint32_t>(width);
    header.height = static_cast<uint32_t>(height);
    header.bit_depth = 8;
    header.color_type = channels == 4 ? SPNG_COLOR_TYPE_TRUECOLOR_ALPHA : SPNG_COLOR_TYPE_TRUECOLOR;
    const size_t bytes =
        static_cast<size_t>(width) * static_cast<size_t>(height) * static_cast<size_t>(channels);
    int result = spng_set_png_file(context.get(), file);
    if (result == 0) result = spng_set_ihdr(context.get(), &header);
    // Frames are written as fast as they are drawn; a smaller file is not
    // worth several times the time.
    if (result == 0) result = spng_set_option(context.get(), SPNG_IMG_COMPRESSION_LEVEL, 2);
    if (result == 0) {
        // SPNG_FMT_PNG takes the pixels as laid out by the header set above, so bytes must match
        // it; FINALIZE also writes the closing chunk.
        result =
            spng_encode_image(context.get(), pixels, bytes, SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE);
    }
    if (result != 0) {
        error = spng_strerror(result);
        return false;
    }
    // The data may sit in the stream's buffer: a full disk shows up only here.
    context.reset();
    // ferror also catches a write that failed earlier, which a successful flush of the remainder
    // would not show.
    if (std::fflush(file) != 0 || std::ferror(file)) {
        error = std::strerror(errno);
        return false;
    }
    return true;
}

bool read_png_file(const std::string& path, int channels, PngImage& image, std::string& error) {
    File file(std::fopen(path.c_str(), "rb"));
    if (!file) {
        error = path + ": " + std::strerror(errno);
        return false;
    }
    PngSize size;
    // Decoded into a local buffer and moved into image on success, so a failure leaves the
    // caller's image as it was.
    std::vector<uint8_t> pixels;
    if (read_png_size(file.get(), size, error)) {
        pixels.resize(static_cast<size_t>(size.width) * static_cast<size_t>(size.height) *
                      static_cast<size_t>(channels));
        std::rewind(file.get());
        if (read_png(file.get(), size, channels, pixels.data(), error)) {
            image = PngImage{size.width, size.height, channels, std::move(pixels)};
            return true;
        }
    }
    error = path + ": " + error;
    return false;
}

bool write_png_file(const std::string& path, const PngImage& image, std::string& error) {
    // write_png gets a bare pointer and reads width * height * channels bytes from it, so the
    // vector must hold that many. Checked before fopen, because "wb" empties an existing file.
    if (image.pixels.size() != static_cast<size_t>(image.width) *
                                   static_cast<size_t>(image.height) *
                                   static_cast<size_t>(image.channels)) {
        error = path + ": the image holds " + std::to_string(image.pixels.size()) +
                " bytes, not width * height * channels";
        return false;
    }
    File file(std::fopen(path.c_str(), "wb"));
    if (!file) {
        error = path + ": " + std::strerror(errno);
        return false;
    }
    if (!write_png(file.get(), image.pixels.data(), image.width, image.height, image.channels,
                   error)) {
        error = path + ": " + error;
        return false;
    }
    // Closed by hand because FileCloser drops the result of fclose, and a late write error can
    // show up there. release() gives up ownership first, so the stream is not closed twice.
    if (std::fclose(file.release()) != 0) {
        error = path + ": " + std::strerror(errno);
        return false;
    }
    return true;
}
