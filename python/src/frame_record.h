// A frame record in memory of its own: the three int32 shape words the entry
// library reads, then the pixels. The pixels start on a 64-byte boundary (the
// header sits in the 12 bytes just before them), so NumPy and the renderer
// see cache-line aligned rows.
#pragma once

#include <cstddef>
#include <cstdint>

#include "qx_avatar_rc_entry.h"

namespace qx_py {

class FrameRecord {
public:
    static constexpr std::size_t kPixelAlignment = 64;

    FrameRecord() = default;
    // Zero-filled room for pixel_bytes; throws std::bad_alloc.
    explicit FrameRecord(std::size_t pixel_bytes);
    ~FrameRecord();
    FrameRecord(const FrameRecord&) = delete;
    FrameRecord& operator=(const FrameRecord&) = delete;

    // Makes room for at least pixel_bytes, keeping a larger block as it is
    // (the copy path reuses one record for every frame size it meets).
    void reserve(std::size_t pixel_bytes);

    uint8_t* record() const { return pixels_ - kHeaderBytes; }
    uint8_t* pixels() const { return pixels_; }
    std::size_t capacity() const { return capacity_; }

    void set_shape(int32_t shape0, int32_t shape1, int32_t shape2);

private:
    static constexpr std::size_t kHeaderBytes = QX_AVATAR_FRAME_BYTES_OFFSET;
    void* block_ = nullptr;
    uint8_t* pixels_ = nullptr;
    std::size_t capacity_ = 0;
};

}  // namespace qx_py
