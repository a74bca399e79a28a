/*
 * Turns the text of a params.json into a list of PendantSpec entries and gives up at the first
 * thing it does not accept. ReadPendantParams loads the text and passes it to ParsePendantParams,
 * which runs the JSON reader, checks the top level and calls ReadEntry for each array element;
 * ReadEntry leaves number arrays to ReadNumbers. A failure travels upwards as an error code plus a
 * message naming the place inside the JSON. The caller's list changes only once the whole text has
 * been accepted.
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

// Checked before the result vector is sized: 64 entries pass, 65 are refused without reading one
// of them.
constexpr size_t kMaxPendants = 64;

// Reads a JSON array of `count` finite numbers into out; the error names `what`.
bool ReadNumbers(const Json::Value& value, float* out, unsigned min_count, unsigned max_count,
                 const std::string& what, std::string* error) {
    // The length is settled before anything is written, so out needs room for max_count floats.
    // When fewer arrive, the remaining elements keep what the caller put there; the colour's
    // fourth component relies on this.
    if (!value.isArray() || value.size() < min_count || value.size() > max_count) {
        *error = what + ": expected an array of " + std::to_string(min_count) +
                 (min_count == max_count ? "" : "-" + std::to_string(max_count)) + " numbers";
        return false;
    }
    // A bad element leaves the ones before it already written to out. That does no harm here,
    // because the callers then drop the whole entry.
    for (Json::ArrayIndex i = 0; i < value.size(); ++i) {
        // Finite as a float too: a double beyond float range would become inf.
        if (!value[i].isNumeric() || !std::isfinite(value[i].asDouble()) ||
            std::fabs(value[i].asDouble()) > std::numeric_limits<float>::max()) {
            *error = what + ": element " + std::to_string(i) + " is not a finite number";
            return false;
        }
        out[i] = static_cast<float>(value[i].asDouble());
    }
    return true;
}

// Fills one PendantSpec from one JSON object. Members that are absent keep the defaults wanted
// came with, and rules that involve two members are checked after the loop over them, so they
// don't depend on the order in which the members are visited.
int32_t ReadEntry(const Json::Value& entry, const std::string& where, PendantSpec* wanted,
                  std::string* error) {
    if (!entry.isObject()) {
        *error = where + ": expected an object";
        return kErrConfigKey;
    }
    for (const std::string& key : entry.getMemberNames()) {
        const Json::Value& v = entry[key];
        const std::string what = where + "." + key;
        if (key == "name" || key == "mesh") {
            if (!v.isString() || v.asString().empty()) {
                *error = what + ": expected a non-empty string";
                return kErrConfigKey;
            }
            // Only "mesh" names a file, so only it is tested for leading out of the pendant
            // directory; "name" is free text. A null reason means the name is acceptable.
            const char* escape = key == "mesh" ? EscapingNameReason(v.asString()) : nullptr;
            if (escape != nullptr) {
                *error = what + ": " + escape;
                return kErrConfigKey;
            }
            (key == "name" ? wanted->name : wanted->mesh_file) = v.asString();
        } else if (key == "attach") {
            if (!v.isObject()) {
                *error = what + ": expected an object with \"node\" and/or \"offset\"";
                return kErrConfigKey;
            }
            for (const std::string& attach_key : v.getMemberNames()) {
                const Json::Value& a = v[attach_key];
                if (attach_key == "node" || attach_key == "bone") {
                    if (!a.isString()) {
                        *error = what + "." + attach_key + ": expected a string";
                        return kErrConfigKey;
                    }
                    (attach_key == "node" ? wanted->attach_node : wanted->attach_bone) = a.asString();
                } else if (attach_key == "bone_size") {
                    // Written as !(x > 0) so that a NaN fails too. An explicit 0 is refused
                    // although 0 is the field's default: leaving the member out is how a file says
                    // "any size".
                    if (!a.isNumeric() || !(a.asDouble() > 0) || !std::isfinite(a.asDouble()) ||
                        a.asDouble() > std::numeric_limits<float>::max()) {
                        *error = what + ".bone_size: expected a positive number";
                        return kErrConfigKey;
                    }
                    wanted->bone_size = static_cast<float>(a.asDouble());
                } else if (attach_key == "offset") {
                    if (!ReadNumbers(a, wanted->offset, 3, 3, what + ".offset", error))
                        return kErrConfigKey;
                } else {
                    *error = what + ": unknown member \"" + attach_key + "\"";
                    return kErrConfigKey;
                }
            }
            // isMember asks whether the member is present, not what it holds, so "node" and "bone"
            // conflict even when one of them is an empty string.
            if (v.isMember("node") && v.isMember("bone")) {
                *error = what + ": \"node\" and \"bone\" exclude each other";
                return kErrConfigKey;
            }
            if (v.isMember("bone_size") && !v.isMember("bone")) {
                *error = what + ".bone_size: only with \"bone\"";
                return kErrConfigKey;
            }
        } else if (key == "scale") {
            // A single number scales all three axes alike: 2 becomes {2, 2, 2}. Anything else has
            // to be an array of exactly three numbers.
            if (v.isNumeric()) {
                if (!std::isfinite(v.asDouble()) || std::fabs(v.asDouble()) > std::numeric_limits<float>::max()) {
                    *error = what + ": not a finite number";
                    return kErrConfigKey;
                }
                const float s = static_cast<float>(v.asDouble());
                wanted->scale[0] = wanted->scale[1] = wanted->scale[2] = s;
            } else if (!ReadNumbers(v, wanted->scale, 3, 3, what, error)) {
                return kErrConfigKey;
            }
            // Tested again as floats, after the conversion: 1e-60 is positive as a double but
            // becomes 0 as a float, and is refused here. This is also where negative elements of
            // an array are caught, since ReadNumbers lets them through.
            for (float s : wanted->scale) {
                if (!(s > 0.0f) || !std::isfinite(s)) {
                    *error = what + ": scale must be positive";
                    return kErrConfigKey;
                }
            }
        } else if (key == "rotation") {
            if (!ReadNumbers(v, wanted->rotation, 3, 3, what, error)) return kErrConfigKey;
        } else if (key == "color") {
            // Starts at 1 so that a three-number colour gets a neutral fourth component: [1, 0.5,
            // 0] ends as {1, 0.5, 0, 1}.
            float c[4] = {1, 1, 1, 1};
            if (!ReadNumbers(v, c, 3, 4, what, error)) return kErrConfigKey;
            for (int i = 0; i < 4; ++i) {
                if (c[i] < 0.0f || c[i] > 1.0f) {
                    *error = what + ": components must be 0..1";
                    return kErrConfigKey;
                }
                wanted->color[i] = c[i];
            }
        } else {
            *error = where + ": unknown member \"" + key + "\"";
            return kErrConfigKey;
        }
    }
    // Empty here means the member was absent, because an empty string has already been refused in
    // the loop. That is why it gets its own code instead of kErrConfigKey.
    if (wanted->mesh_file.empty()) {
        *error = where + ": no \"mesh\" member";
        return kErrMeshMissing;
    }
    if (wanted->name.empty()) wanted->name = wanted->mesh_file;
    return kOk;
}

}  // namespace

int32_t ParsePendantParams(const std::string& text, std::vector<PendantSpec>* pendants,
                           std::string* error) {
    Json::CharReaderBuilder builder;
    // Strict mode refuses comments, duplicate keys and text after the closing brace. With the
    // default settings a second "mesh" in an entry would silently replace the first.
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
    // valid is still false when parse threw, so both kinds of failure end here with their text in
    // parse_errors.
    if (!valid) {
        *error = "not valid JSON: " + parse_errors;
        return kErrConfigKey;
    }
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
    // A missing member reads as null, which is not an array: {} is an error, while {"pendants":
    // []} is a valid empty list.
    const Json::Value& list = root["pendants"];
    if (!list.isArray()) {
        *error = "\"pendants\" must be an array";
        return kErrConfigKey;
    }
    if (list.size() > kMaxPendants) {
        *error = "more than " + std::to_string(kMaxPendants) + " pendants";
        return kErrConfigKey;
    }
    // Entries are collected in a local vector and swapped in at the end, so a bad last entry
    // leaves the caller's list untouched.
    std::vector<PendantSpec> parsed(list.size());
    for (Json::ArrayIndex i = 0; i < list.size(); ++i) {
        // The index goes into the message: a negative scale in the third entry is reported as
        // "pendants[2].scale: scale must be positive".
        const int32_t code =
            ReadEntry(list[i], "pendants[" + std::to_string(i) + "]", &parsed[i], error);
        if (code != kOk) return code;
    }
    pendants->swap(parsed);
    return kOk;
}

int32_t ReadPendantParams(const std::string& path, std::vector<PendantSpec>* pendants,
                          std::string* error) {
    std::string text, why;
    if (!ReadWholeFile(path, &text, &why)) {
        *error = path + ": " + why;
        return kErrFile;
    }
    // The parser does not know the file, so its path is put in front of the message here. A file
    // that can't be read gives kErrFile above, which keeps it apart from one with bad content.
    const int32_t code = ParsePendantParams(text, pendants, error);
    if (code != kOk) *error = path + ": " + *error;
    return code;
}

}  // namespace qx3d
