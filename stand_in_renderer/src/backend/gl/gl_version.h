// Whether a desktop OpenGL driver is new enough for the backend, from what
// it says of itself (glGetString(GL_VERSION) and GL_RENDERER): OpenGL 3.3 is
// the least that has everything the drawing uses (framebuffer objects,
// multisampled renderbuffers, uniform buffers, transform feedback, GLSL
// 3.30). A Windows machine without a GPU driver offers only opengl32.dll's
// own OpenGL 1.1; there the create fails with this text rather than handing
// frames back undrawn.
#ifndef QX3D_BACKEND_GL_GL_VERSION_H
#define QX3D_BACKEND_GL_GL_VERSION_H

#include <cstdint>
#include <string>

namespace qx3d {

constexpr int kNeededGlMajor = 3;
constexpr int kNeededGlMinor = 3;

// kOk when `version` (a GL_VERSION string: "major.minor[.release] [vendor
// text]") is at least 3.3; otherwise kErrEgl, with `error` naming the
// version found, the renderer and what is needed. Either may be null (a
// driver that answers nothing).
int32_t CheckDesktopGlVersion(const char* version, const char* renderer, std::string* error);

}  // namespace qx3d

#endif
