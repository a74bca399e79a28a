// Reads the host's runtime parameter text: a JSON object with the optional
// string members "model_dir", "mesh_dir" and "pendant_dir".
#ifndef QX_AVATAR_RC_RUNTIME_PARAM_READER_H
#define QX_AVATAR_RC_RUNTIME_PARAM_READER_H

#include <string>

namespace QX_AVATAR_RC {

struct OptionalText {
    bool present = false;  // the key was there with a string value
    std::string value;     // the decoded bytes
};

struct RuntimeParams {
    OptionalText model_dir;
    OptionalText mesh_dir;
    OptionalText pendant_dir;
};

// Parses text as JsonCpp's classic reader does (comments allowed, only the
// first value read, a repeated member's later value counts, nesting limited
// to 1000 levels) and takes the three keys. A key whose value is not a
// string counts as absent. False when the text does not parse, nests too
// deep, or its top level is neither an object nor null; never throws.
bool ReadRuntimeParams(const std::string& text, RuntimeParams* out);

}  // namespace QX_AVATAR_RC

#endif
