// The driver's one-time start, ahead of any handle (WarmUpDrawing,
// draw_backend.h). Starting Mesa's software rasteriser (loading the driver
// and LLVM, creating its screen and rasteriser threads) is most of what a
// new render worker costs, about 30 ms; done while the worker waits, a
// handle created in it only pays for its own context and files.
#include <string>

#include "backend/draw_backend.h"
#include "backend/egl_gles/egl_context.h"
#include "backend/gl/gl_api.h"
#include "core/error_codes.h"

namespace qx3d {
namespace {

// Compiles and links a trivial program and draws one pixel with it into a
// framebuffer of its own, then deletes everything: the shader compiler's
// built-in functions, the shader cache's index and the code generator are
// set up once per process, the first time they are used, and would
// otherwise fall on the handle's create and first frame.
void DrawOnePixel() {
    static const char kVertex[] =
        "#version 300 es\n"
        "void main() { gl_Position = vec4(float(gl_VertexID & 1) * 4.0 - 1.0, float(gl_VertexID >> 1) * 4.0 - 1.0, "
        "0.0, 1.0); }\n";
    static const char kFragment[] =
        "#version 300 es\n"
        "precision mediump float;\n"
        "out vec4 colour;\n"
        "void main() { colour = vec4(1.0); }\n";
    const char* vertex_source = kVertex;
    const char* fragment_source = kFragment;
    const GLuint vertex = glCreateShader(GL_VERTEX_SHADER);
    const GLuint fragment = glCreateShader(GL_FRAGMENT_SHADER);
    glShaderSource(vertex, 1, &vertex_source, nullptr);
    glShaderSource(fragment, 1, &fragment_source, nullptr);
    glCompileShader(vertex);
    glCompileShader(fragment);
    const GLuint program = glCreateProgram();
    glAttachShader(program, vertex);
    glAttachShader(program, fragment);
    glLinkProgram(program);
    GLuint target = 0, framebuffer = 0, vertices = 0;
    glGenRenderbuffers(1, &target);
    glBindRenderbuffer(GL_RENDERBUFFER, target);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, 1, 1);
    glGenFramebuffers(1, &framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, target);
    glGenVertexArrays(1, &vertices);
    glBindVertexArray(vertices);
    glViewport(0, 0, 1, 1);
    glUseProgram(program);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    unsigned char pixel[4];
    glReadPixels(0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
    glUseProgram(0);
    glDeleteVertexArrays(1, &vertices);
    glDeleteFramebuffers(1, &framebuffer);
    glDeleteRenderbuffers(1, &target);
    glDeleteProgram(program);
    glDeleteShader(vertex);
    glDeleteShader(fragment);
}

}  // namespace

void WarmUpDrawing() {
    // The display is the one every handle's context takes later (it is
    // kept for the process). The process's first context and program cost
    // about twice what later ones do: a context made, used and dropped here
    // leaves nothing a handle would see, only the driver's one-time set-up.
    // A failure is left for the handle's create to find and report.
    EglContext context;
    std::string error;
    if (context.Create(&error) != kOk) return;
    if (context.MakeCurrent()) DrawOnePixel();
    context.RestorePrevious();
}

}  // namespace qx3d
