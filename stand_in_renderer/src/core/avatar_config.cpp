#include "avatar_config.h"

#include <cstring>

#if defined(QX3D_WITH_INIH)
#include <ini.h>
#else
#include "ini_lines.h"
#endif

#include "contained_path.h"
#include "error_codes.h"
#include "text_file.h"
#include "value_parse.h"

namespace qx3d {
namespace {

struct ParseState {
    AvatarConfig* config;
    std::string error;
    int32_t code = kOk;
};

bool Is(const char* a, const char* b) { return std::strcmp(a, b) == 0; }

bool InRange(float v, float lo, float hi) { return v >= lo && v <= hi; }

// One key; returns false with state->error set for an unknown or bad key.
bool ApplyKey(ParseState* state, const char* section, const char* name, const char* value) {
    AvatarConfig& c = *state->config;
    float v[4];
    const auto fail = [&](const char* what) {
        state->error = std::string("[") + section + "] " + name + " = '" + value + "': " + what;
        return false;
    };

    if (Is(section, "mesh")) {
        if (Is(name, "file")) {
            if (*value == '\0') return fail("empty file name");
            if (const char* escape = EscapingNameReason(value)) return fail(escape);
            c.mesh_file = value;
            return true;
        }
        if (Is(name, "front")) {
            if (Is(value, "+z")) c.front = ModelFront::kPlusZ;
            else if (Is(value, "-z")) c.front = ModelFront::kMinusZ;
            else if (Is(value, "+x")) c.front = ModelFront::kPlusX;
            else if (Is(value, "-x")) c.front = ModelFront::kMinusX;
            else return fail("expected +z, -z, +x or -x");
            return true;
        }
    } else if (Is(section, "placement")) {
        if (Is(name, "anchor")) {
            if (ParseFloatList(value, v, 2, 2) < 0) return fail("expected two numbers x y");
            if (!InRange(v[0], -1.0f, 2.0f) || !InRange(v[1], -1.0f, 2.0f))
                return fail("anchor out of range -1..2");
            c.anchor_x = v[0];
            c.anchor_y = v[1];
            return true;
        }
        if (Is(name, "scale")) {
            if (ParseFloatList(value, v, 1, 1) < 0 || !InRange(v[0], 0.01f, 10.0f))
                return fail("expected a number 0.01..10");
            c.scale = v[0];
            return true;
        }
    } else if (Is(section, "orientation")) {
        float* target = Is(name, "yaw") ? &c.yaw
                        : Is(name, "pitch") ? &c.pitch
                        : Is(name, "roll")  ? &c.roll
                                            : nullptr;
        if (target != nullptr) {
            if (ParseFloatList(value, v, 1, 1) < 0 || !InRange(v[0], -360.0f, 360.0f))
                return fail("expected degrees -360..360");
            *target = v[0];
            return true;
        }
    } else if (Is(section, "material")) {
        if (Is(name, "base_color")) {
            const int n = ParseFloatList(value, v, 3, 4);
            if (n < 0) return fail("expected r g b [a]");
            if (n == 3) v[3] = 1.0f;
            for (int i = 0; i < 4; ++i) {
                if (!InRange(v[i], 0.0f, 1.0f)) return fail("components must be 0..1");
                c.base_color[i] = v[i];
            }
            return true;
        }
    } else if (Is(section, "light")) {
        if (Is(name, "direction")) {
            if (ParseFloatList(value, v, 3, 3) < 0) return fail("expected x y z");
            if (v[0] == 0.0f && v[1] == 0.0f && v[2] == 0.0f) return fail("zero direction");
            c.light_direction = Normalize({v[0], v[1], v[2]});
            return true;
        }
        if (Is(name, "color")) {
            if (ParseFloatList(value, v, 3, 3) < 0) return fail("expected r g b");
            for (int i = 0; i < 3; ++i) {
                if (!InRange(v[i], 0.0f, 4.0f)) return fail("components must be 0..4");
                c.light_color[i] = v[i];
            }
            return true;
        }
        if (Is(name, "ambient")) {
            if (ParseFloatList(value, v, 1, 1) < 0 || !InRange(v[0], 0.0f, 1.0f))
                return fail("expected a number 0..1");
            c.ambient = v[0];
            return true;
        }
    } else if (Is(section, "animation")) {
        if (Is(name, "idle")) {
            if (Is(value, "none")) c.idle = IdleMotion::kNone;
            else if (Is(value, "sway")) c.idle = IdleMotion::kSway;
            else if (Is(value, "bob")) c.idle = IdleMotion::kBob;
            else if (Is(value, "nod")) c.idle = IdleMotion::kNod;
            else return fail("expected none, sway, bob or nod");
            return true;
        }
        if (Is(name, "amplitude")) {
            if (ParseFloatList(value, v, 1, 1) < 0 || !InRange(v[0], 0.0f, 45.0f))
                return fail("expected a number 0..45");
            c.idle_amplitude = v[0];
            return true;
        }
        if (Is(name, "clip")) {
            if (*value == '\0') return fail("expected a clip's name or index, or none");
            c.clip = value;
            return true;
        }
        if (Is(name, "speed")) {
            if (ParseFloatList(value, v, 1, 1) < 0 || !InRange(v[0], -100.0f, 100.0f))
                return fail("expected a number -100..100");
            c.clip_speed = v[0];
            return true;
        }
        if (Is(name, "fps")) {
            if (ParseFloatList(value, v, 1, 1) < 0 || !InRange(v[0], 1.0f, 1000.0f))
                return fail("expected frames per second 1..1000");
            c.clip_fps = v[0];
            return true;
        }
        if (Is(name, "period")) {
            int32_t frames = 0;
            if (!ParseInt(value, &frames) || frames < 2 || frames > 100000)
                return fail("expected whole frames 2..100000");
            c.idle_period = frames;
            return true;
        }
    } else if (Is(section, "expression")) {
        // Any name: the avatar's expressions are known only once its mesh is read.
        if (ParseFloatList(value, v, 1, 1) < 0 || !InRange(v[0], 0.0f, 1.0f)) return fail("expected a strength 0..1");
        c.expressions.emplace_back(name, v[0]);
        return true;
    } else {
        state->error = std::string("unknown section [") + section + "]";
        return false;
    }
    state->error = std::string("unknown key '") + name + "' in [" + section + "]";
    return false;
}

// Called back from inih, which is C: no exception may leave it.
int Handler(void* user, const char* section, const char* name, const char* value) noexcept {
    auto* state = static_cast<ParseState*>(user);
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

int32_t ParseAvatarConfig(const std::string& text, AvatarConfig* config, std::string* error) {
    AvatarConfig parsed;
    ParseState state{&parsed, {}, kOk};
    const int line = ParseIniText(text.c_str(), &state);
    if (line != 0) {
        *error = "line " + std::to_string(line) + ": " +
                 (state.error.empty() ? std::string("malformed line") : state.error);
        return kErrConfigKey;
    }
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
    if (text.find('\0') != std::string::npos) {
        *error = path + ": contains a NUL byte";
        return kErrConfigKey;
    }
    const int32_t code = ParseAvatarConfig(text, config, error);
    if (code != kOk) *error = path + ": " + *error;
    return code;
}

}  // namespace qx3d
