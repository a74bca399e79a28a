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

// Allocation parameters that reserve the bytes before the pixels, for
// upstream elements that allocate their own buffers.
void reserving_allocation_params(GstAllocationParams* params);

}  // namespace qxavatar
