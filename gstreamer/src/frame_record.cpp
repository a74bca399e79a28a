#include "frame_record.h"

#include <cstring>
#include <new>

#include "entry_loader/frame_header.h"
#include "frame_record_pool.h"

namespace qxavatar {

namespace {
constexpr size_t kShapeBytes = QX_AVATAR_FRAME_BYTES_OFFSET;

// Copies rows of row_bytes from one layout to another; one copy when both
// are packed.
void copy_rows(uint8_t* to, size_t to_stride, const uint8_t* from, size_t from_stride,
               size_t row_bytes, size_t rows) {
    if (to_stride == row_bytes && from_stride == row_bytes) {
        std::memcpy(to, from, row_bytes * rows);
        return;
    }
    for (size_t y = 0; y < rows; ++y) {
        std::memcpy(to + y * to_stride, from + y * from_stride, row_bytes);
    }
}
}  // namespace

void FrameRecord::configure(int width, int height, int channels) {
    width_ = width;
    height_ = height;
    channels_ = channels;
    // The copy record is made by the first frame that needs it: on the
    // zero-copy path it would only hold memory.
    std::vector<uint8_t>().swap(copy_);
}

void FrameRecord::write_shape(uint8_t* record, const FrameWindow& window) const {
    entry_loader::write_frame_header(record, window.height, window.width, channels_);
}

uint8_t* FrameRecord::record_in_place(GstVideoFrame* frame, const FrameWindow& window,
                                      const char** why_not) const {
    const size_t row_bytes = static_cast<size_t>(window.width) * static_cast<size_t>(channels_);
    if (window.stride != row_bytes) {
        *why_not = window.width < GST_VIDEO_FRAME_WIDTH(frame)
                       ? "a crop leaves only a part of each row visible"
                       : "its rows are padded";
        return nullptr;
    }
    GstBuffer* buffer = frame->buffer;
    if (gst_buffer_n_memory(buffer) != 1) {
        *why_not = "it is spread over several memory blocks";
        return nullptr;
    }
    GstMemory* memory = gst_buffer_peek_memory(buffer, 0);
    if (!is_frame_record_pool_memory(memory)) {
        *why_not = "its memory is not of the element's own pool";
        return nullptr;
    }
    // System memory maps its whole block, so the reserved bytes before the
    // offset are there to write; other kinds of memory make no such promise.
    if (!gst_memory_is_type(memory, GST_ALLOCATOR_SYSMEM)) {
        *why_not = "its memory is not system memory";
        return nullptr;
    }
    // The bytes right before the pixels must be the reserved ones, not
    // pixels of the frame (a crop, a plane offset).
    if (window.pixels != static_cast<uint8_t*>(frame->map[0].data)) {
        *why_not = "its pixels do not start its memory";
        return nullptr;
    }
    if (memory->offset < kShapeBytes) {
        *why_not = "its memory reserves no room for the shape words before the pixels";
        return nullptr;
    }
    uint8_t* record = window.pixels - kShapeBytes;
    if (reinterpret_cast<uintptr_t>(record) % alignof(int32_t) != 0) {
        *why_not = "the room before its pixels is not aligned for the shape words";
        return nullptr;
    }
    return record;
}

int32_t FrameRecord::render(EntrySession& session, GstVideoFrame* frame, FramePath* path,
                            const char** why_copied) {
    const FrameWindow window = visible_window(frame, width_, height_, channels_);
    if (window.empty()) return 0;
    uint8_t* in_place = record_in_place(frame, window, why_copied);
    if (in_place != nullptr) {
        *path = FramePath::kInPlace;
        write_shape(in_place, window);
        return session.process(in_place);
    }
    *path = FramePath::kCopy;
    return render_copy(session, window, why_copied);
}

int32_t FrameRecord::render_copy(EntrySession& session, const FrameWindow& window,
                                 const char** why_copied) {
    const size_t rows = static_cast<size_t>(window.height);
    const size_t row_bytes = static_cast<size_t>(window.width) * static_cast<size_t>(channels_);
    const size_t record_bytes = kShapeBytes + row_bytes * rows;
    if (copy_.size() < record_bytes) {
        try {
            copy_.resize(record_bytes);
        } catch (const std::bad_alloc&) {
            *why_copied = "it cannot be rendered in place (and there is no memory to copy it)";
            return -1;
        }
    }
    uint8_t* packed = copy_.data() + kShapeBytes;
    copy_rows(packed, row_bytes, window.pixels, window.stride, row_bytes, rows);
    write_shape(copy_.data(), window);
    const int32_t result = session.process(copy_.data());
    if (result == 0) copy_rows(window.pixels, window.stride, packed, row_bytes, row_bytes, rows);
    return result;
}

}  // namespace qxavatar
