// main() of the qxavatar suites: GStreamer up before the tests, down after,
// so that the leak checker sees only what the tests left behind. GStreamer
// sees the plugin of the build and the few system plugins the tests use
// (tests/gstreamer/CMakeLists.txt), and its leaks tracer makes the program
// fail when buffers, pools, pads or elements outlive the tests.
#include <gst/gst.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "gst_fixture.h"

namespace {

// Objects the leaks tracer still sees alive, each printed; 0 without it.
guint live_objects_reported() {
    guint live = 0;
    GList* tracers = gst_tracing_get_active_tracers();
    for (GList* item = tracers; item != nullptr; item = item->next) {
        if (g_strcmp0(G_OBJECT_TYPE_NAME(item->data), "GstLeaksTracer") != 0) continue;
        GstStructure* info = nullptr;
        g_signal_emit_by_name(item->data, "get-live-objects", &info);
        const GValue* list = info != nullptr ? gst_structure_get_value(info, "live-objects-list") : nullptr;
        for (guint i = 0; list != nullptr && i < gst_value_list_get_size(list); ++i) {
            const GstStructure* object = gst_value_get_structure(gst_value_list_get_value(list, i));
            gchar* text = gst_structure_to_string(object);
            std::fprintf(stderr, "alive after the tests: %s\n", text);
            g_free(text);
            ++live;
        }
        if (info != nullptr) gst_structure_free(info);
    }
    g_list_free_full(tracers, gst_object_unref);
    return live;
}

}  // namespace

int main(int argc, char** argv) {
    // A variable the caller set wins.
    setenv("GST_PLUGIN_PATH_1_0", QX_GST_PLUGIN_DIR, 0);
    setenv("GST_PLUGIN_SYSTEM_PATH_1_0", QX_GST_SYSTEM_PLUGINS, 0);
    setenv("GST_REGISTRY_1_0", QX_GST_REGISTRY, 0);
    setenv("GST_REGISTRY_FORK", "no", 0);  // plugins load in this process
    setenv("GST_TRACERS",
           "leaks(filters=\"GstBuffer,GstBufferPool,GstMemory,GstPad,GstElement,GstBus\","
           "stack-traces-flags=none)",
           0);
    ::testing::InitGoogleTest(&argc, argv);
    gst_init(&argc, &argv);
    qx_gst_test::capture_category_log();
    int result = RUN_ALL_TESTS();
    if (live_objects_reported() > 0) result = 1;
    gst_deinit();
    return result;
}
