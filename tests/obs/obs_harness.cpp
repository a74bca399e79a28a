/*
 * Runs libobs inside a test process and lets a test feed frames in and read results back.
 * start_obs brings up video on an X display, registers a frame source and a recording filter, and
 * loads the module file. FilteredSource then chains source, avatar filter and probe, so a frame
 * given to output passes the avatar filter before the probe copies it, while the composited
 * picture reaches keep_output. Tests get copies of both results, taken under a mutex because
 * libobs may call back on its own threads. start_obs must come before the first FilteredSource,
 * and stop_obs after the last one is gone.
 */
#include "obs_harness.h"

#include <X11/Xlib.h>

#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>

#include <media-io/video-scaler.h>
#include <obs-module.h>
#include <obs-nix-platform.h>
#include <util/bmem.h>

#include "frame_converter.h"
#include "frame_shape.h"

namespace obs_test {

namespace {

// Guards the log, the output picture and its count. It is not recursive and the log handler takes
// it, so nothing may log through libobs while holding it.
std::mutex g_mutex;
std::vector<std::string> g_log;
Rgba g_output;
uint64_t g_output_count = 0;
uint32_t g_width = 0, g_height = 0;
Display* g_display = nullptr;

// A message longer than 4095 characters is kept cut off. Formatting and printing happen before the
// lock, which covers only the append.
void keep_log_line(int level, const char* format, va_list args, void*) {
    char line[4096];
    std::vsnprintf(line, sizeof line, format, args);
    std::fprintf(stderr, "obs[%d]: %s\n", level, line);
    std::lock_guard<std::mutex> lock(g_mutex);
    g_log.emplace_back(line);
}

// video_data carries no picture size, so the size comes from g_width and g_height, which start_obs
// sets before it adds this callback.
void keep_output(void*, video_data* frame) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_output.width = g_width;
    g_output.height = g_height;
    g_output.pixels.resize(static_cast<size_t>(g_width) * g_height * 4);
    // OBS composites into BGRA here (its RGBA output comes out empty).
    for (uint32_t y = 0; y < g_height; ++y) {
        // Source rows lie linesize bytes apart, which can be more than width * 4; the kept picture
        // has no padding.
        const uint8_t* from = frame->data[0] + static_cast<size_t>(y) * frame->linesize[0];
        uint8_t* to = g_output.pixels.data() + static_cast<size_t>(y) * g_width * 4;
        for (uint32_t x = 0; x < g_width; ++x, from += 4, to += 4) {
            // Blue and red swap places: the BGRA bytes 10, 20, 30, 255 are kept as RGBA 30, 20,
            // 10, 255.
            to[0] = from[2];
            to[1] = from[1];
            to[2] = from[0];
            to[3] = from[3];
        }
    }
    // Raised under the same lock as the pixels, so a count above an earlier one means a newer
    // picture.
    ++g_output_count;
}

// The test source: asynchronous video, frames from FilteredSource::output.
const char* frames_name(void*) { return "qx test frames"; }
// The source has no state of its own, so its handle serves as the data pointer and there is
// nothing to free.
void* frames_create(obs_data_t*, obs_source_t* source) { return source; }
void frames_destroy(void*) {}

// The probe: keeps a copy of every frame the avatar filter hands on.
struct Probe {
    // Held for the whole copy, so a reader cannot get the count of one frame with the planes of
    // another.
    mutable std::mutex mutex;
    ProbeSeen seen;
};
const char* probe_name(void*) { return "qx test probe"; }
void* probe_create(obs_data_t*, obs_source_t*) { return new Probe(); }
void probe_destroy(void* data) { delete static_cast<Probe*>(data); }
obs_source_frame* probe_filter(void* data, obs_source_frame* frame) {
    Probe* probe = static_cast<Probe*>(data);
    std::lock_guard<std::mutex> lock(probe->mutex);
    ++probe->seen.count;
    probe->seen.timestamp = frame->timestamp;
    SourceFrame& copy = probe->seen.frame;
    copy.format = frame->format;
    copy.width = frame->width;
    copy.height = frame->height;
    copy.timestamp = frame->timestamp;
    copy.full_range = frame->full_range;
    // These two formats have half as many chroma rows: 360 for a frame 720 high.
    const bool chroma_half = frame->format == VIDEO_FORMAT_NV12 || frame->format == VIDEO_FORMAT_I420;
    for (int plane = 0; plane < 3; ++plane) {
        copy.linesize[plane] = frame->linesize[plane];
        const uint32_t rows = plane == 0 || !chroma_half ? frame->height : frame->height / 2;
        const size_t bytes = frame->data[plane] != nullptr ? size_t{frame->linesize[plane]} * rows : 0;
        // The bytes are copied because libobs may reuse the frame after this call. A null plane
        // gives an empty range, which also clears what an earlier frame left here.
        copy.planes[plane].assign(frame->data[plane], frame->data[plane] + bytes);
    }
    // Handing the same frame back passes it on; a null would drop it.
    return frame;
}

// libobs copies each info as it registers it, so locals are enough. The ids must match those the
// FilteredSource constructor asks for.
void register_test_types() {
    obs_source_info frames = {};
    frames.id = "qx_test_frames";
    frames.type = OBS_SOURCE_TYPE_INPUT;
    frames.output_flags = OBS_SOURCE_ASYNC_VIDEO;
    frames.get_name = frames_name;
    frames.create = frames_create;
    frames.destroy = frames_destroy;
    obs_register_source(&frames);

    obs_source_info probe = {};
    probe.id = "qx_test_probe";
    probe.type = OBS_SOURCE_TYPE_FILTER;
    probe.output_flags = OBS_SOURCE_ASYNC_VIDEO;
    probe.get_name = probe_name;
    probe.create = probe_create;
    probe.destroy = probe_destroy;
    probe.filter_video = probe_filter;
    obs_register_source(&probe);
}

video_scale_info info_of(video_format format, uint32_t width, uint32_t height, video_range_type range) {
    video_scale_info info{};
    info.format = format;
    info.width = width;
    info.height = height;
    info.range = range;
    info.colorspace = VIDEO_CS_709;
    return info;
}

}  // namespace

// The order matters: the log handler comes first so that startup messages are kept, the platform
// and display must be set before obs_startup, and video is up before the module loads. Each
// failure fills in error and returns false.
bool start_obs(uint32_t width, uint32_t height, const std::string& module_file, std::string* error) {
    base_set_log_handler(keep_log_line, nullptr);
    g_display = XOpenDisplay(nullptr);
    if (g_display == nullptr) {
        *error = "no X display (DISPLAY is not set to a running server)";
        return false;
    }
    obs_set_nix_platform(OBS_NIX_PLATFORM_X11_EGL);
    obs_set_nix_platform_display(g_display);
    if (!obs_startup("en-US", nullptr, nullptr)) {
        *error = "obs_startup failed";
        return false;
    }
    g_width = width;
    g_height = height;
    obs_video_info video = {};
    video.graphics_module = "libobs-opengl";
    video.fps_num = 30;
    video.fps_den = 1;
    // Equal canvas and output sizes mean no scaling, and keep_output counts on this size and on
    // BGRA.
    video.base_width = video.output_width = width;
    video.base_height = video.output_height = height;
    video.output_format = VIDEO_FORMAT_BGRA;
    video.gpu_conversion = true;
    video.colorspace = VIDEO_CS_709;
    video.range = VIDEO_RANGE_FULL;
    video.scale_type = OBS_SCALE_BILINEAR;
    const int reset = obs_reset_video(&video);
    if (reset != OBS_VIDEO_SUCCESS) {
        *error = "obs_reset_video with libobs-opengl failed (" + std::to_string(reset) + ")";
        return false;
    }
    register_test_types();
    obs_module_t* module = nullptr;
    if (obs_open_module(&module, module_file.c_str(), QX_OBS_DATA_DIR) != MODULE_SUCCESS || !obs_init_module(module)) {
        *error = "cannot load " + module_file;
        return false;
    }
    // With no conversion given, frames arrive in the size and format set above.
    obs_add_raw_video_callback(nullptr, keep_output, nullptr);
    return true;
}

// Allocations are counted only after obs_shutdown has freed what libobs held, so what remains is
// reported as leaks. The display closes last because libobs uses it until shutdown.
long stop_obs() {
    obs_remove_raw_video_callback(keep_output, nullptr);
    obs_shutdown();
    const long leaks = bnum_allocs();
    blog(LOG_INFO, "Number of memory leaks: %ld", leaks);
    if (g_display != nullptr) XCloseDisplay(g_display);
    return leaks;
}

// The result borrows this object's plane memory, so the SourceFrame must outlive it and keep its
// planes unchanged. Empty planes become null pointers.
obs_source_frame SourceFrame::view() const {
    obs_source_frame frame = {};
    for (int plane = 0; plane < 3; ++plane) {
        frame.data[plane] = planes[plane].empty() ? nullptr : const_cast<uint8_t*>(planes[plane].data());
        frame.linesize[plane] = linesize[plane];
    }
    frame.width = width;
    frame.height = height;
    frame.timestamp = timestamp;
    frame.format = format;
    frame.full_range = full_range;
    // Uses the same colour space and range as make_source_frame, so the frame is decoded the way
    // it was encoded.
    video_format_get_parameters_for_format(VIDEO_CS_709, full_range ? VIDEO_RANGE_FULL : VIDEO_RANGE_PARTIAL, format,
                                           frame.color_matrix, frame.color_range_min, frame.color_range_max);
    return frame;
}

// Planes are packed without padding. At 640x360, NV12 gets one chroma plane of 115200 bytes, and
// I420 two of 57600 each. RGB formats are full range, the others partial.
SourceFrame make_source_frame(const Rgba& rgba, video_format format, uint64_t timestamp) {
    SourceFrame frame;
    frame.format = format;
    frame.width = rgba.width;
    frame.height = rgba.height;
    frame.timestamp = timestamp;
    const bool rgb = format == VIDEO_FORMAT_BGRA || format == VIDEO_FORMAT_RGBA;
    frame.full_range = rgb;
    const uint32_t w = rgba.width, h = rgba.height;
    if (format == VIDEO_FORMAT_NV12) {
        frame.linesize[0] = w;
        frame.linesize[1] = w;
        frame.planes[0].resize(size_t{w} * h);
        frame.planes[1].resize(size_t{w} * h / 2);
    } else if (format == VIDEO_FORMAT_I420) {
        frame.linesize[0] = w;
        frame.linesize[1] = frame.linesize[2] = w / 2;
        frame.planes[0].resize(size_t{w} * h);
        frame.planes[1].resize(size_t{w / 2} * (h / 2));
        frame.planes[2].resize(size_t{w / 2} * (h / 2));
    } else if (format == VIDEO_FORMAT_YUY2) {
        frame.linesize[0] = w * 2;
        frame.planes[0].resize(size_t{w} * h * 2);
    } else {
        frame.linesize[0] = w * 4;
        frame.planes[0].resize(size_t{w} * h * 4);
    }
    video_scaler_t* scaler = nullptr;
    const video_scale_info to = info_of(format, w, h, frame.full_range ? VIDEO_RANGE_FULL : VIDEO_RANGE_PARTIAL);
    const video_scale_info from = info_of(VIDEO_FORMAT_RGBA, w, h, VIDEO_RANGE_FULL);
    // If no scaler can be made, the planes keep the zeros that resize gave them.
    if (video_scaler_create(&scaler, &to, &from, VIDEO_SCALE_FAST_BILINEAR) == VIDEO_SCALER_SUCCESS) {
        uint8_t* out[3] = {frame.planes[0].data(), frame.planes[1].empty() ? nullptr : frame.planes[1].data(),
                           frame.planes[2].empty() ? nullptr : frame.planes[2].data()};
        const uint8_t* const in[1] = {rgba.pixels.data()};
        const uint32_t in_lines[1] = {w * 4};
        video_scaler_scale(scaler, out, frame.linesize, in, in_lines);
        video_scaler_destroy(scaler);
    }
    return frame;
}

// If the converter cannot open the frame's shape, the picture still has the right size, with all
// bytes zero.
Rgba to_rgba(const obs_source_frame& frame) {
    Rgba rgba;
    rgba.width = frame.width;
    rgba.height = frame.height;
    rgba.pixels.resize(size_t{frame.width} * frame.height * 4);
    qxavatar_obs::FrameConverter converter;
    std::string error;
    if (converter.open(qxavatar_obs::shape_of(frame), &error)) converter.to_rgba(frame, rgba.pixels.data());
    return rgba;
}

FilteredSource::FilteredSource(obs_data_t* filter_settings) {
    source_ = obs_source_create_private("qx_test_frames", "camera", nullptr);
    // Unbuffered frames are shown as they arrive, not paced by their timestamps.
    obs_source_set_async_unbuffered(source_, true);
    filter_ = obs_source_create_private("qxavatar_filter", "avatar", filter_settings);
    probe_ = obs_source_create_private("qx_test_probe", "probe", nullptr);
    // Async filters apply in the order they were added: the avatar, then the probe.
    obs_source_filter_add(source_, filter_);
    obs_source_filter_add(source_, probe_);
    // Channel 0 puts the source into the composited picture that latest_output returns.
    obs_set_output_source(0, source_);
}

// Leaves the output channel and detaches the filters before giving up the references; the three
// releases match the three creates.
FilteredSource::~FilteredSource() {
    obs_set_output_source(0, nullptr);
    obs_source_filter_remove(source_, probe_);
    obs_source_filter_remove(source_, filter_);
    obs_source_release(probe_);
    obs_source_release(filter_);
    obs_source_release(source_);
}

// libobs copies the frame during the call, so the borrowed view need not last longer.
void FilteredSource::output(const SourceFrame& frame) {
    const obs_source_frame view = frame.view();
    obs_source_output_video(source_, &view);
}

void FilteredSource::update_filter(obs_data_t* settings) { obs_source_update(filter_, settings); }

ProbeSeen FilteredSource::probe() const {
    Probe* probe = static_cast<Probe*>(obs_obj_get_data(probe_));
    std::lock_guard<std::mutex> lock(probe->mutex);
    return probe->seen;
}

// The properties are built anew on each call, so the text is current. It is copied before they are
// destroyed, as the description belongs to them. Without a status property the text is empty and
// is_error false.
std::string FilteredSource::status(bool* is_error) const {
    obs_properties_t* props = obs_source_properties(filter_);
    obs_property_t* status = obs_properties_get(props, "status");
    std::string text = status != nullptr ? obs_property_description(status) : "";
    if (is_error != nullptr) {
        *is_error = status != nullptr && obs_property_text_info_type(status) == OBS_TEXT_INFO_ERROR;
    }
    obs_properties_destroy(props);
    return text;
}

// Picture and count are read under one lock, so they belong together; before the first output the
// count is 0 and the picture empty.
Rgba latest_output(uint64_t* count) {
    std::lock_guard<std::mutex> lock(g_mutex);
    if (count != nullptr) *count = g_output_count;
    return g_output;
}

std::vector<std::string> log_lines() {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_log;
}

// The condition is checked before the deadline, so it runs at least once even with 0 seconds. No
// lock is held here, so it may call latest_output or log_lines.
bool wait_for(const std::function<bool()>& condition, double seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    for (;;) {
        if (condition()) return true;
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

}  // namespace obs_test
