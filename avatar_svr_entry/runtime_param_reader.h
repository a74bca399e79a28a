// Reads the host's runtime parameter text: a JSON object with the optional
// string members "model_dir", "mesh_dir" and "pendant_dir".
#ifndef QX_AVATAR_RC_RUNTIME_PARAM_READER_H
#define QX_AVATAR_RC_RUNTIME_PARAM_READER_H

#include <json/value.h>

#include <cstddef>
#include <string_view>

namespace QX_AVATAR_RC {

// A member of the text: present when the key was there with a string
// value; the value is its decoded bytes, pointing into the document.
struct ParamMember {
    bool present = false;
    std::string_view value;
};

// One parsed parameter text. Its values point into the document, so a text
// whose values equal the current ones is compared without a copy.
class RuntimeParamDocument {
public:
    ParamMember model_dir;
    ParamMember mesh_dir;
    ParamMember pendant_dir;

    // Parses text as JsonCpp's classic reader does (comments allowed, only
    // the first value read, a repeated member's later value counts, nesting
    // limited to 1000 levels) and finds the three members. A key whose value
    // is not a string counts as absent. False when the text does not parse,
    // nests too deep, or its top level is neither an object nor null; never
    // throws. The text is read in place, without a copy, and is not
    // referenced after the call; the members stay valid while the document
    // lives.
    bool Parse(const char* text, std::size_t length);

private:
    Json::Value root_;
};

}  // namespace QX_AVATAR_RC

#endif
