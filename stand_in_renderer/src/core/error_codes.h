// Result codes of the five renderer functions. 0 is success; every failure
// has its own code so that a caller (or a test) can tell them apart. The
// README's table lists the same values: keep the two in step.
#ifndef QX3D_CORE_ERROR_CODES_H
#define QX3D_CORE_ERROR_CODES_H

#include <cstdint>

namespace qx3d {

enum ResultCode : int32_t {
    kOk = 0,
    kErrArgument = 1,       // a null pointer, an unterminated text, an unknown create option
    kErrUnknownHandle = 2,  // the handle was not made by this library or was destroyed
    kErrFrameFormat = 3,    // a frame format other than 7
    kErrFrameShape = 4,     // shape words not positive, channels not 3/4, too large
    kErrFile = 5,           // config.ini or params.json missing or unreadable
    kErrConfigKey = 6,      // an unknown or malformed key in config.ini or params.json
    kErrMeshMissing = 7,    // no mesh named, or the named mesh file is not there
    kErrGltf = 8,           // a glTF file that cannot be parsed or is not supported
    kErrEgl = 9,            // no usable EGL display or OpenGL ES 3 context
    kErrGl = 10,            // an OpenGL ES call failed (framebuffer, shader, texture)
    kErrInternal = 11,      // out of memory or another unexpected condition
};

// A short name for log lines.
const char* ResultCodeName(int32_t code);

}  // namespace qx3d

#endif
