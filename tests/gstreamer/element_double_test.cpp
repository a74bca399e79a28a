// The element with the recording renderer double behind the entry library:
// which path each frame takes, what reaches the renderer when properties
// change, on which thread, start/stop cycles, and how failures show.
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "double_calls.h"
#include "gst_fixture.h"

namespace qx_gst_test {
namespace {

// Kinds of the renderer calls recorded since the last reset, in order.
std::vector<int32_t> call_kinds() {
    // The recording is read out by index, oldest call first, so a test can compare the whole
    // sequence with an expected list; a call too many, missing or out of order makes the vectors
    // differ.
    std::vector<int32_t> kinds;
    for (int32_t i = 0; i < qxd_call_count(); ++i) {
        qxd_call call{};
        qxd_get_call(i, &call);
        // Registering the log callback is left out, so the expected lists need to name just
        // creates, destroys, loads and renders.
        if (call.kind != QXD_SET_LOG_CALLBACK) kinds.push_back(call.kind);
    }
    return kinds;
}

// The renderer's recording and the category log are reached through free functions and a
// singleton, not through the fixture, so they outlive a test. Clearing both first makes call
// counts, at(0) and contains() speak of the running test. Tests that compare several cases clear
// them again between the cases.
class ElementWithDouble : public ::testing::Test {
protected:
    void SetUp() override {
        qxd_reset();
        CategoryLog::instance().clear();
    }
};

class ZeroCopyWithVideotestsrc : public ElementWithDouble, public ::testing::WithParamInterface<FrameShape> {};

TEST_P(ZeroCopyWithVideotestsrc, TheLibraryRendersTheBuffersOwnPixels) {
    ElementHarness harness(kEntry + kDirs, GetParam(), true);
    // The counts are clock cranks and buffers: no crank, three pushes. All three frames are
    // rendered before the first is pulled, and the harness holds them meanwhile, so recorded call
    // n belongs to the nth buffer pulled.
    ASSERT_EQ(gst_harness_src_crank_and_push_many(harness.h(), 0, 3), GST_FLOW_OK);
    const std::vector<qxd_call> renders = calls_of(QXD_RENDER);
    ASSERT_EQ(renders.size(), 3u);
    for (const qxd_call& render : renders) {
        GstBuffer* out = gst_harness_pull(harness.h());
        ASSERT_NE(out, nullptr);
        // Comparing addresses, not pixel values, is what shows that no copy was made: the library
        // was handed the very memory that arrives downstream. The buffer must still be held here,
        // since its address means nothing after the unref.
        EXPECT_EQ(render.input, first_pixel(out, harness.info()));
        // Room for a frame of the caps' default strides too: upstream may
        // write that much whatever the meta says.
        EXPECT_GE(gst_buffer_get_size(out), harness.info().size);
        EXPECT_EQ(render.output, render.input);
        // The shape goes to the renderer as height, width, bytes per pixel: an RGB frame of 161x97
        // is 97, 161, 3.
        EXPECT_EQ(render.shape0, GetParam().height);
        EXPECT_EQ(render.shape1, GetParam().width);
        EXPECT_EQ(render.shape2, GST_VIDEO_INFO_COMP_PSTRIDE(&harness.info(), 0));
        gst_buffer_unref(out);
    }
    EXPECT_TRUE(CategoryLog::instance().contains("zero-copy"));
    EXPECT_FALSE(CategoryLog::instance().contains("copy: frames are copied"));
}

// The default stride is rounded up to a multiple of 4. RGB at 161 has 483 bytes of pixels in a
// 484-byte row and RGB at 7 has 21 in 24, while RGBA at 161 (644) and RGB at 320 (960) come out
// even. So widths with and without default padding are both expected to stay zero-copy when
// downstream takes the video meta.
INSTANTIATE_TEST_SUITE_P(Shapes, ZeroCopyWithVideotestsrc,
                         ::testing::Values(FrameShape{"RGB", 161, 97}, FrameShape{"RGBA", 161, 97},
                                           FrameShape{"RGB", 7, 5}, FrameShape{"RGB", 320, 240}),
                         [](const auto& info) { return shape_name(info.param); });

// Downstream that does not take GstVideoMeta gets the caps' default
// strides: RGB rows whose width is not a multiple of 4 are padded, so those
// frames are copied; packed ones still are not.
TEST_F(ElementWithDouble, WithoutVideoMetaDownstreamPaddedRowsAreCopied) {
    struct Case {
        FrameShape shape;
        bool in_place;
    };
    // RGB at 161 needs 483 bytes in a row of 484, so its default rows are padded and the frame is
    // copied. RGBA at 161 (644 bytes) and RGB at 160 (480 bytes) fill their rows and stay in
    // place.
    for (const Case& c : {Case{{"RGB", 161, 97}, false}, Case{{"RGBA", 161, 97}, true}, Case{{"RGB", 160, 96}, true}}) {
        SCOPED_TRACE(shape_name(c.shape));
        qxd_reset();
        CategoryLog::instance().clear();
        ElementHarness harness(kEntry + kDirs, c.shape, true, false);
        ASSERT_EQ(gst_harness_src_crank_and_push_many(harness.h(), 0, 1), GST_FLOW_OK);
        GstBuffer* out = gst_harness_pull(harness.h());
        ASSERT_NE(out, nullptr);
        // With no meta on the buffer, downstream has just the caps to tell it where rows start, so
        // the size has to be exactly the caps' size and not merely at least that.
        EXPECT_EQ(gst_buffer_get_video_meta(out), nullptr);
        EXPECT_EQ(gst_buffer_get_size(out), harness.info().size);
        // One comparison covers both outcomes: the addresses must match when in_place is true and
        // differ when it is false. at(0) throws if nothing was rendered, which fails the test
        // instead of reading past the end.
        EXPECT_EQ(calls_of(QXD_RENDER).at(0).input == first_pixel(out, harness.info()), c.in_place);
        EXPECT_EQ(CategoryLog::instance().contains("copy: frames are copied"), !c.in_place);
        gst_buffer_unref(out);
    }
}

struct ForeignCase {
    const char* name;
    FrameShape shape;
    gsize reserved;  // bytes before the pixels in the foreign buffer
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// ForeignCase. It makes a failing case show its name in place of a dump of the struct's bytes.
void PrintTo(const ForeignCase& c, std::ostream* out) { *out << c.name; }

class CopyPath : public ElementWithDouble, public ::testing::WithParamInterface<ForeignCase> {};

// The same input goes through two elements, once in a buffer from the element's pool and once in a
// foreign one. The first result is kept until the end, so the two outputs can be compared byte for
// byte.
TEST_P(CopyPath, GivesTheBytesOfTheZeroCopyPath) {
    const FrameShape shape = GetParam().shape;
    const std::vector<uint8_t> input = pattern_frame(shape, 7);

    ElementHarness in_place(kEntry + kDirs, shape);
    GstBuffer* pooled = in_place.push_and_pull(in_place.pool_buffer(input));
    ASSERT_NE(pooled, nullptr);
    EXPECT_EQ(calls_of(QXD_RENDER).at(0).input, first_pixel(pooled, in_place.info()));
    EXPECT_TRUE(CategoryLog::instance().contains("zero-copy"));

    // Without this reset, at(0) below would still be the first element's render, and the log would
    // still hold that element's records.
    qxd_reset();
    CategoryLog::instance().clear();
    ElementHarness copying(kEntry + kDirs, shape);
    GstBuffer* foreign = copying.push_and_pull(copying.foreign_buffer(input, GetParam().reserved));
    ASSERT_NE(foreign, nullptr);
    EXPECT_NE(calls_of(QXD_RENDER).at(0).input, first_pixel(foreign, copying.info()));
    EXPECT_TRUE(CategoryLog::instance().contains("copy: frames are copied"));

    EXPECT_EQ(packed_pixels(foreign, copying.info()), packed_pixels(pooled, in_place.info()));
    // That both paths agree would also hold if neither had rendered anything; comparing with the
    // result expected from the input rules that out.
    EXPECT_EQ(packed_pixels(foreign, copying.info()), plus_one(input));
    // Row padding of the foreign buffer is left as it was.
    GstMapInfo map;
    ASSERT_TRUE(gst_buffer_map(foreign, &map, GST_MAP_READ));
    // row is the bytes that hold pixels, stride the distance between row starts. RGB at 161 gives
    // 483 and 484, so one byte per row is checked; RGB at 1 gives 3 and 4. For RGBA the two are
    // equal and the inner loop does not run.
    const size_t row = static_cast<size_t>(shape.width) * GST_VIDEO_INFO_COMP_PSTRIDE(&copying.info(), 0);
    const size_t stride = static_cast<size_t>(GST_VIDEO_INFO_PLANE_STRIDE(&copying.info(), 0));
    for (size_t y = 0; y < static_cast<size_t>(shape.height); ++y) {
        for (size_t x = row; x < stride; ++x) ASSERT_EQ(map.data[y * stride + x], 0x5a);
    }
    gst_buffer_unmap(foreign, &map);
    gst_buffer_unref(pooled);
    gst_buffer_unref(foreign);
}

// Each case has to end in a copy, also those whose rows have no padding (160 * 3 = 480, 161 * 4 =
// 644). The same shapes stay in place when the buffer comes from the pool, so it is the buffer and
// not the shape that decides here.
INSTANTIATE_TEST_SUITE_P(Buffers, CopyPath,
                         ::testing::Values(ForeignCase{"RGBA_no_room_before_pixels", {"RGBA", 161, 97}, 0},
                                           ForeignCase{"RGB_padded_rows_with_room", {"RGB", 161, 97}, 64},
                                           ForeignCase{"RGB_packed_rows_no_room", {"RGB", 160, 96}, 0},
                                           ForeignCase{"RGB_too_little_room", {"RGB", 160, 96}, 8},
                                           // (videotestsrc's own teardown at 1x1 frees a pointer it never
                                           // allocated, now and then, so the smallest frame is tested here)
                                           ForeignCase{"RGB_1x1_padded_row", {"RGB", 1, 1}, 64},
                                           ForeignCase{"RGBA_1x1_no_room", {"RGBA", 1, 1}, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ElementWithDouble, TimestampsFlagsAndMetasPassThrough) {
    const FrameShape shape{"RGBA", 64, 48};
    ElementHarness harness(kEntry + kDirs, shape);
    // The pool buffer takes the in-place path and the foreign one the copying path, through one
    // running element. The time values all differ (40, 20 and 33 ms), so a mix-up of two fields
    // would show.
    for (bool pooled : {true, false}) {
        const std::vector<uint8_t> input = pattern_frame(shape, 3);
        GstBuffer* buffer = pooled ? harness.pool_buffer(input) : harness.foreign_buffer(input);
        GST_BUFFER_PTS(buffer) = 40 * GST_MSECOND;
        GST_BUFFER_DTS(buffer) = 20 * GST_MSECOND;
        GST_BUFFER_DURATION(buffer) = 33 * GST_MSECOND;
        GST_BUFFER_OFFSET(buffer) = 12;
        GST_BUFFER_FLAG_SET(buffer, GST_BUFFER_FLAG_DISCONT);
        // The meta is looked up by these caps after the frame has come back, so the test keeps its
        // own reference until then and drops it at the end of the round.
        GstCaps* reference = gst_caps_from_string("timestamp/x-test");
        gst_buffer_add_reference_timestamp_meta(buffer, reference, 123, 4);
        GstBuffer* out = harness.push_and_pull(buffer);
        ASSERT_NE(out, nullptr);
        EXPECT_EQ(GST_BUFFER_PTS(out), 40 * GST_MSECOND);
        EXPECT_EQ(GST_BUFFER_DTS(out), 20 * GST_MSECOND);
        EXPECT_EQ(GST_BUFFER_DURATION(out), 33 * GST_MSECOND);
        EXPECT_EQ(GST_BUFFER_OFFSET(out), 12u);
        EXPECT_TRUE(GST_BUFFER_FLAG_IS_SET(out, GST_BUFFER_FLAG_DISCONT));
        GstReferenceTimestampMeta* meta = gst_buffer_get_reference_timestamp_meta(out, reference);
        ASSERT_NE(meta, nullptr);
        EXPECT_EQ(meta->timestamp, 123u);
        gst_caps_unref(reference);
        gst_buffer_unref(out);
    }
}

// One property change while PLAYING, and the renderer calls the next frame
// brings: the library re-creates the handle for a new model or mesh, and
// loads a new pendant directory into the live handle.
struct ChangeStep {
    const char* property;
    const char* value;
    std::vector<int32_t> calls;  // renderer calls of the next frame
    const char* record;          // a record that says so
    const char* loaded_dir;      // the pendant directory loaded, if any
};

// The steps run on one element and build on each other: each starts from the directories the step
// before left behind. Moving, adding or removing a step can change what later ones must expect.
TEST_F(ElementWithDouble, PropertyChangesWhilePlayingReachTheNextFrame) {
    const FrameShape shape{"RGB", 33, 17};
    ElementHarness harness(kEntry + kDirs + " pendant-dir=/hat", shape);
    GstBuffer* first = harness.push_and_pull(harness.foreign_buffer(pattern_frame(shape, 1)));
    gst_buffer_unref(first);
    // Nothing was reset since the harness was built, so this list covers the start as well as the
    // first frame: one create, one load of /hat, one render.
    EXPECT_EQ(call_kinds(), (std::vector<int32_t>{QXD_CREATE, QXD_LOAD_ASSET, QXD_RENDER}));

    // A new handle has no pendant yet, so each re-create is followed by a load of the current
    // directory: the mesh-dir and model-dir steps expect /glasses again, although the first step
    // set it. params changes model and pendant together and costs one re-create, not two. Text
    // that does not parse leaves the handle alone and the frame is still rendered.
    const ChangeStep steps[] = {
        {"pendant-dir", "/glasses", {QXD_LOAD_ASSET, QXD_RENDER}, "update pendant dir:/glasses", "/glasses"},
        {"pendant-dir", "/glasses", {QXD_RENDER}, nullptr, nullptr},  // unchanged: nothing sent
        {"mesh-dir",
         "/mesh2",
         {QXD_DESTROY, QXD_CREATE, QXD_LOAD_ASSET, QXD_RENDER},
         "create avatar handle succ",
         "/glasses"},
        {"model-dir",
         "/model2",
         {QXD_DESTROY, QXD_CREATE, QXD_LOAD_ASSET, QXD_RENDER},
         "_cur_model_dir:/model2",
         "/glasses"},
        {"params",
         "{\"model_dir\":\"/m3\",\"pendant_dir\":\"/p3\"}",
         {QXD_DESTROY, QXD_CREATE, QXD_LOAD_ASSET, QXD_RENDER},
         "_cur_model_dir:/m3",
         "/p3"},
        {"pendant-dir",
         "/with \"quotes\" and \\ back",
         {QXD_LOAD_ASSET, QXD_RENDER},
         "update pendant dir:/with \"quotes\" and \\ back",
         "/with \"quotes\" and \\ back"},
        {"params", "{not json", {QXD_RENDER}, "parse the usr data failed", nullptr},
    };
    for (const ChangeStep& step : steps) {
        SCOPED_TRACE(std::string(step.property) + "=" + step.value);
        qxd_reset();
        CategoryLog::instance().clear();
        g_object_set(harness.element(), step.property, step.value, nullptr);
        EXPECT_EQ(qxd_call_count(), 0) << "applied on the setting thread, not before the frame";
        GstBuffer* out = harness.push_and_pull(harness.foreign_buffer(pattern_frame(shape, 2)));
        gst_buffer_unref(out);
        EXPECT_EQ(call_kinds(), step.calls);
        if (step.record != nullptr) {
            EXPECT_TRUE(CategoryLog::instance().contains(step.record));
        }
        if (step.loaded_dir != nullptr) {
            // Calls that carry no directory give null and are skipped. Those that carry one must
            // all name the expected one, so a stale directory loaded into a re-created handle
            // would be caught.
            for (int32_t i = 0; i < qxd_call_count(); ++i) {
                if (qxd_call_dir(i) != nullptr) {
                    EXPECT_STREQ(qxd_call_dir(i), step.loaded_dir);
                }
            }
        }
        gchar* read_back = nullptr;
        g_object_get(harness.element(), step.property, &read_back, nullptr);
        // The property gives back the text as it was set, even for the params value that could not
        // be parsed.
        EXPECT_STREQ(read_back, step.value);
        g_free(read_back);
    }
    EXPECT_EQ(qxd_fault_count(), 0);
}

TEST_F(ElementWithDouble, ChangesFromAnotherThreadAreAppliedOnTheStreamingThread) {
    const FrameShape shape{"RGBA", 16, 16};
    ElementHarness harness(kEntry + kDirs + " pendant-dir=/a", shape);
    std::atomic<bool> done{false};
    std::atomic<int> changes{0};
    // No ASSERT may stand between here and the join: it would return from the test with the thread
    // still joinable, and std::thread's destructor would then end the process.
    std::thread application([&] {
        for (int i = 0; !done.load(); ++i) {
            // The element starts with /a and the first value set is /b, so each set is a real
            // change. Setting the same directory twice would send nothing to the renderer and test
            // nothing.
            g_object_set(harness.element(), "pendant-dir", i % 2 == 0 ? "/b" : "/a", nullptr);
            changes.fetch_add(1);
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });
    // Frames while the changes come, until enough of both have passed.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Both minimums must be reached: after 200 frames with 30 changes the loop goes on until there
    // are 50. The deadline keeps a stalled thread from hanging the test.
    for (int frames = 0; (frames < 200 || changes.load() < 50) && std::chrono::steady_clock::now() < give_up;
         ++frames) {
        GstBuffer* out = harness.push_and_pull(harness.foreign_buffer(pattern_frame(shape, frames)));
        gst_buffer_unref(out);
    }
    done.store(true);
    application.join();
    // The harness pushes frames on the thread that calls it, so the test's own thread is the
    // streaming thread here.
    const uint32_t streaming_thread = qxd_current_thread_id();
    // The first load is the initial directory. At least one more is needed, or the thread check
    // below would say nothing about changed properties.
    ASSERT_GT(calls_of(QXD_LOAD_ASSET).size(), 1u);
    for (int32_t i = 0; i < qxd_call_count(); ++i) {
        qxd_call call{};
        qxd_get_call(i, &call);
        EXPECT_EQ(call.thread_id, streaming_thread) << "renderer call " << i;
    }
    EXPECT_EQ(qxd_fault_count(), 0);
}

// A pipeline that runs a few frames to EOS; returns the bus's error texts.
std::vector<std::string> run_to_eos(GstElement* pipeline) {
    std::vector<std::string> errors;
    if (gst_element_set_state(pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
        errors.push_back("state change failed");
    }
    // The bus is read even when the state change failed, because the element's own error message,
    // which says why, is waiting there. Such a run can therefore return two texts.
    GstBus* bus = gst_element_get_bus(pipeline);
    GstMessage* message = gst_bus_timed_pop_filtered(bus, 10 * GST_SECOND,
                                                     static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
    if (message == nullptr) {
        errors.push_back("neither EOS nor an error within 10 s");
    } else if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR) {
        GError* error = nullptr;
        gchar* debug = nullptr;
        gst_message_parse_error(message, &error, &debug);
        errors.push_back(std::string(error->message) + "\n" + (debug != nullptr ? debug : ""));
        g_clear_error(&error);
        g_free(debug);
    }
    if (message != nullptr) gst_message_unref(message);
    gst_object_unref(bus);
    // This comes after the bus was read, since a pipeline going to NULL flushes its bus. It also
    // stops the streaming threads and lets the caller run the same pipeline again or drop it.
    gst_element_set_state(pipeline, GST_STATE_NULL);
    return errors;
}

GstElement* launch(const std::string& description) {
    GError* error = nullptr;
    GstElement* pipeline = gst_parse_launch(description.c_str(), &error);
    // EXPECT and not ASSERT, since ASSERT returns without a value and cannot be used in a function
    // that returns one. The caller owns the pipeline.
    EXPECT_EQ(error, nullptr) << (error != nullptr ? error->message : "");
    g_clear_error(&error);
    return pipeline;
}

TEST_F(ElementWithDouble, NullPlayingNullCyclesReleaseEveryHandle) {
    GstElement* pipeline =
        launch("videotestsrc num-buffers=3 ! video/x-raw,format=RGBA,width=32,height=24 ! qxavatar " + kEntry + kDirs +
               " ! fakesink sync=false");
    // The recording is not reset between cycles, so the counts add up: after cycle 2 there are 2
    // creates, 2 destroys and 6 renders. No handle may be live once the pipeline is back in NULL.
    for (int cycle = 1; cycle <= 5; ++cycle) {
        SCOPED_TRACE(cycle);
        EXPECT_EQ(run_to_eos(pipeline), std::vector<std::string>{});
        EXPECT_EQ(qxd_live_handle_count(), 0);
        EXPECT_EQ(qxd_count_of(QXD_CREATE), cycle);
        EXPECT_EQ(qxd_count_of(QXD_DESTROY), cycle);
        EXPECT_EQ(qxd_count_of(QXD_RENDER), 3 * cycle);
    }
    gst_object_unref(pipeline);
    EXPECT_EQ(qxd_fault_count(), 0);
}

// entry-library and custom-param may be set while the element runs, like
// every property; they are read when it starts, so they count from the next
// start on and the running handle goes on as it was.
TEST_F(ElementWithDouble, SettingsReadAtTheStartTakeEffectAtTheNextStart) {
    const FrameShape shape{"RGBA", 8, 8};
    ElementHarness harness(kEntry + kDirs + " custom-param=first", shape);
    gst_buffer_unref(harness.push_and_pull(harness.foreign_buffer(pattern_frame(shape, 1))));
    EXPECT_TRUE(CategoryLog::instance().contains("init, custom_param:first"));

    g_object_set(harness.element(), "custom-param", "second", nullptr);
    gst_buffer_unref(harness.push_and_pull(harness.foreign_buffer(pattern_frame(shape, 2))));
    EXPECT_EQ(qxd_count_of(QXD_RENDER), 2);
    EXPECT_FALSE(CategoryLog::instance().contains("custom_param:second"));
    // Going down to NULL and up again is what makes the element read the setting anew; the frame
    // rendered just before still ran with the first value.
    ASSERT_EQ(gst_element_set_state(harness.element(), GST_STATE_NULL), GST_STATE_CHANGE_SUCCESS);
    ASSERT_EQ(gst_element_set_state(harness.element(), GST_STATE_PLAYING), GST_STATE_CHANGE_SUCCESS);
    EXPECT_TRUE(CategoryLog::instance().contains("init, custom_param:second"));

    const std::string missing = "/nonexistent/next/libqx_avatar_rc_entry.so";
    g_object_set(harness.element(), "entry-library", missing.c_str(), nullptr);
    gst_buffer_unref(harness.push_and_pull(harness.foreign_buffer(pattern_frame(shape, 3))));
    // The count runs on across the restart: two frames before it and one after.
    EXPECT_EQ(qxd_count_of(QXD_RENDER), 3) << "the running handle goes on";
    ASSERT_EQ(gst_element_set_state(harness.element(), GST_STATE_NULL), GST_STATE_CHANGE_SUCCESS);
    EXPECT_EQ(gst_element_set_state(harness.element(), GST_STATE_PLAYING), GST_STATE_CHANGE_FAILURE);
    const std::vector<std::string> errors = harness.take_errors();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find(missing), std::string::npos) << errors[0];
    gst_element_set_state(harness.element(), GST_STATE_NULL);
}

TEST_F(ElementWithDouble, AMissingEntryLibraryFailsTheStartNamingThePath) {
    struct Case {
        const char* path;
        const char* named;  // in the error's text, which is UTF-8
    };
    // The byte 0xef followed by r is not valid UTF-8, so the error shows U+FFFD in its place. In
    // the literal the escape ends at r because r is no hex digit; a following letter from a to f
    // would be taken into the escape.
    for (const Case& c :
         {Case{"/nonexistent/dir/libqx_avatar_rc_entry.so", "/nonexistent/dir/libqx_avatar_rc_entry.so"},
          Case{"/nonexistent/d\xefr/libqx_avatar_rc_entry.so", "/nonexistent/d\ufffdr/libqx_avatar_rc_entry.so"}}) {
        SCOPED_TRACE(c.named);
        GstElement* pipeline = launch("videotestsrc num-buffers=1 ! qxavatar name=avatar ! fakesink");
        GstElement* avatar = gst_bin_get_by_name(GST_BIN(pipeline), "avatar");
        g_object_set(avatar, "entry-library", c.path, nullptr);
        gst_object_unref(avatar);
        std::string errors;
        for (const std::string& error : run_to_eos(pipeline)) errors += error + "\n";
        gst_object_unref(pipeline);
        EXPECT_NE(errors.find(c.named), std::string::npos) << errors;
        EXPECT_TRUE(g_utf8_validate(errors.c_str(), -1, nullptr)) << errors;
    }
}

TEST_F(ElementWithDouble, FailingFramesPassUntouchedWithOneWarningPerCausePerSecond) {
    const FrameShape shape{"RGB", 20, 10};
    ElementHarness harness(kEntry + kDirs, shape);
    // This is set when the harness already exists, so it takes effect because the handle is
    // created for a frame. Each frame then tries again and fails again.
    qxd_set_default_result(QXD_CREATE, 5);
    const std::vector<uint8_t> input = pattern_frame(shape, 9);
    // Ten failing frames give one warning for each of the two causes, not twenty. The pause after
    // the first round is longer than the one-second limit, so the second round must bring both
    // warnings once more.
    for (int round = 0; round < 2; ++round) {
        for (int i = 0; i < 10; ++i) {
            GstFlowReturn flow;
            GstBuffer* out = harness.push_and_pull(harness.foreign_buffer(input), &flow);
            EXPECT_EQ(flow, GST_FLOW_OK);
            ASSERT_NE(out, nullptr);
            EXPECT_EQ(packed_pixels(out, harness.info()), input);
            gst_buffer_unref(out);
        }
        // Two causes: the failed create and the frame it fails.
        std::vector<std::string> warnings = harness.take_warnings();
        ASSERT_EQ(warnings.size(), 2u) << "round " << round;
        EXPECT_EQ(warnings[0], "qx_avatar3d_create_handle failed:5");
        EXPECT_EQ(warnings[1], "confirm avatar handle failed, ret:-1");
        if (round == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    }
    // Records reach the debug category each on one line, the line break
    // after the time a space and the closing one dropped: level 3 as ERROR,
    // level 1 as INFO.
    const auto written_with = [](GstDebugLevel level, const std::string& message) {
        for (const std::string& text : CategoryLog::instance().messages_at(level)) {
            const std::string end = "|" + message;
            if (text.size() > 25 && text[24] == ' ' && text[25] == '|' &&
                text.find_first_of("\r\n") == std::string::npos && text.size() >= end.size() &&
                text.compare(text.size() - end.size(), end.size(), end) == 0) {
                return true;
            }
        }
        return false;
    };
    EXPECT_TRUE(written_with(GST_LEVEL_ERROR, "qx_avatar3d_create_handle failed:5"));
    EXPECT_TRUE(written_with(GST_LEVEL_ERROR, "confirm avatar handle failed, ret:-1"));
    EXPECT_TRUE(written_with(GST_LEVEL_INFO, "confirm avatar, _cur_model_dir:/model _cur_mesh_dir:/mesh"));
    // The same record must be absent at ERROR, or writing everything at both levels would pass the
    // checks above.
    EXPECT_FALSE(written_with(GST_LEVEL_ERROR, "confirm avatar, _cur_model_dir:/model _cur_mesh_dir:/mesh"));

    // Creating the handle still fails, but now the frame is not passed on: the push returns an
    // error and a single error message replaces the warnings.
    g_object_set(harness.element(), "fail-on-error", TRUE, nullptr);
    GstFlowReturn flow;
    GstBuffer* out = harness.push_and_pull(harness.foreign_buffer(input), &flow);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(flow, GST_FLOW_ERROR);
    EXPECT_EQ(harness.take_errors().size(), 1u);
}

// A directory whose name is not UTF-8 in the records: the warning's text is
// UTF-8 (U+FFFD for each such byte), its debug detail the record on one line
// with those bytes written as \xNN; the same for a renderer's error line.
TEST_F(ElementWithDouble, WarningsAreUtf8WithTheRawBytesOnlyInTheDebugDetail) {
    const FrameShape shape{"RGB", 8, 8};
    ElementHarness harness(kEntry + kDirs, shape);
    qxd_set_default_result(QXD_LOAD_ASSET, 7);
    // 0xff and 0xfe cannot occur in UTF-8, while 0xc3 0xa9 is a valid é. So the text must replace
    // two bytes and keep the é, and the debug detail must escape the same two and no more.
    g_object_set(harness.element(), "pendant-dir", "/p\xff\xfe-\xc3\xa9", nullptr);
    GstBuffer* out = harness.push_and_pull(harness.foreign_buffer(pattern_frame(shape, 1)));
    gst_buffer_unref(out);
    uint32_t thread_id = 0;
    ASSERT_EQ(qxd_emit_log_on_own_thread("QX3DAvatar|ERROR|load_asset|error 7: /q\xe9/params.json", &thread_id), 0);

    const auto warnings = harness.take_warnings_with_details();
    ASSERT_EQ(warnings.size(), 2u);
    EXPECT_EQ(warnings[0].first, "load asset /p\ufffd\ufffd-\u00e9 failed, qx_ret:7");
    EXPECT_NE(warnings[0].second.find("|load asset /p\\xff\\xfe-\u00e9 failed, qx_ret:7"), std::string::npos)
        << warnings[0].second;
    EXPECT_EQ(warnings[1].first, "error 7: /q\ufffd/params.json");
    EXPECT_NE(warnings[1].second.find("|qx_avatar:QX3DAvatar|ERROR|load_asset|error 7: /q\\xe9/"), std::string::npos)
        << warnings[1].second;
    for (const auto& warning : warnings) {
        EXPECT_TRUE(g_utf8_validate(warning.first.c_str(), -1, nullptr));
        // The raw bytes would make the detail invalid UTF-8 as well, which is why they appear
        // there as escapes.
        EXPECT_TRUE(g_utf8_validate(warning.second.c_str(), -1, nullptr));
        // rfind gives the position of the colon, so one more is the line break after it. If that
        // pair is absent, npos + 1 wraps to 0, which no longer matches and fails the check.
        EXPECT_EQ(warning.second.find_first_of("\r\n"), warning.second.rfind(":\n") + 1)
            << "the record on one line, after GStreamer's own line";
    }
    // The debug category keeps the record's bytes, on one line.
    EXPECT_TRUE(CategoryLog::instance().contains("|load asset /p\xff\xfe-\xc3\xa9 failed, qx_ret:7"));
}

TEST_F(ElementWithDouble, RendererErrorLinesFromItsOwnThreadBecomeWarnings) {
    const FrameShape shape{"RGB", 8, 8};
    ElementHarness harness(kEntry + kDirs, shape);
    GstBuffer* out = harness.push_and_pull(harness.foreign_buffer(pattern_frame(shape, 1)));
    gst_buffer_unref(out);
    uint32_t thread_id = 0;
    ASSERT_EQ(qxd_emit_log_on_own_thread("QX3DAvatar|ERROR|render|error 10 gl-failure: frame 3", &thread_id), 0);
    ASSERT_EQ(qxd_emit_log_on_own_thread("QX3DAvatar|INFO|render|all is well", &thread_id), 0);
    // The warning's text is what follows the last bar of the renderer's line. The list is compared
    // as a whole, so the INFO line must not have become a warning; it shows up in the log alone,
    // with its fields kept.
    EXPECT_EQ(harness.take_warnings(), std::vector<std::string>{"error 10 gl-failure: frame 3"});
    EXPECT_TRUE(CategoryLog::instance().contains("qx_avatar:QX3DAvatar|INFO|render|all is well"));
}

}  // namespace
}  // namespace qx_gst_test
