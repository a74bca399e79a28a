/*
 * Carries whole frames between the caller's memory and OpenGL: Upload fills a background texture
 * and ReadBack fetches the finished picture. Texture and read-back buffer are kept between calls,
 * so frames of an unchanged shape cause no new allocation. Both need a current context, and
 * ReadBack takes its pixels from the framebuffer bound for reading.
 */
#include "backend/gl/full_frame_transfer.h"

#include <cstring>

namespace qx3d {

void FullFrameTransfer::Upload(const FrameShape& shape, const uint8_t* input) {
    const GLenum format = shape.channels == 4 ? GL_RGBA : GL_RGB;
    // Storage is remade only when size or format changes; the pixels themselves go in below on
    // each call.
    if (background_ == 0 || background_width_ != shape.width || background_height_ != shape.height ||
        background_format_ != format) {
        if (background_ == 0) glGenTextures(1, &background_);
        glBindTexture(GL_TEXTURE_2D, background_);
        glTexImage2D(GL_TEXTURE_2D, 0, format == GL_RGBA ? GL_RGBA8 : GL_RGB8, shape.width, shape.height, 0, format,
                     GL_UNSIGNED_BYTE, nullptr);
        // The default minifying filter expects mipmaps, and without them the texture would be
        // incomplete and sample as black.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        background_width_ = shape.width;
        background_height_ = shape.height;
        background_format_ = format;
    }
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, background_);
    // Input rows are packed without padding: an RGB row 5 pixels wide has 15 bytes, which the
    // default alignment of 4 would read as 16, skewing the picture.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, shape.width, shape.height, format, GL_UNSIGNED_BYTE, input);
}

void FullFrameTransfer::ReadBack(const FrameShape& shape, uint8_t* output) {
    // Read as RGBA whatever the frame's channel count, a combination that OpenGL ES accepts for
    // ordinary colour buffers. Widening before multiplying keeps the size out of 32-bit
    // arithmetic.
    const size_t bytes = static_cast<size_t>(shape.width) * static_cast<size_t>(shape.height) * 4;
    if (readback_.size() < bytes) readback_.resize(bytes);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glReadPixels(0, 0, shape.width, shape.height, GL_RGBA, GL_UNSIGNED_BYTE, readback_.data());
    // Rows come bottom first; the frame wants them top first.
    const size_t channels = static_cast<size_t>(shape.channels);
    for (int32_t row = 0; row < shape.height; ++row) {
        // With a height of 3, output row 0 takes row 2 of the read-back.
        const uint8_t* s = readback_.data() + static_cast<size_t>(shape.height - 1 - row) * shape.width * 4;
        uint8_t* d = output + static_cast<size_t>(row) * shape.width * channels;
        if (channels == 4) {
            std::memcpy(d, s, static_cast<size_t>(shape.width) * 4);
        } else {
            // Three-channel output drops the alpha byte, so source and destination advance by
            // different steps.
            for (int32_t col = 0; col < shape.width; ++col, s += 4, d += 3) {
                d[0] = s[0];
                d[1] = s[1];
                d[2] = s[2];
            }
        }
    }
}

}  // namespace qx3d
