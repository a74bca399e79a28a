// Alpha compositing of a rendered region over a frame. The region comes from
// the GPU bottom row first, as premultiplied RGBA; the frame is top row first.
#ifndef QX3D_CORE_COMPOSITE_H
#define QX3D_CORE_COMPOSITE_H

#include <cstdint>

#include "frame.h"

namespace qx3d {

// Puts `premultiplied` (rect.width x rect.height RGBA, row 0 = bottom row of
// rect) over the frame `dst` inside rect. `src` is the background frame; it
// may equal dst (in place). Pixels outside rect are not touched.
void CompositeRegion(const uint8_t* premultiplied, const PixelRect& rect, const FrameShape& shape, const uint8_t* src,
                     uint8_t* dst);

// The same, one pixel at a time: what CompositeRegion's vector code is held
// to, byte for byte, and what builds without SSE2 run.
void CompositeRegionReference(const uint8_t* premultiplied, const PixelRect& rect, const FrameShape& shape,
                              const uint8_t* src, uint8_t* dst);

}  // namespace qx3d

#endif
