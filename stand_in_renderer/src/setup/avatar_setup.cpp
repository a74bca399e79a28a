// A user's avatar file made ready to draw: its facts read, its framing for
// the frame size, the name config.ini carries for it and the config.ini text.
#include "qx3d/avatar_setup.h"

#include <cctype>
#include <cstdio>

namespace qx3d {
namespace {

bool EndsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

std::string LowerCase(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// A file name that a config.ini value carries as it is: no comment
// characters, no space at either end, nothing unprintable, a short line.
bool FitsConfigValue(const std::string& name) {
    if (name.empty() || name.size() > 150 || name.front() == ' ' || name.back() == ' ') return false;
    for (char c : name) {
        if (c == ';' || c == '#' || static_cast<unsigned char>(c) < 0x20) return false;
    }
    return true;
}

// Where a path's file name starts: after its last separator, which on
// Windows may be either slash.
#ifdef _WIN32
constexpr char kSeparators[] = "/\\";
#else
constexpr char kSeparators[] = "/";
#endif

std::string FileName(const std::string& path) {
    const size_t slash = path.find_last_of(kSeparators);
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string ConfigText(const std::string& source, const std::string& mesh_file, const AvatarFraming& framing,
                       bool follow_face) {
    char placement[128];
    std::snprintf(placement, sizeof placement, "[placement]\nanchor = %.4f %.4f\nscale = %.4f\n", framing.anchor_x,
                  framing.anchor_y, framing.scale);
    std::string comment = source;
    for (char& c : comment) {
        if (c == '\n' || c == '\r') c = ' ';
    }
    return "; Written by avatar_host --avatar for " + comment +
           ":\n; every pose of its motion in view, about 70% of the frame height, low in the middle.\n"
           "[mesh]\nfile = " +
           mesh_file + "\n" + (framing.front.empty() ? std::string() : "front = " + framing.front + "\n") + "\n" +
           placement + (follow_face ? "\n[tracking]\nfollow = face\n" : "");
}

}  // namespace

AvatarFileResult SetUpAvatar(const std::string& path, int frame_width, int frame_height, bool follow_face,
                             AvatarSetup* setup) {
    const std::string name = FileName(path);
    const std::string lower = LowerCase(name);
    if (!EndsWith(lower, ".glb") && !EndsWith(lower, ".gltf") && !EndsWith(lower, ".vrm")) {
        return {AvatarFileProblem::kNotAModelFile, ""};
    }
    AvatarFacts facts;
    AvatarFileResult result = ReadAvatarFacts(path, &facts);
    if (!result.Ok()) return result;
    // The renderer reads .glb, .gltf and .vrm files where they lie; a name
    // that config.ini cannot hold is placed under one it can.
    setup->renamed = !FitsConfigValue(name);
    setup->mesh_file = setup->renamed ? "avatar" + lower.substr(lower.rfind('.')) : name;
    const double aspect = static_cast<double>(frame_width) / static_cast<double>(frame_height);
    setup->config_text = ConfigText(path, setup->mesh_file, FrameAvatar(facts, aspect), follow_face);
    return result;
}

}  // namespace qx3d
