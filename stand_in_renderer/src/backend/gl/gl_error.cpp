/*
 * Reads GL's recorded error after a group of calls and turns it into the backend's error code and
 * a text with the hexadecimal error number.
 */
#include "backend/gl/gl_error.h"

#include <cstdio>

#include "core/error_codes.h"

namespace qx3d {

std::string GlErrorText(const char* what, GLenum status) {
    char text[96];
    std::snprintf(text, sizeof(text), "%s (GL error 0x%04x)", what, static_cast<unsigned>(status));
    return text;
}

int32_t CheckGlError(const char* what, std::string* error) {
    const GLenum status = glGetError();
    if (status == GL_NO_ERROR) return kOk;
    *error = GlErrorText(what, status);
    return kErrGl;
}

}  // namespace qx3d
