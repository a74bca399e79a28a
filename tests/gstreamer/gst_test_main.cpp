// main() of the qxavatar suites: GStreamer up before the tests, down after,
// so that the leak checker sees only what the tests left behind.
#include <gst/gst.h>
#include <gtest/gtest.h>

#include "gst_fixture.h"

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    gst_init(&argc, &argv);
    qx_gst_test::capture_category_log();
    const int result = RUN_ALL_TESTS();
    gst_deinit();
    return result;
}
