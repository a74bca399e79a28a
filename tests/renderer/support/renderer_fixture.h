// The common ground of the renderer suites: a fixture that captures the
// renderer's log, owns the handles a test creates and skips the test when
// this machine has no usable EGL display (code 9), plus helpers to render
// frames and read the region the renderer reports.
#ifndef QX3D_TEST_RENDERER_FIXTURE_H
#define QX3D_TEST_RENDERER_FIXTURE_H

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "qx_avatar3d.h"
#include "test_support.h"

namespace qx3d_test {

constexpr int32_t kCodeNoEgl = 9;
constexpr int32_t kFormat = 7;
constexpr uint64_t kStill = 1;          // create option: idle motion held at rest
constexpr uint64_t kFullFramePath = 4;  // create option: naive full-frame path
constexpr uint64_t kMultisample = 8;    // create option: 4x multisampling whatever the default
// Between the region path and the full-frame path, the silhouette pass's
// lines can fall either way at their ends and where a line's depth ties with
// a surface just in front of it (the two paths' clip positions round
// differently), moving such a pixel by part of its edge's contrast. At most
// this share of a frame's pixels: a few, never a band along a cut.
constexpr size_t kPathsDisagreeingShare = 1000;  // 1 pixel in this many

// Sets an environment variable for its scope (null: unsets it) and puts
// back what was there: the renderer reads its settings (QX3D_RENDER_PROCESS,
// QX3D_WARM_WORKERS, ...) when a handle is created.
class ScopedVariable {
public:
    ScopedVariable(const char* name, const char* value);
    ~ScopedVariable();
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
    void Set(const char* value);
    std::string name_;
    bool had_ = false;
    std::string old_;
};

// The pid in the newest "drawing in render worker <pid>" or "render worker
// <pid> started in place of the lost one" line of the captured log; 0 when
// there is none.
int NewestWorkerPid();

struct Region {
    int x = 0, y = 0, width = 0, height = 0;
    bool Contains(int px, int py) const { return px >= x && px < x + width && py >= y && py < y + height; }
};

class RendererTest : public ::testing::Test {
protected:
    void SetUp() override { LogCapture::Install(4); }
    void TearDown() override;

    // Creates a handle that the fixture destroys at the end; on code 9 the
    // caller skips (see QX3D_CREATE_OR_SKIP).
    int32_t Create(const AvatarCreateParam& param, void** handle);

    // Renders `frame` in place; returns the code.
    static int32_t Render(void* handle, std::vector<uint8_t>* frame, int width, int height, int channels);

    // The background of the given shape with the avatar rendered over it.
    std::vector<uint8_t> Rendered(void* handle, int width, int height, int channels);

    // The region of the last frame, from the renderer's level-4 line.
    static Region LastRegion();

    std::vector<void*> handles_;
};

}  // namespace qx3d_test

// Creates `handle` from `param` in a RendererTest; skips the test (with the
// renderer's reason) when there is no EGL display, fails on any other code.
#define QX3D_CREATE_OR_SKIP(handle, param)                                                                        \
    do {                                                                                                          \
        const int32_t qx3d_code_ = Create((param), &(handle));                                                    \
        if (qx3d_code_ == ::qx3d_test::kCodeNoEgl) {                                                              \
            GTEST_SKIP() << "no usable EGL display here: "                                                        \
                         << (::qx3d_test::LogCapture::Lines().empty() ? std::string("(no log line)")              \
                                                                      : ::qx3d_test::LogCapture::Lines().back()); \
        }                                                                                                         \
        ASSERT_EQ(qx3d_code_, 0) << ::qx3d_test::LogCapture::Joined();                                            \
    } while (0)

#endif
