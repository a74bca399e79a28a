/*
 * Maps a result code to a fixed string, which LogFailure puts after the number in its error line.
 */
#include "error_codes.h"

namespace qx3d {

const char* ResultCodeName(int32_t code) {
    switch (code) {
        case kOk:
            return "ok";
        case kErrArgument:
            return "bad-argument";
        case kErrUnknownHandle:
            return "unknown-handle";
        case kErrFrameFormat:
            return "bad-frame-format";
        case kErrFrameShape:
            return "bad-frame-shape";
        case kErrFile:
            return "file-unreadable";
        case kErrConfigKey:
            return "bad-key";
        case kErrMeshMissing:
            return "mesh-missing";
        case kErrGltf:
            return "bad-gltf";
        case kErrEgl:
            return "no-egl";
        case kErrGl:
            return "gl-failure";
        case kErrInternal:
            return "internal";
        // The parameter is a plain int32_t, so a number outside the enum can arrive; it still gets
        // a text, never null, which a %s needs.
        default:
            return "unknown";
    }
}

}  // namespace qx3d
