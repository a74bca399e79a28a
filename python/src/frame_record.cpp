/*
 * Manages one aligned block holding a frame's header and pixels, replaced by a larger one when a
 * frame does not fit.
 */
#include "frame_record.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#include "entry_loader/frame_header.h"

namespace qx_py {

FrameRecord::FrameRecord(std::size_t pixel_bytes) { reserve(pixel_bytes); }

FrameRecord::~FrameRecord() { std::free(block_); }

void FrameRecord::reserve(std::size_t pixel_bytes) {
    if (block_ != nullptr && pixel_bytes <= capacity_) return;
    // One aligned unit in front holds the header at its end.
    const std::size_t rounded =
        (pixel_bytes + kPixelAlignment - 1) / kPixelAlignment * kPixelAlignment;
    // Catches wrap-around: SIZE_MAX bytes plus 63 wraps to 62 and rounds down to 0, less than was
    // asked.
    if (rounded < pixel_bytes || rounded > SIZE_MAX - kPixelAlignment) throw std::bad_alloc();
    void* block = std::aligned_alloc(kPixelAlignment, kPixelAlignment + rounded);
    if (block == nullptr) throw std::bad_alloc();
    std::memset(block, 0, kPixelAlignment + rounded);
    // Freed after the new block is ready, so a throw above leaves the record intact. The old
    // contents are not carried over.
    std::free(block_);
    block_ = block;
    pixels_ = static_cast<uint8_t*>(block) + kPixelAlignment;
    capacity_ = pixel_bytes;
}

void FrameRecord::set_shape(int32_t shape0, int32_t shape1, int32_t shape2) {
    entry_loader::write_frame_header(record(), shape0, shape1, shape2);
}

}  // namespace qx_py
