// A create on a driver whose OpenGL is older than 3.3 fails with code 9 and
// a line that names the version the driver offers and the one needed; the
// handle slot stays as it was. Run under Wine, whose OpenGL is Mesa's:
// ctest hands each run an older version through Mesa's own
// MESA_GL_VERSION_OVERRIDE and names it in QX3D_TEST_OFFERED_GL, so the
// legacy context's answer is what a machine without a GPU driver gives
// (opengl32.dll's OpenGL 1.1) or what an old GPU's driver gives.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "renderer_fixture.h"

namespace qx3d_test {
namespace {

TEST(OldDriverTest, CreateFailsNamingTheVersionFoundAndTheOneNeeded) {
    const char* offered = std::getenv("QX3D_TEST_OFFERED_GL");
    if (offered == nullptr) GTEST_SKIP() << "run by ctest with QX3D_TEST_OFFERED_GL and MESA_GL_VERSION_OVERRIDE";
    LogCapture::Install(1);
    void* sentinel = reinterpret_cast<void*>(0x5eed);
    void* handle = sentinel;
    const AvatarCreateParam param = SampleParam();
    EXPECT_EQ(qx_avatar3d_create_handle(&handle, &param), kCodeNoEgl);
    EXPECT_EQ(handle, sentinel);
    EXPECT_TRUE(LogCapture::Contains("|ERROR|create_handle|error 9 no-egl: OpenGL 3.3 (core profile) is needed"))
        << LogCapture::Joined();
    EXPECT_TRUE(LogCapture::Contains(std::string("the driver offers OpenGL ") + offered)) << LogCapture::Joined();
}

}  // namespace
}  // namespace qx3d_test
