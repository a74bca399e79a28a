/*
 * Turns the text of config.ini into an AvatarConfig through a table that pairs each section and
 * key with a reader function. The line splitter calls Handler for each key, Handler passes it to
 * ApplyKey, and ApplyKey finds the row in kKeys whose reader checks the value and stores it. A
 * ParseState travels through the C-style callback as its user pointer and brings back the error
 * text. Keys are stored into a local configuration, which is copied to the caller's only once the
 * whole text has been accepted.
 */
#include "avatar_config.h"

#include <cstring>

#if defined(QX3D_WITH_INIH)
#include <ini.h>
#else
#include "ini_lines.h"
#endif

#include "camera_rules.h"
#include "contained_path.h"
#include "error_codes.h"
#include "text_file.h"
#include "value_parse.h"

namespace qx3d {
namespace {

// Shared by the calls of Handler during one parse. `code` is kept apart from `error` because a key
// can fail with no text, when an exception was caught, and the failure must still be remembered.
struct ParseState {
    AvatarConfig* config;
    std::string error;
    int32_t code = kOk;
};

bool Is(const char* a, const char* b) { return std::strcmp(a, b) == 0; }

// Both ends are included. A NaN fails both comparisons, so it counts as out of range.
bool InRange(float v, float lo, float hi) { return v >= lo && v <= hi; }

// A key's reader: stores the value into the configuration and returns null,
// or returns what is wrong with the value.
using KeyReader = const char* (*)(AvatarConfig& c, const char* name, const char* value);

// One number in lo..hi into *target.
const char* ReadNumber(const char* value, float lo, float hi, const char* expected, float* target) {
    float v[1];
    // The two 1s are the fewest and the most numbers accepted. The count is tested first, so v[0]
    // is not looked at when parsing failed, and *target keeps its old value on any error.
    if (ParseFloatList(value, v, 1, 1) < 0 || !InRange(v[0], lo, hi)) return expected;
    *target = v[0];
    return nullptr;
}

const char* ReadMeshFile(AvatarConfig& c, const char*, const char* value) {
    if (*value == '\0') return "empty file name";
    // A non-null result is the reason for refusing the name, and it is handed on as this reader's
    // own error text.
    if (const char* escape = EscapingNameReason(value)) return escape;
    c.mesh_file = value;
    return nullptr;
}

// One of the named choices into *target.
template <typename Choice, size_t N>
const char* ReadChoice(const char* value, const std::pair<const char*, Choice> (&choices)[N], const char* expected,
                       Choice* target) {
    // The match is exact, including case: "Sway" is not "sway". With no match *target is left as
    // it was and the caller's `expected` text becomes the error.
    for (const auto& choice : choices) {
        if (!Is(value, choice.first)) continue;
        *target = choice.second;
        return nullptr;
    }
    return expected;
}

const char* ReadMeshFront(AvatarConfig& c, const char*, const char* value) {
    static const std::pair<const char*, ModelFront> kFronts[] = {{"+z", ModelFront::kPlusZ},
                                                                 {"-z", ModelFront::kMinusZ},
                                                                 {"+x", ModelFront::kPlusX},
                                                                 {"-x", ModelFront::kMinusX}};
    return ReadChoice(value, kFronts, "expected +z, -z, +x or -x", &c.front);
}

const char* ReadAnchor(AvatarConfig& c, const char*, const char* value) {
    float v[2];
    if (ParseFloatList(value, v, 2, 2) < 0) return "expected two numbers x y";
    // The range reaches one whole frame beyond each edge, so the avatar can be placed partly or
    // wholly outside. For example 0.5 is the middle, 0 the left or top edge, and 1.5 half a frame
    // past the right or bottom edge.
    if (!InRange(v[0], kMinAnchor, kMaxAnchor) || !InRange(v[1], kMinAnchor, kMaxAnchor))
        return "anchor out of range -1..2";
    c.anchor_x = v[0];
    c.anchor_y = v[1];
    return nullptr;
}

const char* ReadBaseColor(AvatarConfig& c, const char*, const char* value) {
    float v[4];
    const int n = ParseFloatList(value, v, 3, 4);
    if (n < 0) return "expected r g b [a]";
    // Alpha may be left out and is then opaque: "0.2 0.4 0.6" is stored as 0.2, 0.4, 0.6, 1. It
    // must be filled in before the loop, which checks and stores all four.
    if (n == 3) v[3] = 1.0f;
    for (int i = 0; i < 4; ++i) {
        // Components before a bad one are already stored by now; that does not reach the caller,
        // because ParseAvatarConfig drops its local copy on any error.
        if (!InRange(v[i], 0.0f, 1.0f)) return "components must be 0..1";
        c.base_color[i] = v[i];
    }
    return nullptr;
}

const char* ReadLightDirection(AvatarConfig& c, const char*, const char* value) {
    float v[3];
    if (ParseFloatList(value, v, 3, 3) < 0) return "expected x y z";
    // A zero vector has no direction and cannot be scaled to length 1, so it is refused before
    // Normalize.
    if (v[0] == 0.0f && v[1] == 0.0f && v[2] == 0.0f) return "zero direction";
    // A direction from the file is stored at unit length, whereas the default in AvatarConfig,
    // (-0.4, 0.6, 1.0), is about 1.23 long.
    c.light_direction = Normalize({v[0], v[1], v[2]});
    return nullptr;
}

const char* ReadLightColor(AvatarConfig& c, const char*, const char* value) {
    float v[3];
    if (ParseFloatList(value, v, 3, 3) < 0) return "expected r g b";
    for (int i = 0; i < 3; ++i) {
        if (!InRange(v[i], 0.0f, 4.0f)) return "components must be 0..4";
        c.light_color[i] = v[i];
    }
    return nullptr;
}

const char* ReadIdle(AvatarConfig& c, const char*, const char* value) {
    static const std::pair<const char*, IdleMotion> kMotions[] = {
        {"none", IdleMotion::kNone}, {"sway", IdleMotion::kSway}, {"bob", IdleMotion::kBob}, {"nod", IdleMotion::kNod}};
    return ReadChoice(value, kMotions, "expected none, sway, bob or nod", &c.idle);
}

const char* ReadClip(AvatarConfig& c, const char*, const char* value) {
    // An empty clip in AvatarConfig means that the key was not given and the first clip plays, so
    // an empty value is refused here to keep the two cases apart.
    if (*value == '\0') return "expected a clip's name or index, or none";
    c.clip = value;
    return nullptr;
}

const char* ReadIdlePeriod(AvatarConfig& c, const char*, const char* value) {
    int32_t frames = 0;
    if (!ParseInt(value, &frames) || frames < 2 || frames > 100000) return "expected whole frames 2..100000";
    c.idle_period = frames;
    return nullptr;
}

// Any name: the avatar's expressions are known only once its mesh is read.
const char* ReadExpression(AvatarConfig& c, const char* name, const char* value) {
    float strength = 0.0f;
    if (const char* wrong = ReadNumber(value, 0.0f, 1.0f, "expected a strength 0..1", &strength)) return wrong;
    // Appends, so a name given twice makes two entries in file order, where the other keys let the
    // later value replace the earlier one.
    c.expressions.emplace_back(name, strength);
    return nullptr;
}

const char* ReadFollow(AvatarConfig& c, const char*, const char* value) {
    static const std::pair<const char*, FollowMode> kModes[] = {{"none", FollowMode::kNone},
                                                                {"face", FollowMode::kFace}};
    return ReadChoice(value, kModes, "expected none or face", &c.tracking.follow);
}

const char* ReadLandmarkModel(AvatarConfig& c, const char*, const char* value) {
    if (*value == '\0') return "empty file name";
    c.tracking.model = value;
    return nullptr;
}

const char* ReadSmoothing(AvatarConfig& c, const char*, const char* value) {
    float v[2];
    if (ParseFloatList(value, v, 2, 2) < 0) return "expected two numbers MIN_CUTOFF BETA";
    // The cutoff must be above zero, while beta may be 0. Both are checked before either is
    // stored.
    if (!InRange(v[0], 0.001f, 100.0f) || !InRange(v[1], 0.0f, 100.0f)) {
        return "expected a cutoff 0.001..100 Hz and a beta 0..100";
    }
    c.tracking.min_cutoff = v[0];
    c.tracking.beta = v[1];
    return nullptr;
}

const char* ReadFaceChoice(AvatarConfig& c, const char*, const char* value) {
    static const std::pair<const char*, FaceChoice> kChoices[] = {{"largest", FaceChoice::kLargest}};
    return ReadChoice(value, kChoices, "expected largest", &c.tracking.face);
}

const char* ReadTrackingShow(AvatarConfig& c, const char*, const char* value) {
    static const std::pair<const char*, TrackingShow> kShows[] = {{"none", TrackingShow::kNone},
                                                                  {"landmarks", TrackingShow::kLandmarks}};
    return ReadChoice(value, kShows, "expected none or landmarks", &c.tracking.show);
}

// One row of kKeys. ApplyKey stops at the first row that matches, so a row with a null name must
// come last in its section: rows of that section after it would never be reached.
struct KeyRule {
    const char* section;
    const char* name;  // null: any name in the section
    KeyReader read;
};

// Every key of config.ini. A new key is a row here, a member of AvatarConfig
// and a line of the README's table of keys.
const KeyRule kKeys[] = {
    {"mesh", "file", ReadMeshFile},
    {"mesh", "front", ReadMeshFront},
    {"placement", "anchor", ReadAnchor},
    {"placement", "scale",
     [](AvatarConfig& c, const char*, const char* value) {
         // A lambda without captures converts to a KeyReader, so a plain number needs only its
         // range, its error text and its member here. The limits are those of camera_rules.h; the
         // text repeats them and must change with them.
         return ReadNumber(value, kMinScale, kMaxScale, "expected a number 0.01..10", &c.scale);
     }},
    {"orientation", "yaw",
     [](AvatarConfig& c, const char*, const char* value) {
         return ReadNumber(value, -360.0f, 360.0f, "expected degrees -360..360", &c.yaw);
     }},
    {"orientation", "pitch",
     [](AvatarConfig& c, const char*, const char* value) {
         return ReadNumber(value, -360.0f, 360.0f, "expected degrees -360..360", &c.pitch);
     }},
    {"orientation", "roll",
     [](AvatarConfig& c, const char*, const char* value) {
         return ReadNumber(value, -360.0f, 360.0f, "expected degrees -360..360", &c.roll);
     }},
    {"material", "base_color", ReadBaseColor},
    {"light", "direction", ReadLightDirection},
    {"light", "color", ReadLightColor},
    {"light", "ambient",
     [](AvatarConfig& c, const char*, const char* value) {
         return ReadNumber(value, 0.0f, 1.0f, "expected a number 0..1", &c.ambient);
     }},
    {"animation", "idle", ReadIdle},
    {"animation", "amplitude",
     [](AvatarConfig& c, const char*, const char* value) {
         // One range serves both units: degrees for sway and nod, per cent of the avatar's height
         // for bob.
         return ReadNumber(value, 0.0f, 45.0f, "expected a number 0..45", &c.idle_amplitude);
     }},
    {"animation", "clip", ReadClip},
    {"animation", "speed",
     [](AvatarConfig& c, const char*, const char* value) {
         // A negative speed makes the clip's time run backwards and 0 holds it still. At speed 2
         // and 30 fps, frame 60 is at 60 * 2 / 30 = 4 seconds.
         return ReadNumber(value, -100.0f, 100.0f, "expected a number -100..100", &c.clip_speed);
     }},
    {"animation", "fps",
     [](AvatarConfig& c, const char*, const char* value) {
         // The clip's time is divided by this value, so the range must stay clear of 0.
         return ReadNumber(value, 1.0f, 1000.0f, "expected frames per second 1..1000", &c.clip_fps);
     }},
    {"animation", "period", ReadIdlePeriod},
    {"expression", nullptr, ReadExpression},
    {"tracking", "follow", ReadFollow},
    {"tracking", "model", ReadLandmarkModel},
    {"tracking", "smoothing", ReadSmoothing},
    {"tracking", "face", ReadFaceChoice},
    {"tracking", "show", ReadTrackingShow},
    {"tracking", "head_scale",
     [](AvatarConfig& c, const char*, const char* value) {
         return ReadNumber(value, 0.1f, 10.0f, "expected a number 0.1..10", &c.tracking.head_scale);
     }},
};

// One key; returns false with state->error set for an unknown or bad key.
bool ApplyKey(ParseState* state, const char* section, const char* name, const char* value) {
    // Tells the two lookup errors apart: "[light] colour" matches a section but no row, giving an
    // unknown key, while "[lights] color" gives an unknown section.
    bool section_known = false;
    for (const KeyRule& rule : kKeys) {
        if (!Is(rule.section, section)) continue;
        section_known = true;
        if (rule.name != nullptr && !Is(rule.name, name)) continue;
        if (const char* wrong = rule.read(*state->config, name, value)) {
            // Quotes the key as it was given, for example: [placement] scale = '20': expected a
            // number 0.01..10.
            state->error = std::string("[") + section + "] " + name + " = '" + value + "': " + wrong;
            return false;
        }
        return true;
    }
    state->error = section_known ? std::string("unknown key '") + name + "' in [" + section + "]"
                                 : std::string("unknown section [") + section + "]";
    return false;
}

// Called back from inih, which is C: no exception may leave it.
int Handler(void* user, const char* section, const char* name, const char* value) noexcept {
    auto* state = static_cast<ParseState*>(user);
    // inih by default goes on to later lines after a handler returns 0, so without this test a
    // later bad key would overwrite the first one's text.
    if (state->code != kOk) return 0;  // report the first problem only
    bool applied = false;
    try {
        applied = ApplyKey(state, section, name, value);
    } catch (...) {
        state->error.clear();  // "malformed line"; only allocation can throw here
    }
    if (!applied) {
        state->code = kErrConfigKey;
        return 0;
    }
    // Nonzero means accepted to inih; the 0 returned above is what marks the line as bad.
    return 1;
}

// Splits config.ini's text into keys for Handler: inih where it is built, the
// small line reader of ini_lines.h where it is not (the Windows build). Both
// return the first bad line's number.
int ParseIniText(const char* text, void* state) {
#if defined(QX3D_WITH_INIH)
    return ini_parse_string(text, Handler, state);
#else
    return ParseIniLines(text, Handler, state);
#endif
}

}  // namespace

// Writes *config only on success and *error only on failure. The text is read as a C string, so
// anything after a NUL byte would be ignored; ReadAvatarConfig refuses such files beforehand.
int32_t ParseAvatarConfig(const std::string& text, AvatarConfig* config, std::string* error) {
    AvatarConfig parsed;
    ParseState state{&parsed, {}, kOk};
    const int line = ParseIniText(text.c_str(), &state);
    // The error text is empty when the splitter rejected a line itself, without calling Handler,
    // or when Handler caught an exception; both are reported as a malformed line.
    if (line != 0) {
        *error =
            "line " + std::to_string(line) + ": " + (state.error.empty() ? std::string("malformed line") : state.error);
        return kErrConfigKey;
    }
    // Can be checked only after the last line, since the key may stand anywhere. ReadMeshFile
    // refuses an empty value, so an empty name here means the key was absent.
    if (parsed.mesh_file.empty()) {
        *error = "no [mesh] file key";
        return kErrMeshMissing;
    }
    *config = parsed;
    return kOk;
}

int32_t ReadAvatarConfig(const std::string& path, AvatarConfig* config, std::string* error) {
    std::string text, why;
    if (!ReadWholeFile(path, &text, &why)) {
        *error = path + ": " + why;
        return kErrFile;
    }
    // Must come before parsing, which would stop at the NUL and silently drop the keys after it.
    if (text.find('\0') != std::string::npos) {
        *error = path + ": contains a NUL byte";
        return kErrConfigKey;
    }
    const int32_t code = ParseAvatarConfig(text, config, error);
    if (code != kOk) *error = path + ": " + *error;
    return code;
}

}  // namespace qx3d
