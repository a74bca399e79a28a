/*
 * Writes the asset directories as the text of one JSON object. make_param_text adds a member for
 * each directory that is set, and json_string_literal quotes and escapes its value. An unset
 * directory leaves its key out, while an empty one is written as "", so the two stay distinct.
 */
#include "entry_loader/param_text.h"

#include <cstdio>

namespace entry_loader {

std::string json_string_literal(const std::string& value) {
    std::string out;
    out.reserve(value.size() + 2);
    out += '"';
    for (char c : value) {
        // Where char is signed, bytes from 0x80 up are negative and would pass the test for
        // control characters below.
        unsigned char byte = static_cast<unsigned char>(c);
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\f':
                out += "\\f";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (byte < 0x20) {
                    char escaped[8];
                    std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
                    out += escaped;
                } else {
                    // Bytes of multi-byte UTF-8 characters pass through unchanged and unchecked.
                    out += c;
                }
        }
    }
    out += '"';
    return out;
}

std::string make_param_text(const AssetDirectories& dirs) {
    std::string text = "{";
    auto add = [&text](const char* key, const std::optional<std::string>& value) {
        if (!value) return;
        // A size above 1 means a member already follows the brace, so a comma is due.
        if (text.size() > 1) text += ',';
        text += '"';
        text += key;
        text += "\":";
        text += json_string_literal(*value);
    };
    add("model_dir", dirs.model_dir);
    add("mesh_dir", dirs.mesh_dir);
    add("pendant_dir", dirs.pendant_dir);
    text += '}';
    return text;
}

}  // namespace entry_loader
