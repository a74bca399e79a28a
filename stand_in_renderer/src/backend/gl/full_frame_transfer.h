// The full-frame path's two copies between the frame and GL: the input
// frame uploaded as the background texture, and the drawing read back
// into the output frame (rows turned top first, RGBA to the frame's
// channels).
#ifndef QX3D_BACKEND_GL_FULL_FRAME_TRANSFER_H
#define QX3D_BACKEND_GL_FULL_FRAME_TRANSFER_H

#include <cstdint>
#include <vector>

#include "backend/gl/gl_api.h"
#include "core/frame.h"

namespace qx3d {

class FullFrameTransfer {
public:
    // The frame into the background texture (made again only when the
    // shape or the channels change), left bound on unit 0.
    void Upload(const FrameShape& shape, const uint8_t* input);
    GLuint background() const { return background_; }

    // The framebuffer bound for reading, width x height, into `output`.
    void ReadBack(const FrameShape& shape, uint8_t* output);

    void Release() {
        if (background_ != 0) glDeleteTextures(1, &background_);
        background_ = 0;
    }

private:
    GLuint background_ = 0;
    int32_t background_width_ = 0, background_height_ = 0;
    GLenum background_format_ = 0;
    std::vector<uint8_t> readback_;  // grown, never shrunk
};

}  // namespace qx3d

#endif
