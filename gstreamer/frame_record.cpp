/*
 * Hands a mapped video frame to the entry session as one record, the shape words followed directly
 * by packed pixels. render first asks record_in_place whether the record can lie in the frame's
 * own memory; if so, only the shape words are written there. Otherwise the pixels pass through
 * copy_ and return after a successful call. configure has to come before render, because the
 * stride test, the copy's size and the shape words all use the values it stores.
 */
#include "frame_record.h"

#include <cstring>
#include <new>

namespace qxavatar {

namespace {
constexpr size_t kShapeBytes = QX_AVATAR_FRAME_BYTES_OFFSET;
}

void FrameRecord::configure(int width, int height, int channels) {
    width_ = width;
    height_ = height;
    channels_ = channels;
    row_bytes_ = static_cast<size_t>(width) * static_cast<size_t>(channels);
    // The copy record is made by the first frame that needs it: on the
    // zero-copy path it would only hold memory.
    std::vector<uint8_t>().swap(copy_);
}

void FrameRecord::write_shape(uint8_t* record) const {
    // Height comes before width: a 640x480 RGBA frame is written as 480, 640, 4.
    const int32_t shape[3] = {height_, width_, channels_};
    std::memcpy(record, shape, sizeof shape);
}

uint8_t* FrameRecord::record_in_place(GstVideoFrame* frame, const char** why_not) const {
    // A 638 pixel wide RGB row holds 1914 bytes; with a stride padded to 1916 the frame takes the
    // copy.
    if (static_cast<size_t>(GST_VIDEO_FRAME_PLANE_STRIDE(frame, 0)) != row_bytes_) {
        *why_not = "its rows are padded";
        return nullptr;
    }
    GstBuffer* buffer = frame->buffer;
    if (gst_buffer_n_memory(buffer) != 1) {
        *why_not = "it is spread over several memory blocks";
        return nullptr;
    }
    // System memory maps its whole block, so the bytes before the offset are
    // there to write; other kinds of memory make no such promise.
    GstMemory* memory = gst_buffer_peek_memory(buffer, 0);
    if (!gst_memory_is_type(memory, GST_ALLOCATOR_SYSMEM)) {
        *why_not = "its memory is not system memory";
        return nullptr;
    }
    auto* pixels = static_cast<uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(frame, 0));
    const auto* mapped = static_cast<const uint8_t*>(frame->map[0].data);
    // The room before the pixels is the memory's offset plus their distance from the mapped start:
    // offset 64 and distance 0 give 64, enough for the shape words. Testing pixels < mapped first
    // keeps a negative distance from wrapping to a huge size_t.
    if (pixels < mapped || memory->offset + static_cast<size_t>(pixels - mapped) < kShapeBytes) {
        *why_not = "its memory reserves no room for the shape words before the pixels";
        return nullptr;
    }
    uint8_t* record = pixels - kShapeBytes;
    if (reinterpret_cast<uintptr_t>(record) % alignof(int32_t) != 0) {
        *why_not = "the room before its pixels is not aligned for the shape words";
        return nullptr;
    }
    return record;
}

int32_t FrameRecord::render(EntrySession& session, GstVideoFrame* frame, FramePath* path,
                            const char** why_copied) {
    uint8_t* in_place = record_in_place(frame, why_copied);
    if (in_place != nullptr) {
        *path = FramePath::kInPlace;
        write_shape(in_place);
        return session.process(in_place);
    }

    *path = FramePath::kCopy;
    const size_t rows = static_cast<size_t>(height_);
    // configure empties copy_, so a record that is not empty already has the size of the current
    // format.
    if (copy_.empty()) {
        try {
            copy_.resize(kShapeBytes + row_bytes_ * rows);
        } catch (const std::bad_alloc&) {
            *why_copied = "it cannot be rendered in place (and there is no memory to copy it)";
            return -1;
        }
    }
    auto* pixels = static_cast<uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(frame, 0));
    const size_t stride = static_cast<size_t>(GST_VIDEO_FRAME_PLANE_STRIDE(frame, 0));
    uint8_t* packed = copy_.data() + kShapeBytes;
    if (stride == row_bytes_) {
        std::memcpy(packed, pixels, row_bytes_ * rows);
    } else {
        for (size_t y = 0; y < rows; ++y) {
            std::memcpy(packed + y * row_bytes_, pixels + y * stride, row_bytes_);
        }
    }
    write_shape(copy_.data());
    const int32_t result = session.process(copy_.data());
    // Returning before the copy back leaves the frame's pixels untouched when the library reports
    // a failure.
    if (result != 0) return result;
    if (stride == row_bytes_) {
        std::memcpy(pixels, packed, row_bytes_ * rows);
    } else {
        // Only row_bytes_ of each stride are written, so the padding keeps its content.
        for (size_t y = 0; y < rows; ++y) {
            std::memcpy(pixels + y * stride, packed + y * row_bytes_, row_bytes_);
        }
    }
    return result;
}

}  // namespace qxavatar
