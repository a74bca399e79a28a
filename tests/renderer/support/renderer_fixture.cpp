/*
 * Gives the renderer tests their handles, frames and log look-ups, and sets environment variables
 * for a limited time. Handles made through the fixture are remembered and destroyed at tear-down.
 * What the renderer did inside is learnt from its log: lines are searched from the newest back, so
 * the last event wins.
 */
#include "renderer_fixture.h"

#include <cstdio>
#include <cstdlib>

namespace qx3d_test {

// The old value is copied before the new one is set, because the pointer from getenv may not
// outlive a change to the environment.
ScopedVariable::ScopedVariable(const char* name, const char* value) : name_(name) {
    const char* old = std::getenv(name);
    had_ = old != nullptr;
    if (had_) old_ = old;
    Set(value);
}

// A variable that did not exist before is removed again, not left empty.
ScopedVariable::~ScopedVariable() { Set(had_ ? old_.c_str() : nullptr); }

void ScopedVariable::Set(const char* value) {
#ifdef _WIN32
    // An empty value removes the variable there.
    _putenv_s(name_.c_str(), value != nullptr ? value : "");
#else
    if (value != nullptr) {
        setenv(name_.c_str(), value, 1);
    } else {
        unsetenv(name_.c_str());
    }
#endif
}

// Two wordings name a worker, one when drawing in it and one when it starts; whichever stands in
// the newer line counts. Gives 0 when no line names one.
int NewestWorkerPid() {
    const std::vector<std::string> lines = LogCapture::Lines();
    for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
        int pid = 0;
        const size_t drawing = it->find("drawing in render worker ");
        if (drawing != std::string::npos &&
            std::sscanf(it->c_str() + drawing, "drawing in render worker %d", &pid) == 1) {
            return pid;
        }
        const size_t started = it->find("|render worker ");
        if (started != std::string::npos &&
            std::sscanf(it->c_str() + started, "|render worker %d started", &pid) == 1) {
            return pid;
        }
    }
    return 0;
}

// Here rather than beside the rest of LogCapture: it is the one helper that
// calls the renderer, and the end-to-end suite must not link the renderer.
void LogCapture::Install(int32_t level) {
    // Cleared first, so that searches do not find lines from before the call.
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
    // Only a successful creation is recorded, so tear-down never gets a handle from a failed one.
    if (code == 0) handles_.push_back(*handle);
    return code;
}

int32_t RendererTest::Render(void* handle, std::vector<uint8_t>* frame, int width, int height, int channels) {
    // The same memory is input and output, so the frame is drawn over in place. Height comes
    // before width in this call, unlike in the helper's own parameters.
    return qx_avatar3d_render(handle, frame->data(), frame->data(), kFormat, height, width, channels);
}

std::vector<uint8_t> RendererTest::Rendered(void* handle, int width, int height, int channels) {
    std::vector<uint8_t> frame = Background(width, height, channels);
    // An expectation, not an assertion, as the function returns a value; after a failure the frame
    // is still returned.
    EXPECT_EQ(Render(handle, &frame, width, height, channels), 0) << LogCapture::Joined();
    return frame;
}

Region RendererTest::LastRegion() {
    Region region;
    const std::vector<std::string> lines = LogCapture::Lines();
    for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
        const size_t at = it->find(" region ");
        if (it->find("|render|") == std::string::npos || at == std::string::npos) continue;
        // A line counts only if all four numbers are read; otherwise the search goes on to older
        // lines.
        if (std::sscanf(it->c_str() + at, " region %d,%d %dx%d", &region.x, &region.y, &region.width, &region.height) ==
            4) {
            return region;
        }
    }
    ADD_FAILURE() << "no region line in the log";
    return region;
}

}  // namespace qx3d_test
