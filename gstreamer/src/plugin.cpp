// The plugin libgstqxavatar.so: registers the element qxavatar and its
// debug category, and finds the entry library the element loads by default.
#include <gst/gst.h>

#include "entry_loader/library_location.h"
#include "qxavatar_element.h"

namespace {

gboolean plugin_init(GstPlugin* plugin) {
    GST_DEBUG_CATEGORY_INIT(qx_avatar_debug, "qxavatar", 0,
                            "qxavatar: the entry library's records and the element's own");
    try {
        const gchar* file = gst_plugin_get_filename(plugin);
        gst_qx_avatar_set_default_entry_library(
            entry_loader::entry_library_beside_module(file != nullptr ? file : ""));
    } catch (const std::exception& e) {
        GST_ERROR("no default entry library: %s", e.what());
    }
    return gst_element_register(plugin, "qxavatar", GST_RANK_NONE, GST_TYPE_QX_AVATAR);
}

}  // namespace

// QX_PACKAGE_ORIGIN: the URL a packager gives the build (CMake's
// QX_GST_PACKAGE_ORIGIN), else the words GStreamer uses for an unknown one.
#define PACKAGE "qx_avatar_rc_entry"
GST_PLUGIN_DEFINE(GST_VERSION_MAJOR, GST_VERSION_MINOR, qxavatar,
                  "Draws a 3D avatar into video frames through the qx_avatar_rc_entry library",
                  plugin_init, QX_PROJECT_VERSION, "Proprietary", PACKAGE, QX_PACKAGE_ORIGIN)
