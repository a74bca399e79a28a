// The buffer pool the element proposes upstream: each buffer's memory
// reserves kReservedBytes before the pixels (room for the frame record's
// shape words, keeping the pixels aligned), and when the pool's user takes
// GstVideoMeta (GST_BUFFER_POOL_OPTION_VIDEO_META) the rows are packed, with
// the meta telling the user the stride. Without the meta the rows keep
// GStreamer's default stride, which pads RGB rows to a multiple of 4.
#pragma once

#include <gst/gst.h>

namespace qxavatar {

constexpr gsize kReservedBytes = 64;

// A new pool (one reference, to the caller).
GstBufferPool* frame_record_pool_new();

// Whether memory is a block such a pool allocated. Only then are the bytes
// before the memory's offset the element's to write: any other memory may
// be a window of a larger block whose bytes before it belong to someone else
// (an application's header, the previous frame). A memory shared out of a
// pool's block is a memory of its own and does not count.
bool is_frame_record_pool_memory(GstMemory* memory);

}  // namespace qxavatar
