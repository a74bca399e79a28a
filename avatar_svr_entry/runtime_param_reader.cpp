#include "runtime_param_reader.h"

#include <json/reader.h>

#include <cstring>

namespace QX_AVATAR_RC {

namespace {

template <std::size_t N>
bool NameIs(std::string_view name, const char (&key)[N]) {
    return name.size() == N - 1 && std::memcmp(name.data(), key, N - 1) == 0;
}

}  // namespace

bool RuntimeParamDocument::Parse(const std::string& text) {
    try {
        // The classic reader reads exactly the dialect hosts write to; it is
        // marked deprecated in favour of CharReaderBuilder, whose defaults
        // read differently.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
        Json::Reader reader;
#pragma GCC diagnostic pop
        if (!reader.parse(text, root_, true)) return false;
        // Null reads as an empty object; any other non-object has no members.
        if (root_.isNull()) return true;
        if (!root_.isObject()) return false;

        // One pass over the members (each name is there once: a repeated
        // member kept its later value) instead of a lookup per key. Names
        // are compared with their length: a name may hold a NUL.
        const Json::Value& document = root_;
        for (auto member = document.begin(); member != document.end(); ++member) {
            const char* name_end = nullptr;
            const char* name_begin = member.memberName(&name_end);
            const std::string_view name(name_begin, static_cast<std::size_t>(name_end - name_begin));
            ParamMember* target = NameIs(name, "model_dir")     ? &model_dir
                                  : NameIs(name, "mesh_dir")    ? &mesh_dir
                                  : NameIs(name, "pendant_dir") ? &pendant_dir
                                                                : nullptr;
            const char* begin = nullptr;
            const char* end = nullptr;
            if (target == nullptr || !member->isString() || !member->getString(&begin, &end)) continue;
            target->present = true;
            target->value = std::string_view(begin, static_cast<std::size_t>(end - begin));
        }
        return true;
    } catch (...) {
        // Depth limit (raised by the reader) or an allocation failure.
        return false;
    }
}

}  // namespace QX_AVATAR_RC
