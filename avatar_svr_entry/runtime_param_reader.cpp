#include "runtime_param_reader.h"

#include <json/reader.h>


namespace QX_AVATAR_RC {

namespace {

// A member whose value is a string; any other value counts as absent.
template <std::size_t N>
void Take(const Json::Value& document, const char (&key)[N], ParamMember* out) {
    const Json::Value* found = document.find(key, key + N - 1);
    const char* begin = nullptr;
    const char* end = nullptr;
    if (found == nullptr || !found->isString() || !found->getString(&begin, &end)) return;
    out->present = true;
    out->value = std::string_view(begin, static_cast<std::size_t>(end - begin));
}

}  // namespace

bool RuntimeParamDocument::Parse(const char* text, std::size_t length) {
    try {
        // The classic reader reads exactly the dialect hosts write to; it is
        // marked deprecated in favour of CharReaderBuilder, whose defaults
        // read differently.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
        Json::Reader reader;
#pragma GCC diagnostic pop
        // The range form reads the same grammar as the string form, which
        // would only copy the text into the reader first.
        if (!reader.parse(text, text + length, root_, true)) return false;
        // Null reads as an empty object; any other non-object has no members.
        if (root_.isNull()) return true;
        if (!root_.isObject()) return false;

        // Each key is looked up once, through the const document: nothing
        // is converted or created. The key's length is given, so a member
        // name with a NUL inside never matches.
        const Json::Value& document = root_;
        Take(document, "model_dir", &model_dir);
        Take(document, "mesh_dir", &mesh_dir);
        Take(document, "pendant_dir", &pendant_dir);
        return true;
    } catch (...) {
        // Depth limit (raised by the reader) or an allocation failure.
        return false;
    }
}

}  // namespace QX_AVATAR_RC
