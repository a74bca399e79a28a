// The element qxavatar: a GstVideoFilter that hands every RGB or RGBA frame
// to an entry handle of the entry library, which draws the avatar into it in
// place. The README's GStreamer section tells its properties and behaviour.
#pragma once

#include <gst/video/gstvideofilter.h>

#include <cstdint>
#include <string>

G_BEGIN_DECLS

#define GST_TYPE_QX_AVATAR (gst_qx_avatar_get_type())
G_DECLARE_FINAL_TYPE(GstQxAvatar, gst_qx_avatar, GST, QX_AVATAR, GstVideoFilter)

GST_DEBUG_CATEGORY_EXTERN(qx_avatar_debug);

G_END_DECLS

// One record of the entry library for element (null: no element owns it):
// to the debug category, and to the bus as a warning when it reports a
// failure. Called by the record router, on any thread.
void gst_qx_avatar_take_record(GstQxAvatar* element, int32_t level, const char* record);

// The entry-library property's default; set once by the plugin before the
// element's class is made.
void gst_qx_avatar_set_default_entry_library(const std::string& path);
