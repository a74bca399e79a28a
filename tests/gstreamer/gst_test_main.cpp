// main() of the qxavatar suites: GStreamer up before the tests, down after,
// so that the leak checker sees only what the tests left behind.
#include <gst/gst.h>
#include <gtest/gtest.h>

#include "gst_fixture.h"

// Read by LeakSanitizer in a sanitized build. GLib allocates its quark
// table in its library constructor and, by design, drops the old table
// unfreed each time the table grows (lock-free lookups may still read it); a
// GStreamer program passes that size. GLib is built without frame pointers,
// so the fast unwinder stops at g_malloc and nothing narrower than the
// library matches the report. Blocks that the plugin, the entry library, the
// renderers and the tests allocate themselves carry their own frames and are
// still reported.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libglib-2.0.so\n";
}

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    gst_init(&argc, &argv);
    qx_gst_test::capture_category_log();
    const int result = RUN_ALL_TESTS();
    gst_deinit();
    return result;
}
