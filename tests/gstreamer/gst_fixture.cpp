/*
 * Puts the element into a harness, feeds it frames and collects what it logs and posts. Each
 * constructor goes through set_up, which fills info_; pool_buffer and foreign_buffer lay out
 * packed pixels by it, push_and_pull sends a buffer through, and packed_pixels takes the strides
 * off again, so output can be compared byte for byte with input such as pattern_frame's. Log lines
 * arrive by a callback that runs on whichever thread logs, hence the mutex in CategoryLog;
 * warnings and errors wait on bus_ until a take method drains them.
 */
#include "gst_fixture.h"

#include <cstring>
#include <sstream>

namespace qx_gst_test {

CategoryLog& CategoryLog::instance() {
    // Never deleted, so a message logged while static objects are being destroyed still finds a
    // live mutex.
    static CategoryLog* log = new CategoryLog();  // used until the process ends
    return *log;
}

void CategoryLog::clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    messages_.clear();
}

// Returns copies made under the lock, so the caller can walk them while other threads go on
// adding.
std::vector<std::string> CategoryLog::messages() {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::string> texts;
    for (const auto& message : messages_) texts.push_back(message.second);
    return texts;
}

std::vector<std::string> CategoryLog::messages_at(GstDebugLevel level) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::string> texts;
    for (const auto& message : messages_) {
        if (message.first == level) texts.push_back(message.second);
    }
    return texts;
}

bool CategoryLog::contains(const std::string& part) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& message : messages_) {
        if (message.second.find(part) != std::string::npos) return true;
    }
    return false;
}

void CategoryLog::add(GstDebugLevel level, const std::string& message) {
    std::lock_guard<std::mutex> lock(mutex_);
    messages_.emplace_back(level, message);
}

namespace {

void on_debug_message(GstDebugCategory* category, GstDebugLevel level, const gchar*, const gchar*, gint, GObject*,
                      GstDebugMessage* message, gpointer) {
    // Higher levels are more verbose, so this drops DEBUG and beyond. The function is called for
    // other categories too, hence the comparison by name.
    if (level > GST_LEVEL_INFO || std::strcmp(gst_debug_category_get_name(category), "qxavatar") != 0) {
        return;
    }
    // The text belongs to the message and is gone after this call; add() keeps a copy.
    const gchar* text = gst_debug_message_get(message);
    if (text != nullptr) CategoryLog::instance().add(level, text);
}

}  // namespace

void capture_category_log() {
    // Without the default function nothing goes to stderr any more. A second call of
    // capture_category_log would add the callback again and record each message twice.
    gst_debug_remove_log_function(gst_debug_log_default);
    gst_debug_add_log_function(on_debug_message, nullptr, nullptr);
    // Without this threshold INFO messages would normally be discarded before they reach the
    // callback.
    gst_debug_set_threshold_for_name("qxavatar", GST_LEVEL_INFO);
}

// RGB at 161x97 gives "video/x-raw,format=RGB,width=161,height=97,framerate=30/1". There are no
// spaces in it, so it can stand unquoted in a launch line.
std::string caps_text(const FrameShape& shape) {
    return std::string("video/x-raw,format=") + shape.format + ",width=" + std::to_string(shape.width) +
           ",height=" + std::to_string(shape.height) + ",framerate=30/1";
}

std::string shape_name(const FrameShape& shape) {
    return std::string(shape.format) + "_" + std::to_string(shape.width) + "x" + std::to_string(shape.height);
}

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// FrameShape.
void PrintTo(const FrameShape& shape, std::ostream* out) { *out << shape_name(shape); }

ElementHarness::ElementHarness(const std::string& properties, const FrameShape& shape) {
    set_up(properties, shape, "", true);
}

ElementHarness::ElementHarness(const std::string& properties, const FrameShape& shape, bool videotestsrc,
                               bool downstream_takes_video_meta) {
    const std::string source = "videotestsrc pattern=ball ! capsfilter caps=" + caps_text(shape);
    // An empty launch text tells set_up that the test pushes the buffers itself.
    set_up(properties, shape, videotestsrc ? source : "", downstream_takes_video_meta);
}

ElementHarness::ElementHarness(const std::string& properties, const FrameShape& shape, const Upstream& upstream) {
    set_up(properties, shape, upstream.launch, true);
}

// Does the constructors' work in a void function because ASSERT_NE returns from the function it is
// in, which a constructor does not allow. If the element cannot be made, harness_ and bus_ stay
// null, and the destructor copes with that.
void ElementHarness::set_up(const std::string& properties, const FrameShape& shape, const std::string& upstream,
                            bool downstream_takes_video_meta) {
    const std::string caps = caps_text(shape);
    GstCaps* parsed = gst_caps_from_string(caps.c_str());
    gst_video_info_from_caps(&info_, parsed);
    gst_caps_unref(parsed);

    GstElement* element = gst_element_factory_make("qxavatar", nullptr);
    ASSERT_NE(element, nullptr) << "no element qxavatar: is GST_PLUGIN_PATH set?";
    std::istringstream words(properties);
    std::string word;
    while (words >> word) {
        // Splits at the first '=', so "a=b=c" sets a to "b=c". Pairs are separated by white space,
        // so a value cannot contain any.
        const size_t equals = word.find('=');
        gst_util_set_object_arg(G_OBJECT(element), word.substr(0, equals).c_str(), word.substr(equals + 1).c_str());
    }
    // The harness starts the element as soon as it is created, so properties and bus have to be
    // set before: what the element posts while starting then reaches bus_ too.
    bus_ = gst_bus_new();
    gst_element_set_bus(element, bus_);
    harness_ = gst_harness_new_with_element(element, "sink", "src");
    // The harness holds a reference of its own.
    gst_object_unref(element);
    // Has to come before caps flow, since an element may ask downstream about allocation as soon
    // as it receives them.
    if (downstream_takes_video_meta) {
        gst_harness_add_propose_allocation_meta(harness_, GST_VIDEO_META_API_TYPE, nullptr);
    }
    if (!upstream.empty()) {
        // Here the caps event comes from the upstream elements, so none is set by hand.
        gst_harness_add_src_parse(harness_, upstream.c_str(), FALSE);
    } else {
        gst_harness_set_src_caps_str(harness_, caps.c_str());
    }
}

// The element is stopped first, then the pool it proposed is deactivated and released. Messages
// nobody took refer to the element, which in turn refers to the bus; flushing drops them and
// breaks that circle, which would otherwise keep both alive for the leaks tracer to report.
ElementHarness::~ElementHarness() {
    if (harness_ != nullptr) gst_harness_teardown(harness_);
    if (pool_ != nullptr) {
        gst_buffer_pool_set_active(pool_, FALSE);
        gst_object_unref(pool_);
    }
    if (bus_ != nullptr) {
        gst_bus_set_flushing(bus_, TRUE);
        gst_object_unref(bus_);
    }
}

bool ElementHarness::started() const {
    GstState state = GST_STATE_NULL;
    // A timeout of 0 reads the state as it is now, without waiting for a pending change.
    gst_element_get_state(element(), &state, nullptr, 0);
    return state == GST_STATE_PLAYING;
}

GstBuffer* ElementHarness::pool_buffer(const std::vector<uint8_t>& packed) {
    // The first call asks the element for its pool with an allocation query, as an upstream
    // element would; later calls reuse that pool until the destructor releases it.
    if (pool_ == nullptr) {
        GstCaps* caps = gst_video_info_to_caps(&info_);
        GstQuery* query = gst_query_new_allocation(caps, TRUE);
        gst_caps_unref(caps);
        EXPECT_TRUE(gst_pad_peer_query(harness_->srcpad, query));
        EXPECT_GE(gst_query_get_n_allocation_pools(query), 1u);
        guint size = 0, min_buffers = 0, max_buffers = 0;
        gst_query_parse_nth_allocation_pool(query, 0, &pool_, &size, &min_buffers, &max_buffers);
        GstStructure* config = gst_buffer_pool_get_config(pool_);
        // The option makes the pool attach GstVideoMeta to its buffers. The configuration can
        // change only while the pool is inactive, so activation comes last;
        // gst_buffer_pool_set_config takes ownership of config.
        gst_buffer_pool_config_add_option(config, GST_BUFFER_POOL_OPTION_VIDEO_META);
        EXPECT_TRUE(gst_buffer_pool_set_config(pool_, config));
        EXPECT_TRUE(gst_buffer_pool_set_active(pool_, TRUE));
        gst_query_unref(query);
    }
    GstBuffer* buffer = nullptr;
    EXPECT_EQ(gst_buffer_pool_acquire_buffer(pool_, &buffer, nullptr), GST_FLOW_OK);
    GstVideoFrame frame;
    EXPECT_TRUE(gst_video_frame_map(&frame, &info_, buffer, GST_MAP_WRITE));
    // Bytes of pixels in a row, without padding: 161 RGB pixels take 483, while the default stride
    // is 484. The mapped frame's stride comes from the buffer's meta and may differ again.
    const size_t row = static_cast<size_t>(info_.width) * GST_VIDEO_INFO_COMP_PSTRIDE(&info_, 0);
    for (int y = 0; y < info_.height; ++y) {
        std::memcpy(
            static_cast<uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(&frame, 0)) + y * GST_VIDEO_FRAME_PLANE_STRIDE(&frame, 0),
            packed.data() + y * row, row);
    }
    gst_video_frame_unmap(&frame);
    return buffer;
}

GstBuffer* ElementHarness::foreign_buffer(const std::vector<uint8_t>& packed, gsize reserved) {
    GstAllocationParams params;
    gst_allocation_params_init(&params);
    // The prefix lies in front of the mapped bytes, so map.data still points at the first pixel.
    params.prefix = reserved;
    GstBuffer* buffer = gst_buffer_new_allocate(nullptr, info_.size, &params);
    GstMapInfo map;
    gst_buffer_map(buffer, &map, GST_MAP_WRITE);
    std::memset(map.data, 0x5a, map.size);  // padding bytes the element must leave alone
    const size_t row = static_cast<size_t>(info_.width) * GST_VIDEO_INFO_COMP_PSTRIDE(&info_, 0);
    for (int y = 0; y < info_.height; ++y) {
        std::memcpy(map.data + y * GST_VIDEO_INFO_PLANE_STRIDE(&info_, 0), packed.data() + y * row, row);
    }
    gst_buffer_unmap(buffer, &map);
    return buffer;
}

// The push takes over the caller's reference to buffer. The pull does not wait: it returns null if
// no output is queued at that moment.
GstBuffer* ElementHarness::push_and_pull(GstBuffer* buffer, GstFlowReturn* result) {
    GstFlowReturn flow = gst_harness_push(harness_, buffer);
    if (result != nullptr) *result = flow;
    return gst_harness_try_pull(harness_);
}

std::vector<std::pair<std::string, std::string>> ElementHarness::take(GstMessageType type) {
    std::vector<std::pair<std::string, std::string>> texts;
    // Popping with a filter discards the messages of other types that it passes, so taking
    // warnings also loses errors queued at that time, and the other way round.
    while (GstMessage* message = gst_bus_pop_filtered(bus_, type)) {
        GError* error = nullptr;
        gchar* debug = nullptr;
        // Any type but WARNING is parsed as an error, so callers pass only these two.
        if (type == GST_MESSAGE_WARNING) {
            gst_message_parse_warning(message, &error, &debug);
        } else {
            gst_message_parse_error(message, &error, &debug);
        }
        // A std::string must not be built from a null pointer, so a missing text or detail becomes
        // "".
        texts.emplace_back(error != nullptr ? error->message : "", debug != nullptr ? debug : "");
        g_clear_error(&error);
        g_free(debug);
        gst_message_unref(message);
    }
    return texts;
}

std::vector<std::string> ElementHarness::take_warnings() {
    std::vector<std::string> texts;
    for (const auto& warning : take(GST_MESSAGE_WARNING)) texts.push_back(warning.first);
    return texts;
}

std::vector<std::pair<std::string, std::string>> ElementHarness::take_warnings_with_details() {
    return take(GST_MESSAGE_WARNING);
}

std::vector<std::string> ElementHarness::take_errors() {
    std::vector<std::string> texts;
    for (const auto& error : take(GST_MESSAGE_ERROR)) {
        // The detail follows on a line of its own, and only if there is one.
        texts.push_back(error.first + (error.second.empty() ? "" : "\n" + error.second));
    }
    return texts;
}

std::vector<uint8_t> packed_pixels(GstBuffer* buffer, const GstVideoInfo& info) {
    GstVideoInfo copy = info;
    GstVideoFrame frame;
    std::vector<uint8_t> packed;
    // An empty result means that the buffer could not be mapped.
    if (!gst_video_frame_map(&frame, &copy, buffer, GST_MAP_READ)) return packed;
    const size_t row = static_cast<size_t>(info.width) * GST_VIDEO_INFO_COMP_PSTRIDE(&info, 0);
    packed.resize(row * static_cast<size_t>(info.height));
    for (int y = 0; y < info.height; ++y) {
        std::memcpy(packed.data() + y * row,
                    static_cast<const uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(&frame, 0)) +
                        y * GST_VIDEO_FRAME_PLANE_STRIDE(&frame, 0),
                    row);
    }
    gst_video_frame_unmap(&frame);
    return packed;
}

std::vector<uint8_t> pattern_frame(const FrameShape& shape, uint32_t seed) {
    const int channels = std::strcmp(shape.format, "RGBA") == 0 ? 4 : 3;
    std::vector<uint8_t> bytes(static_cast<size_t>(shape.width) * shape.height * channels);
    // The + 1 keeps seed 0 from starting at state 0.
    uint32_t state = seed * 2654435761u + 1;
    for (uint8_t& byte : bytes) {
        // A linear congruential step that wraps modulo 2^32. The top byte is used because the low
        // bits of such a generator repeat after short periods. Seed 0 starts at 1, steps to
        // 1015568748 and gives 60 as its first byte.
        state = state * 1664525u + 1013904223u;
        byte = static_cast<uint8_t>(state >> 24);
    }
    return bytes;
}

// The address is returned after unmapping, so use it to tell whether two buffers share memory, not
// to read pixels. It is null if mapping fails.
const uint8_t* first_pixel(GstBuffer* buffer, const GstVideoInfo& info) {
    GstVideoInfo copy = info;
    GstVideoFrame frame;
    if (!gst_video_frame_map(&frame, &copy, buffer, GST_MAP_READ)) return nullptr;
    const auto* pixel = static_cast<const uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(&frame, 0));
    gst_video_frame_unmap(&frame);
    return pixel;
}

}  // namespace qx_gst_test
