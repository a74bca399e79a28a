// The edge-smoothing antialiasing pass (QX3D_EDGE_SMOOTHING=1): the pixels
// whose neighbours differ in luma or alpha resampled across their edge, by
// how far they lie from the ends of the edge's run, searched along it.
#ifndef QX3D_BACKEND_GL_EDGE_SMOOTHING_PASS_H
#define QX3D_BACKEND_GL_EDGE_SMOOTHING_PASS_H

#include <cstdint>
#include <string>

#include "backend/gl/gl_api.h"
#include "backend/gl/render_target.h"
#include "backend/gl/screen_triangle.h"

namespace qx3d {

class EdgeSmoothingPass {
public:
    // kOk or kErrGl.
    int32_t Create(std::string* error);
    void Release();

    // The drawing in `drawn` copied as it is into `smoothed`, the pixels on
    // edges marked in its stencil by a first, cheap run of the pass, and
    // only those rewritten by the whole pass: a software rasteriser skips
    // the blocks of pixels that the stencil test rejects, and the pass's
    // search along edges is too dear to pay for every pixel.
    void SmoothRegion(const RenderTarget& drawn, const RenderTarget& smoothed, const ScreenTriangle& triangle,
                      int32_t width, int32_t height) const;

    // The whole pass over the lower left width x height of `drawn`, into
    // the framebuffer bound (blended as the caller set it).
    void Smooth(const RenderTarget& drawn, const ScreenTriangle& triangle, int32_t width, int32_t height) const {
        Run(smooth_, drawn, triangle, width, height);
    }

private:
    // A program of the pass and its uniforms.
    struct Program {
        GLuint program = 0;
        GLint inverse_size = -1, limit = -1;
    };
    void Run(const Program& pass, const RenderTarget& drawn, const ScreenTriangle& triangle, int32_t width,
             int32_t height) const;

    Program smooth_;  // every pixel written, smoothed where on an edge
    Program mark_;    // its first part alone, for SmoothRegion's stencil
};

}  // namespace qx3d

#endif
