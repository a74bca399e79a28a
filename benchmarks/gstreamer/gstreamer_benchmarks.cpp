// What the element qxavatar costs per buffer, each figure beside its
// baseline in one run, at 1280x720 RGBA:
//  - the zero-copy path (buffers of the pool the element proposes) against
//    GStreamer's identity element with buffers of a plain video pool
//    (goal: ratio at most 1.5);
//  - the copy path (buffers of a plain video pool, which reserve no bytes
//    before the pixels) against identity plus two memcpy of the frame, into
//    a record and back (goal: no worse, ratio at most 1.0 within the noise).
// The renderer is the recording double with recording and frame marking off,
// so the render costs two atomic operations: the figures are GStreamer's and
// the element's own. Each iteration acquires a buffer from its pool, pushes
// it through the element into a pad that drops it, and so returns it to the
// pool.
#include <benchmark/benchmark.h>
#include <gst/gst.h>
#include <gst/video/video.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "comparison_reporter.h"
#include "renderer_double.h"

namespace {

constexpr int kWidth = 1280;
constexpr int kHeight = 720;
const char kCaps[] = "video/x-raw,format=RGBA,width=1280,height=720,framerate=30/1";

GstFlowReturn drop_buffer(GstPad*, GstObject*, GstBuffer* buffer) {
    gst_buffer_unref(buffer);
    return GST_FLOW_OK;
}

// One element between a source pad of ours and a sink pad that drops every
// buffer, playing, with caps and segment sent.
class ElementBench {
public:
    explicit ElementBench(GstElement* element) : element_(element) {
        gst_object_ref_sink(element_);
        caps_ = gst_caps_from_string(kCaps);
        gst_video_info_from_caps(&info_, caps_);
        src_ = gst_pad_new("src", GST_PAD_SRC);
        sink_ = gst_pad_new("sink", GST_PAD_SINK);
        gst_pad_set_chain_function(sink_, drop_buffer);
        GstPad* element_sink = gst_element_get_static_pad(element_, "sink");
        GstPad* element_src = gst_element_get_static_pad(element_, "src");
        gst_pad_link(src_, element_sink);
        gst_pad_link(element_src, sink_);
        gst_object_unref(element_sink);
        gst_object_unref(element_src);
        gst_pad_set_active(src_, TRUE);
        gst_pad_set_active(sink_, TRUE);
        if (gst_element_set_state(element_, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
            std::fprintf(stderr, "%s does not start\n", GST_ELEMENT_NAME(element_));
            std::exit(1);
        }
        gst_pad_push_event(src_, gst_event_new_stream_start("bench"));
        gst_pad_push_event(src_, gst_event_new_caps(caps_));
        GstSegment segment;
        gst_segment_init(&segment, GST_FORMAT_TIME);
        gst_pad_push_event(src_, gst_event_new_segment(&segment));
    }
    ~ElementBench() {
        if (pool_ != nullptr) {
            gst_buffer_pool_set_active(pool_, FALSE);
            gst_object_unref(pool_);
        }
        gst_element_set_state(element_, GST_STATE_NULL);
        gst_pad_set_active(src_, FALSE);
        gst_pad_set_active(sink_, FALSE);
        gst_object_unref(src_);
        gst_object_unref(sink_);
        gst_object_unref(element_);
        gst_caps_unref(caps_);
    }

    // Buffers from the pool the element proposes, with the video meta.
    void use_proposed_pool() {
        GstQuery* query = gst_query_new_allocation(caps_, TRUE);
        if (!gst_pad_peer_query(src_, query) || gst_query_get_n_allocation_pools(query) == 0) {
            std::fprintf(stderr, "no pool proposed\n");
            std::exit(1);
        }
        gst_query_parse_nth_allocation_pool(query, 0, &pool_, nullptr, nullptr, nullptr);
        gst_query_unref(query);
        activate(true);
    }
    // Buffers from a plain video pool: no bytes reserved before the pixels.
    void use_plain_pool() {
        pool_ = gst_video_buffer_pool_new();
        activate(false);
    }

    void push_one() {
        push_one([](GstBuffer*) {});
    }

    // Hands the buffer to before_push, then pushes it.
    template <typename Hook>
    void push_one(Hook before_push) {
        GstBuffer* buffer = nullptr;
        gst_buffer_pool_acquire_buffer(pool_, &buffer, nullptr);
        before_push(buffer);
        if (gst_pad_push(src_, buffer) != GST_FLOW_OK) std::abort();
    }

private:
    void activate(bool video_meta) {
        GstStructure* config = gst_buffer_pool_get_config(pool_);
        gst_buffer_pool_config_set_params(config, caps_, static_cast<guint>(info_.size), 4, 0);
        if (video_meta) gst_buffer_pool_config_add_option(config, GST_BUFFER_POOL_OPTION_VIDEO_META);
        gst_buffer_pool_set_config(pool_, config);
        gst_buffer_pool_set_active(pool_, TRUE);
    }

    GstElement* element_;
    GstCaps* caps_;
    GstVideoInfo info_;
    GstPad* src_;
    GstPad* sink_;
    GstBufferPool* pool_ = nullptr;
};

GstElement* make_qxavatar() {
    GstElement* element = gst_element_factory_make("qxavatar", nullptr);
    if (element == nullptr) {
        std::fprintf(stderr, "no element qxavatar in %s\n", QX_BENCH_PLUGIN_DIR);
        std::exit(1);
    }
    g_object_set(element, "entry-library", QX_BENCH_ENTRY_LIBRARY, "model-dir", "/model", "mesh-dir", "/mesh", nullptr);
    return element;
}

void quiet_double() {
    qxd_reset();
    qxd_set_recording(0);
    qxd_set_render_marks_frame(0);
}

void BM_Identity(benchmark::State& state) {
    ElementBench bench(gst_element_factory_make("identity", nullptr));
    bench.use_plain_pool();
    for (auto _ : state) bench.push_one();
}
BENCHMARK(BM_Identity);

void BM_QxAvatarZeroCopy(benchmark::State& state) {
    quiet_double();
    ElementBench bench(make_qxavatar());
    bench.use_proposed_pool();
    bench.push_one();  // creates the renderer handle
    const int64_t renders = qxd_count_of(QXD_RENDER);
    for (auto _ : state) bench.push_one();
    if (qxd_count_of(QXD_RENDER) - renders != static_cast<int64_t>(state.iterations())) {
        state.SkipWithError("frames did not reach the renderer");
    }
}
BENCHMARK(BM_QxAvatarZeroCopy);

void BM_QxAvatarCopy(benchmark::State& state) {
    quiet_double();
    ElementBench bench(make_qxavatar());
    bench.use_plain_pool();
    bench.push_one();
    for (auto _ : state) bench.push_one();
}
BENCHMARK(BM_QxAvatarCopy);

// identity, and two copies of each buffer's frame before it goes there: into
// a record and back, as the element's copy path does.
void BM_IdentityAndTwoMemcpy(benchmark::State& state) {
    ElementBench bench(gst_element_factory_make("identity", nullptr));
    bench.use_plain_pool();
    const size_t bytes = static_cast<size_t>(kWidth) * kHeight * 4;
    std::vector<uint8_t> record(12 + bytes, 2);
    const auto copy_twice = [&](GstBuffer* buffer) {
        GstMapInfo map;
        gst_buffer_map(buffer, &map, GST_MAP_READWRITE);
        std::memcpy(record.data() + 12, map.data, bytes);
        benchmark::ClobberMemory();
        std::memcpy(map.data, record.data() + 12, bytes);
        benchmark::ClobberMemory();
        gst_buffer_unmap(buffer, &map);
    };
    for (auto _ : state) bench.push_one(copy_twice);
}
BENCHMARK(BM_IdentityAndTwoMemcpy);

}  // namespace

int main(int argc, char** argv) {
    // Only the plugin of the build tree, beside the system's.
    setenv("GST_PLUGIN_PATH_1_0", QX_BENCH_PLUGIN_DIR, 1);
    gst_init(&argc, &argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    qx_bench::ComparisonReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\nSide by side at 1280x720 RGBA (measured vs baseline):\n");
    reporter.PrintComparison("zero-copy vs identity", "BM_QxAvatarZeroCopy", "BM_Identity", 1.5, 0);
    reporter.PrintComparison("copy vs identity+2 memcpy", "BM_QxAvatarCopy", "BM_IdentityAndTwoMemcpy", 1.0, 0);
    benchmark::Shutdown();
    gst_deinit();
    return 0;
}
