// The GL backend's failures as text: what was being done and the GL error.
#ifndef QX3D_BACKEND_GL_GL_ERROR_H
#define QX3D_BACKEND_GL_GL_ERROR_H

#include <cstdint>
#include <string>

#include "backend/gl/gl_api.h"

namespace qx3d {

// "<what> (GL error 0x....)".
std::string GlErrorText(const char* what, GLenum status);

// kOk when GL has no error to report; else kErrGl, with the error and
// `what` was being done in `error`.
int32_t CheckGlError(const char* what, std::string* error);

}  // namespace qx3d

#endif
