// The runtime parameter text that the entry library reads: a JSON object
// with the optional string members "model_dir", "mesh_dir", "pendant_dir".
#pragma once

#include <optional>
#include <string>

#include "entry_loader/export.h"

namespace entry_loader {

struct AssetDirectories {
    std::optional<std::string> model_dir;
    std::optional<std::string> mesh_dir;
    std::optional<std::string> pendant_dir;
};

// A JSON string literal (with its quotes) holding the bytes of value:
// quotes, backslashes and control characters escaped, other bytes as they are
// (so UTF-8 paths pass through unchanged).
ENTRY_LOADER_API std::string json_string_literal(const std::string& value);

// {"model_dir":"...",...} with only the members that are set.
ENTRY_LOADER_API std::string make_param_text(const AssetDirectories& dirs);

}  // namespace entry_loader
