/*
 * Turns the JSON text of a pendant list into PendantSpec entries, checking the type and range of
 * each member on the way. Control runs from the file to the parser, then to ReadEntry for each
 * array element, and on through tables that pair a member name with its reader; the "attach" row
 * leads to a second table. A reader either writes into the entry or fails with a message that
 * begins with the member's path. The caller's list is replaced only once all entries have passed,
 * so a failure leaves it as it was.
 */
#include "pendant_params.h"

#include <json/json.h>

#include <cmath>
#include <exception>
#include <limits>
#include <memory>
#include <sstream>

#include "contained_path.h"
#include "error_codes.h"
#include "text_file.h"

namespace qx3d {
namespace {

constexpr size_t kMaxPendants = 64;

// Reads a JSON array of `count` finite numbers into out; the error names `what`.
bool ReadNumbers(const Json::Value& value, float* out, unsigned min_count, unsigned max_count, const std::string& what,
                 std::string* error) {
    // The size is settled before anything is written, because out carries no length: max_count
    // must not exceed the array the caller passes.
    if (!value.isArray() || value.size() < min_count || value.size() > max_count) {
        *error = what + ": expected an array of " + std::to_string(min_count) +
                 (min_count == max_count ? "" : "-" + std::to_string(max_count)) + " numbers";
        return false;
    }
    for (Json::ArrayIndex i = 0; i < value.size(); ++i) {
        // Finite as a float too: a double beyond float range would become inf.
        if (!value[i].isNumeric() || !std::isfinite(value[i].asDouble()) ||
            std::fabs(value[i].asDouble()) > std::numeric_limits<float>::max()) {
            *error = what + ": element " + std::to_string(i) + " is not a finite number";
            return false;
        }
        // Elements are stored as they pass, so a failure further on leaves the earlier ones
        // overwritten. That does no harm here, as a failed entry is discarded with the whole list.
        out[i] = static_cast<float>(value[i].asDouble());
    }
    return true;
}

// A finite number within float range, as a float.
bool IsFloat(const Json::Value& value) {
    // isNumeric has to come first, since asDouble throws on a string, an array or an object.
    return value.isNumeric() && std::isfinite(value.asDouble()) &&
           std::fabs(value.asDouble()) <= std::numeric_limits<float>::max();
}

// Reads one member's value into the entry; false with *error set, the
// message starting with `what` (the member's path, as pendants[0].attach.bone).
using MemberReader = bool (*)(const Json::Value& value, const std::string& what, PendantSpec* wanted,
                              std::string* error);

// One row of a member table. The readers are plain function pointers, so a lambda in a table
// cannot capture anything.
struct MemberRule {
    const char* key;
    MemberReader read;
};

// Lets a check store its message and return false in a single statement.
bool Fail(const std::string& message, std::string* error) {
    *error = message;
    return false;
}

// Every member of `object` read by its rule, in the order of their names; a
// member without a rule is an error.
template <size_t N>
bool ReadMembers(const Json::Value& object, const MemberRule (&rules)[N], const std::string& where, PendantSpec* wanted,
                 std::string* error) {
    // Name order, not file order, decides which of several errors is reported. A reader therefore
    // cannot count on another member having been read, and rules that span members are checked
    // after this loop.
    for (const std::string& key : object.getMemberNames()) {
        const MemberRule* rule = nullptr;
        for (const MemberRule& candidate : rules) {
            if (key == candidate.key) rule = &candidate;
        }
        if (rule == nullptr) return Fail(where + ": unknown member \"" + key + "\"", error);
        if (!rule->read(object[key], where + "." + key, wanted, error)) return false;
    }
    return true;
}

// Serves both "name" and "mesh", but only a mesh name is used as a path, so only that one is put
// to EscapingNameReason, where a null result means there is no objection.
bool ReadName(const Json::Value& v, const std::string& what, std::string* out, bool is_mesh, std::string* error) {
    if (!v.isString() || v.asString().empty()) return Fail(what + ": expected a non-empty string", error);
    const char* escape = is_mesh ? EscapingNameReason(v.asString()) : nullptr;
    if (escape != nullptr) return Fail(what + ": " + escape, error);
    *out = v.asString();
    return true;
}

// Unlike ReadName this accepts an empty string, which leaves the attachment unset as if the member
// were not there.
bool ReadString(const Json::Value& v, const std::string& what, std::string* out, std::string* error) {
    if (!v.isString()) return Fail(what + ": expected a string", error);
    *out = v.asString();
    return true;
}

// The members of "attach".
const MemberRule kAttachMembers[] = {
    {"bone", [](const Json::Value& v, const std::string& what, PendantSpec* p,
                std::string* error) { return ReadString(v, what, &p->attach_bone, error); }},
    {"bone_size",
     [](const Json::Value& v, const std::string& what, PendantSpec* p, std::string* error) {
         // Zero is refused because PendantSpec uses 0 for "any size".
         if (!IsFloat(v) || !(v.asDouble() > 0)) return Fail(what + ": expected a positive number", error);
         p->bone_size = static_cast<float>(v.asDouble());
         return true;
     }},
    {"node", [](const Json::Value& v, const std::string& what, PendantSpec* p,
                std::string* error) { return ReadString(v, what, &p->attach_node, error); }},
    {"offset", [](const Json::Value& v, const std::string& what, PendantSpec* p,
                  std::string* error) { return ReadNumbers(v, p->offset, 3, 3, what, error); }},
};

bool ReadAttach(const Json::Value& v, const std::string& what, PendantSpec* wanted, std::string* error) {
    if (!v.isObject()) return Fail(what + ": expected an object with \"node\" and/or \"offset\"", error);
    if (!ReadMembers(v, kAttachMembers, what, wanted, error)) return false;
    // Looks at the members present in the JSON, not at the stored strings, so an empty "node"
    // beside a "bone" is refused as well.
    if (v.isMember("node") && v.isMember("bone")) {
        return Fail(what + ": \"node\" and \"bone\" exclude each other", error);
    }
    // A size without a bone would have nothing to be compared with: the renderer uses it only to
    // scale from one bone to another.
    if (v.isMember("bone_size") && !v.isMember("bone")) return Fail(what + ".bone_size: only with \"bone\"", error);
    return true;
}

// One number for all three axes, or three.
bool ReadScale(const Json::Value& v, const std::string& what, PendantSpec* wanted, std::string* error) {
    if (v.isNumeric()) {
        if (!IsFloat(v)) return Fail(what + ": not a finite number", error);
        const float s = static_cast<float>(v.asDouble());
        // A plain 0.5 is the same as [0.5, 0.5, 0.5].
        wanted->scale[0] = wanted->scale[1] = wanted->scale[2] = s;
    } else if (!ReadNumbers(v, wanted->scale, 3, 3, what, error)) {
        return false;
    }
    // Tested after the narrowing to float, so a positive number too small for one, such as 1e-60,
    // has become 0 by now and is refused.
    for (float s : wanted->scale) {
        if (!(s > 0.0f) || !std::isfinite(s)) return Fail(what + ": scale must be positive", error);
    }
    return true;
}

bool ReadColor(const Json::Value& v, const std::string& what, PendantSpec* wanted, std::string* error) {
    // The last component stays 1 when only three are given: [1, 0, 0] is stored as {1, 0, 0, 1}.
    float c[4] = {1, 1, 1, 1};
    if (!ReadNumbers(v, c, 3, 4, what, error)) return false;
    for (int i = 0; i < 4; ++i) {
        if (c[i] < 0.0f || c[i] > 1.0f) return Fail(what + ": components must be 0..1", error);
        wanted->color[i] = c[i];
    }
    return true;
}

// Every member of a pendant entry. A new member is a row here and a member
// of PendantSpec.
const MemberRule kEntryMembers[] = {
    {"attach", ReadAttach},
    {"color", ReadColor},
    {"mesh", [](const Json::Value& v, const std::string& what, PendantSpec* p,
                std::string* error) { return ReadName(v, what, &p->mesh_file, true, error); }},
    {"name", [](const Json::Value& v, const std::string& what, PendantSpec* p,
                std::string* error) { return ReadName(v, what, &p->name, false, error); }},
    {"rotation", [](const Json::Value& v, const std::string& what, PendantSpec* p,
                    std::string* error) { return ReadNumbers(v, p->rotation, 3, 3, what, error); }},
    {"scale", ReadScale},
};

int32_t ReadEntry(const Json::Value& entry, const std::string& where, PendantSpec* wanted, std::string* error) {
    if (!entry.isObject()) {
        *error = where + ": expected an object";
        return kErrConfigKey;
    }
    if (!ReadMembers(entry, kEntryMembers, where, wanted, error)) return kErrConfigKey;
    // ReadName refuses an empty mesh name, so an empty one at this point means the member was
    // absent, which has an error code of its own.
    if (wanted->mesh_file.empty()) {
        *error = where + ": no \"mesh\" member";
        return kErrMeshMissing;
    }
    // Has to wait until all members are read, as the default is taken from another member.
    if (wanted->name.empty()) wanted->name = wanted->mesh_file;
    return kOk;
}

}  // namespace

int32_t ParsePendantParams(const std::string& text, std::vector<PendantSpec>* pendants, std::string* error) {
    Json::CharReaderBuilder builder;
    // Strict mode refuses comments, duplicate keys and text after the closing brace, among other
    // things.
    Json::CharReaderBuilder::strictMode(&builder.settings_);
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    Json::Value root;
    std::string parse_errors;
    bool valid = false;
    try {
        valid = reader->parse(text.data(), text.data() + text.size(), &root, &parse_errors);
    } catch (const std::exception& e) {
        // The strict reader throws instead of returning false for some
        // inputs (nesting beyond its stack limit): a malformed file all the same.
        parse_errors = e.what();
    }
    if (!valid) {
        *error = "not valid JSON: " + parse_errors;
        return kErrConfigKey;
    }
    // Must precede the member loop, since getMemberNames throws on a value such as an array or a
    // number.
    if (!root.isObject()) {
        *error = "the top level must be an object";
        return kErrConfigKey;
    }
    for (const std::string& key : root.getMemberNames()) {
        if (key != "pendants") {
            *error = "unknown member \"" + key + "\"";
            return kErrConfigKey;
        }
    }
    // Indexing a non-const value adds a null member when the key is missing, so {} fails the array
    // test just below. An empty array passes and gives an empty list.
    const Json::Value& list = root["pendants"];
    if (!list.isArray()) {
        *error = "\"pendants\" must be an array";
        return kErrConfigKey;
    }
    // Checked before the vector is allocated: 64 entries pass, 65 do not.
    if (list.size() > kMaxPendants) {
        *error = "more than " + std::to_string(kMaxPendants) + " pendants";
        return kErrConfigKey;
    }
    std::vector<PendantSpec> parsed(list.size());
    for (Json::ArrayIndex i = 0; i < list.size(); ++i) {
        // The index becomes the head of every message about the entry, as in pendants[2].scale,
        // counting from 0.
        const int32_t code = ReadEntry(list[i], "pendants[" + std::to_string(i) + "]", &parsed[i], error);
        if (code != kOk) return code;
    }
    // The only write to the caller's list.
    pendants->swap(parsed);
    return kOk;
}

// Adds the path in front of either kind of failure, so a message reads path, then member, then
// reason. A file that cannot be read gives kErrFile, while bad content keeps the parser's code.
int32_t ReadPendantParams(const std::string& path, std::vector<PendantSpec>* pendants, std::string* error) {
    std::string text, why;
    if (!ReadWholeFile(path, &text, &why)) {
        *error = path + ": " + why;
        return kErrFile;
    }
    const int32_t code = ParsePendantParams(text, pendants, error);
    if (code != kOk) *error = path + ": " + *error;
    return code;
}

}  // namespace qx3d
