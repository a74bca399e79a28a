// The desktop OpenGL version the backend asks of a driver (OpenGL 3.3, what
// the WGL context is made for), judged from what drivers say of themselves:
// a machine whose only OpenGL is opengl32.dll's own 1.1 gets a create that
// fails with code 9 and a line naming the version found and the one needed,
// never a renderer that hands frames back undrawn.
#include <gtest/gtest.h>

#include <string>

#include "backend/gl/gl_version.h"
#include "core/error_codes.h"

namespace qx3d_test {
namespace {

TEST(GlVersionTest, DriversBelowOpenGl33FailNamingWhatTheyOfferAndWhatIsNeeded) {
    const struct {
        const char* version;
        const char* renderer;
        bool enough;
        const char* offered;  // in the error text
    } cases[] = {
        {"1.1.0", "GDI Generic", false, "OpenGL 1.1.0 (renderer: GDI Generic)"},
        {"1.1 Mesa 22.3.6", "llvmpipe (LLVM 15.0.6, 256 bits)", false, "OpenGL 1.1 Mesa 22.3.6"},
        {"2.1 Mesa 22.3.6", "llvmpipe", false, "OpenGL 2.1 Mesa 22.3.6"},
        {"3.2.0 NVIDIA 340.108", "GeForce 8800", false, "OpenGL 3.2.0 NVIDIA 340.108"},
        {"3.3.0 NVIDIA 535.54", "GeForce GTX 1060", true, ""},
        {"3.3 (Core Profile) Mesa 22.3.6", "llvmpipe", true, ""},
        {"4.5 (Core Profile) Mesa 22.3.6", "llvmpipe (LLVM 15.0.6, 256 bits)", true, ""},
        {"10.0.0 - Build 31.0.101", "Intel", true, ""},
        {"", "GDI Generic", false, "OpenGL (none) (renderer: GDI Generic)"},
        {nullptr, nullptr, false, "OpenGL (none) (renderer: (unknown))"},
        {"OpenGL ES 3.2 Mesa 22.3.6", "llvmpipe", false, "OpenGL OpenGL ES 3.2"},
        {"3.", "x", false, "OpenGL 3. (renderer: x)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.version != nullptr ? c.version : "(null)");
        std::string error;
        const int32_t code = qx3d::CheckDesktopGlVersion(c.version, c.renderer, &error);
        if (c.enough) {
            EXPECT_EQ(code, qx3d::kOk);
            EXPECT_EQ(error, "");
        } else {
            EXPECT_EQ(code, qx3d::kErrEgl);
            EXPECT_NE(error.find("OpenGL 3.3 (core profile) is needed"), std::string::npos) << error;
            EXPECT_NE(error.find(c.offered), std::string::npos) << error;
        }
    }
}

}  // namespace
}  // namespace qx3d_test
