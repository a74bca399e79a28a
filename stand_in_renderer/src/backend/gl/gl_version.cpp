/*
 * Parses the leading version number of a driver's GL_VERSION string and turns a version that is
 * too old, or cannot be read, into an error text for the user.
 */
#include "backend/gl/gl_version.h"

#include <cctype>
#include <cstdio>

#include "core/error_codes.h"

namespace qx3d {
namespace {

// Reads "major.minor" at the start of `text`; false when it is not there.
bool ReadMajorMinor(const char* text, int* major, int* minor) {
    if (text == nullptr || !std::isdigit(static_cast<unsigned char>(text[0]))) return false;
    int value = 0;
    const char* p = text;
    // The bound stops the value at four digits, so a long run of digits cannot overflow int; a
    // digit left over then fails the test for the dot.
    for (; std::isdigit(static_cast<unsigned char>(*p)) && value < 1000; ++p) value = value * 10 + (*p - '0');
    if (*p != '.' || !std::isdigit(static_cast<unsigned char>(p[1]))) return false;
    *major = value;
    value = 0;
    for (++p; std::isdigit(static_cast<unsigned char>(*p)) && value < 1000; ++p) value = value * 10 + (*p - '0');
    *minor = value;
    return true;
}

}  // namespace

int32_t CheckDesktopGlVersion(const char* version, const char* renderer, std::string* error) {
    int major = 0, minor = 0;
    const bool read = ReadMajorMinor(version, &major, &minor);
    // The minor number counts only when the major is equal: 4.0 passes, 3.2 does not, and text
    // that does not start with a digit fails as unread.
    if (read && (major > kNeededGlMajor || (major == kNeededGlMajor && minor >= kNeededGlMinor))) return kOk;
    char text[320];
    std::snprintf(text, sizeof(text),
                  "OpenGL %d.%d (core profile) is needed to draw, but the driver offers OpenGL %s (renderer: %s); "
                  "install the graphics driver of this machine's GPU",
                  kNeededGlMajor, kNeededGlMinor, version != nullptr && version[0] != '\0' ? version : "(none)",
                  renderer != nullptr && renderer[0] != '\0' ? renderer : "(unknown)");
    *error = text;
    return kErrEgl;
}

}  // namespace qx3d
