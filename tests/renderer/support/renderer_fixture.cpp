#include "renderer_fixture.h"

#include <cstdio>

namespace qx3d_test {

// Here rather than beside the rest of LogCapture: it is the one helper that
// calls the renderer, and the end-to-end suite must not link the renderer.
void LogCapture::Install(int32_t level) {
    Clear();
    qx_avatar3d_set_log_callback(&LogCapture::Callback, level);
}

void RendererTest::TearDown() {
    for (void* handle : handles_) qx_avatar3d_destroy_handle(handle);
    handles_.clear();
}

int32_t RendererTest::Create(const AvatarCreateParam& param, void** handle) {
    *handle = nullptr;
    const int32_t code = qx_avatar3d_create_handle(handle, &param);
    if (code == 0) handles_.push_back(*handle);
    return code;
}

int32_t RendererTest::Render(void* handle, std::vector<uint8_t>* frame, int width, int height, int channels) {
    return qx_avatar3d_render(handle, frame->data(), frame->data(), kFormat, height, width, channels);
}

std::vector<uint8_t> RendererTest::Rendered(void* handle, int width, int height, int channels) {
    std::vector<uint8_t> frame = Background(width, height, channels);
    EXPECT_EQ(Render(handle, &frame, width, height, channels), 0) << LogCapture::Joined();
    return frame;
}

Region RendererTest::LastRegion() {
    Region region;
    const std::vector<std::string> lines = LogCapture::Lines();
    for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
        const size_t at = it->find(" region ");
        if (it->find("|render|") == std::string::npos || at == std::string::npos) continue;
        if (std::sscanf(it->c_str() + at, " region %d,%d %dx%d", &region.x, &region.y, &region.width,
                        &region.height) == 4) {
            return region;
        }
    }
    ADD_FAILURE() << "no region line in the log";
    return region;
}

}  // namespace qx3d_test
