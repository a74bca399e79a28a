#include "backend/gl/edge_smoothing_pass.h"

#include "backend/gl/shaders.h"
#include "core/error_codes.h"

namespace qx3d {
namespace {

// The pass's search along an edge: at most this many steps each way (the
// shader's step lengths reach 20 pixels with 8). A uniform rather than a
// constant, so that the shader compiler keeps it a loop that ends once
// every pixel of a block has found its edge's ends, instead of unrolling it
// into steps that every pixel pays for.
constexpr int kEdgeSearchSteps = 8;

}  // namespace

int32_t EdgeSmoothingPass::Create(std::string* error) {
    smooth_.program = BuildProgram(kEdgeSmoothVertexShader, kEdgeSmoothFragmentShader, 1, error);
    if (smooth_.program == 0) return kErrGl;
    mark_.program = BuildProgram(kEdgeSmoothVertexShader, kEdgeMarkFragmentShader, 2, error);
    if (mark_.program == 0) return kErrGl;
    for (Program* p : {&smooth_, &mark_}) {
        glUseProgram(p->program);
        glUniform1i(glGetUniformLocation(p->program, "u_layer"), 0);
        glUniform1i(glGetUniformLocation(p->program, "u_search_steps"), kEdgeSearchSteps);
        p->inverse_size = glGetUniformLocation(p->program, "u_inverse_size");
        p->limit = glGetUniformLocation(p->program, "u_limit");
    }
    return kOk;
}

void EdgeSmoothingPass::Release() {
    for (Program* p : {&smooth_, &mark_}) {
        if (p->program != 0) glDeleteProgram(p->program);
        p->program = 0;
    }
}

void EdgeSmoothingPass::SmoothRegion(const RenderTarget& drawn, const RenderTarget& smoothed,
                                     const ScreenTriangle& triangle, int32_t width, int32_t height) const {
    smoothed.Bind(width, height);
    drawn.BindForReading();
    glBlitFramebuffer(0, 0, width, height, 0, 0, width, height, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    smoothed.Bind(width, height);
    glClearStencil(0);
    glStencilMask(0xFF);
    glClear(GL_STENCIL_BUFFER_BIT);
    glDisable(GL_BLEND);
    glEnable(GL_STENCIL_TEST);
    glStencilFunc(GL_ALWAYS, 1, 0xFF);
    glStencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
    glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
    Run(mark_, drawn, triangle, width, height);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glStencilFunc(GL_EQUAL, 1, 0xFF);
    glStencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
    Run(smooth_, drawn, triangle, width, height);
    glDisable(GL_STENCIL_TEST);
}

void EdgeSmoothingPass::Run(const Program& pass, const RenderTarget& drawn, const ScreenTriangle& triangle,
                            int32_t width, int32_t height) const {
    glDisable(GL_DEPTH_TEST);
    glUseProgram(pass.program);
    glUniform2f(pass.inverse_size, 1.0f / static_cast<float>(drawn.width()), 1.0f / static_cast<float>(drawn.height()));
    glUniform2f(pass.limit, static_cast<float>(width), static_cast<float>(height));
    triangle.Draw(drawn.texture());
}

}  // namespace qx3d
