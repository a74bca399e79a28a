#include "runtime_param_reader.h"

#include <json/json.h>

namespace QX_AVATAR_RC {

namespace {

// Lookups go through a const value: nothing is converted or created.
void TakeString(const Json::Value& root, const char* key, OptionalText* out) {
    const Json::Value& value = root[key];
    if (!value.isString()) return;
    out->present = true;
    out->value = value.asString();
}

}  // namespace

bool ReadRuntimeParams(const std::string& text, RuntimeParams* out) {
    try {
        Json::Value root;
        // The classic reader reads exactly the dialect hosts write to; it is
        // marked deprecated in favour of CharReaderBuilder, whose defaults
        // read differently.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
        Json::Reader reader;
#pragma GCC diagnostic pop
        if (!reader.parse(text, root, true)) return false;
        // Member lookup needs an object, or null, which reads as an empty one.
        if (!root.isObject() && !root.isNull()) return false;
        const Json::Value& document = root;
        TakeString(document, "model_dir", &out->model_dir);
        TakeString(document, "mesh_dir", &out->mesh_dir);
        TakeString(document, "pendant_dir", &out->pendant_dir);
        return true;
    } catch (...) {
        // Depth limit (raised by the reader) or an allocation failure.
        return false;
    }
}

}  // namespace QX_AVATAR_RC
