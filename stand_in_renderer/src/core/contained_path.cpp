#include "contained_path.h"

#include <cctype>
#include <filesystem>
#include <system_error>

#include "text_file.h"

namespace qx3d {
namespace {

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

// A URI's scheme: a letter, then letters, digits, '+', '-' or '.', then ':'.
// One letter before the colon is a drive letter, not a scheme.
bool StartsWithScheme(const std::string& name) {
    if (name.empty() || !std::isalpha(static_cast<unsigned char>(name[0]))) return false;
    for (size_t i = 1; i < name.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(name[i]);
        if (c == ':') return i >= 2;
        if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') return false;
    }
    return false;
}

// True when `inner` is `outer` or lies below it (both canonical).
bool IsWithin(const std::filesystem::path& inner, const std::filesystem::path& outer) {
    auto a = inner.begin();
    for (auto b = outer.begin(); b != outer.end(); ++b, ++a) {
        if (b->empty()) continue;  // the trailing "" of a path ending in a separator
        if (a == inner.end() || *a != *b) return false;
    }
    return true;
}

}  // namespace

const char* EscapingNameReason(const std::string& name) {
    if (name.empty()) return "is empty";
    if (IsSeparator(name[0])) return "is an absolute path";
    if (name.size() >= 2 && name[1] == ':' && std::isalpha(static_cast<unsigned char>(name[0]))) {
        return "is an absolute path (a drive letter)";
    }
    if (StartsWithScheme(name)) return "is a URI, not a file name relative to its directory";
    if (name.find(':') != std::string::npos) return "contains ':'";
    // Both separators count, so that a pack written on Windows is judged the
    // same everywhere.
    int depth = 0;
    size_t start = 0;
    while (start <= name.size()) {
        size_t end = start;
        while (end < name.size() && !IsSeparator(name[end])) ++end;
        const std::string part = name.substr(start, end - start);
        if (part == "..") {
            if (--depth < 0) return "leaves its directory";
        } else if (!part.empty() && part != ".") {
            ++depth;
        }
        start = end + 1;
    }
    return nullptr;
}

bool ResolveInside(const std::string& dir, const std::string& name, std::string* path, std::string* why) {
    if (const char* reason = EscapingNameReason(name)) {
        *why = reason;
        return false;
    }
    *path = JoinPath(dir, name);
    // The links on the way, the file's own included, must stay inside the
    // directory as it is after its own links are followed.
    std::error_code failed;
    const std::filesystem::path base = std::filesystem::weakly_canonical(dir.empty() ? "." : dir, failed);
    if (failed) return true;  // no such directory: the file's reader says it is missing
    const std::filesystem::path target = std::filesystem::weakly_canonical(*path, failed);
    if (failed) return true;
    if (!IsWithin(target, base)) {
        *why = "leaves its directory through a symbolic link";
        return false;
    }
    return true;
}

}  // namespace qx3d
