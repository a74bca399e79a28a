/*
 * Checks a render call's arguments before drawing, and afterwards blends the drawn layer into the
 * output and logs the frame.
 */
#include "handle/render_call.h"

#include <cstring>

#include "core/composite.h"
#include "core/error_codes.h"
#include "core/logger.h"

namespace qx3d {

int32_t CheckRenderCall(const uint8_t* input, const uint8_t* output, int32_t format, int32_t shape0, int32_t shape1,
                        int32_t shape2, FrameShape* shape) {
    static const char kWhere[] = "render";
    const char* reason = nullptr;
    const int32_t check = CheckFrame(format, shape0, shape1, shape2, shape, &reason);
    if (check != kOk) {
        return LogFailure(check, kWhere, "%s (format=%d shape=%d,%d,%d)", reason, format, shape0, shape1, shape2);
    }
    // Tested after the shape, so a call wrong in both ways reports the shape; with both pointers
    // null the line names the input.
    if (input == nullptr || output == nullptr) {
        return LogFailure(kErrArgument, kWhere, "null %s frame pointer", input == nullptr ? "input" : "output");
    }
    return kOk;
}

void ComposeFrame(const uint8_t* input, uint8_t* output, const FrameShape& shape, const uint8_t* layer,
                  const PixelRect& region) {
    // The copy comes first because compositing works on output in place; when both pointers are
    // equal the pixels are already there.
    if (output != input) std::memcpy(output, input, shape.ByteCount());
    if (!region.Empty()) CompositeRegion(layer, region, shape, output, output);
}

void LogFrameDrawn(uint64_t frame, const FrameShape& shape, const PixelRect& region) {
    // Leaving early spares the formatting when debug lines are off.
    if (!LogEnabled(kLogDebug)) return;
    Log(kLogDebug, "render", "frame %llu %dx%dx%d region %d,%d %dx%d", static_cast<unsigned long long>(frame),
        shape.width, shape.height, shape.channels, region.x, region.y, region.width, region.height);
}

}  // namespace qx3d
