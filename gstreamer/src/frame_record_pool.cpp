#include "frame_record_pool.h"

#include <gst/video/video.h>

#include <algorithm>

namespace {

struct QxAvatarFrameRecordPool {
    GstBufferPool parent;
    GstVideoInfo info;
    GstAllocator* allocator;
    GstAllocationParams params;
    gboolean add_video_meta;
    // Bytes of each buffer: what the pool's user asked for, and never less
    // than the frame needs (a user that knows only the caps may write a
    // whole frame of default strides, larger than the packed one).
    gsize buffer_size;
};

struct QxAvatarFrameRecordPoolClass {
    GstBufferPoolClass parent_class;
};

GType frame_record_pool_get_type();
G_DEFINE_TYPE(QxAvatarFrameRecordPool, frame_record_pool, GST_TYPE_BUFFER_POOL)

#define FRAME_RECORD_POOL(obj) \
    (G_TYPE_CHECK_INSTANCE_CAST((obj), frame_record_pool_get_type(), QxAvatarFrameRecordPool))

const gchar** frame_record_pool_get_options(GstBufferPool*) {
    static const gchar* options[] = {GST_BUFFER_POOL_OPTION_VIDEO_META, nullptr};
    return options;
}

// Packed rows: only single-plane formats, where the one stride is all there is.
void pack_rows(GstVideoInfo* info) {
    if (GST_VIDEO_INFO_N_PLANES(info) != 1) return;
    const gint row = GST_VIDEO_INFO_WIDTH(info) * GST_VIDEO_INFO_COMP_PSTRIDE(info, 0);
    GST_VIDEO_INFO_PLANE_STRIDE(info, 0) = row;
    GST_VIDEO_INFO_PLANE_OFFSET(info, 0) = 0;
    GST_VIDEO_INFO_SIZE(info) = static_cast<gsize>(row) * GST_VIDEO_INFO_HEIGHT(info);
}

gboolean frame_record_pool_set_config(GstBufferPool* pool, GstStructure* config) {
    QxAvatarFrameRecordPool* self = FRAME_RECORD_POOL(pool);
    GstCaps* caps = nullptr;
    guint size = 0, min_buffers = 0, max_buffers = 0;
    if (!gst_buffer_pool_config_get_params(config, &caps, &size, &min_buffers, &max_buffers) ||
        caps == nullptr) {
        return FALSE;
    }
    GstVideoInfo info;
    if (!gst_video_info_from_caps(&info, caps)) return FALSE;

    self->add_video_meta =
        gst_buffer_pool_config_has_option(config, GST_BUFFER_POOL_OPTION_VIDEO_META);
    if (self->add_video_meta) pack_rows(&info);

    GstAllocator* allocator = nullptr;
    GstAllocationParams params;
    if (!gst_buffer_pool_config_get_allocator(config, &allocator, &params)) {
        gst_allocation_params_init(&params);
    }
    // The reserved bytes keep the pixels on the allocator's alignment.
    params.prefix = std::max(params.prefix, qxavatar::kReservedBytes);
    params.prefix = (params.prefix + params.align) & ~params.align;
    if (self->allocator != nullptr) gst_object_unref(self->allocator);
    self->allocator = allocator != nullptr ? GST_ALLOCATOR(gst_object_ref(allocator)) : nullptr;
    self->params = params;
    self->info = info;

    self->buffer_size = std::max<gsize>(size, info.size);
    gst_buffer_pool_config_set_params(config, caps, static_cast<guint>(self->buffer_size),
                                      min_buffers, max_buffers);
    gst_buffer_pool_config_set_allocator(config, allocator, &params);
    return GST_BUFFER_POOL_CLASS(frame_record_pool_parent_class)->set_config(pool, config);
}

// The mark on the memory a pool allocates: qdata under this quark, whose
// value is the address of kPoolMemoryMark.
const char kPoolMemoryMark = 0;

GQuark pool_memory_quark() {
    static const GQuark quark = g_quark_from_static_string("qxavatar-frame-record-pool-memory");
    return quark;
}

GstFlowReturn frame_record_pool_alloc_buffer(GstBufferPool* pool, GstBuffer** buffer,
                                             GstBufferPoolAcquireParams*) {
    QxAvatarFrameRecordPool* self = FRAME_RECORD_POOL(pool);
    GstMemory* memory = gst_allocator_alloc(self->allocator, self->buffer_size, &self->params);
    if (memory == nullptr) return GST_FLOW_ERROR;
    gst_mini_object_set_qdata(GST_MINI_OBJECT_CAST(memory), pool_memory_quark(),
                              const_cast<char*>(&kPoolMemoryMark), nullptr);
    *buffer = gst_buffer_new();
    gst_buffer_append_memory(*buffer, memory);
    if (self->add_video_meta) {
        const GstVideoInfo* info = &self->info;
        gst_buffer_add_video_meta_full(
            *buffer, GST_VIDEO_FRAME_FLAG_NONE, GST_VIDEO_INFO_FORMAT(info),
            GST_VIDEO_INFO_WIDTH(info), GST_VIDEO_INFO_HEIGHT(info), GST_VIDEO_INFO_N_PLANES(info),
            const_cast<gsize*>(info->offset), const_cast<gint*>(info->stride));
    }
    return GST_FLOW_OK;
}

gboolean remove_unpooled_meta(GstBuffer* buffer, GstMeta** meta, gpointer) {
    if (!GST_META_FLAG_IS_SET(*meta, GST_META_FLAG_POOLED)) {
        (*meta)->flags = static_cast<GstMetaFlags>((*meta)->flags & ~GST_META_FLAG_LOCKED);
        *meta = nullptr;  // removes it
    }
    (void)buffer;
    return TRUE;
}

// What the parent class does to a returning buffer, except that the parent
// also resizes it to the start of its memory, which would give the reserved
// bytes to the frame: here the buffer keeps its place after them, and is
// only resized when someone changed it.
void frame_record_pool_reset_buffer(GstBufferPool* pool, GstBuffer* buffer) {
    QxAvatarFrameRecordPool* self = FRAME_RECORD_POOL(pool);
    GST_BUFFER_FLAGS(buffer) &= GST_BUFFER_FLAG_TAG_MEMORY;
    GST_BUFFER_PTS(buffer) = GST_CLOCK_TIME_NONE;
    GST_BUFFER_DTS(buffer) = GST_CLOCK_TIME_NONE;
    GST_BUFFER_DURATION(buffer) = GST_CLOCK_TIME_NONE;
    GST_BUFFER_OFFSET(buffer) = GST_BUFFER_OFFSET_NONE;
    GST_BUFFER_OFFSET_END(buffer) = GST_BUFFER_OFFSET_NONE;
    gst_buffer_foreach_meta(buffer, remove_unpooled_meta, nullptr);
    if (!GST_BUFFER_FLAG_IS_SET(buffer, GST_BUFFER_FLAG_TAG_MEMORY)) {
        gsize offset = 0;
        const gsize size = gst_buffer_get_sizes(buffer, &offset, nullptr);
        if (offset != self->params.prefix || size != self->buffer_size) {
            gst_buffer_resize(
                buffer, static_cast<gssize>(self->params.prefix) - static_cast<gssize>(offset),
                static_cast<gssize>(self->buffer_size));
        }
    }
}

void frame_record_pool_finalize(GObject* object) {
    QxAvatarFrameRecordPool* self = FRAME_RECORD_POOL(object);
    if (self->allocator != nullptr) gst_object_unref(self->allocator);
    G_OBJECT_CLASS(frame_record_pool_parent_class)->finalize(object);
}

void frame_record_pool_class_init(QxAvatarFrameRecordPoolClass* klass) {
    G_OBJECT_CLASS(klass)->finalize = frame_record_pool_finalize;
    GstBufferPoolClass* pool_class = GST_BUFFER_POOL_CLASS(klass);
    pool_class->get_options = frame_record_pool_get_options;
    pool_class->set_config = frame_record_pool_set_config;
    pool_class->alloc_buffer = frame_record_pool_alloc_buffer;
    pool_class->reset_buffer = frame_record_pool_reset_buffer;
}

void frame_record_pool_init(QxAvatarFrameRecordPool* self) {
    gst_video_info_init(&self->info);
    self->allocator = nullptr;
    gst_allocation_params_init(&self->params);
    self->add_video_meta = FALSE;
    self->buffer_size = 0;
}

}  // namespace

namespace qxavatar {

GstBufferPool* frame_record_pool_new() {
    auto* pool = GST_BUFFER_POOL(g_object_new(frame_record_pool_get_type(), nullptr));
    gst_object_ref_sink(pool);
    return pool;
}

bool is_frame_record_pool_memory(GstMemory* memory) {
    return gst_mini_object_get_qdata(GST_MINI_OBJECT_CAST(memory), pool_memory_quark()) ==
           &kPoolMemoryMark;
}

}  // namespace qxavatar
