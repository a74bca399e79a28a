/*
 * Joins GStreamer's callbacks to one library session per element. start opens the session and
 * sends the opening texts, set_info sizes the frame record, transform_frame_ip first sends pending
 * property changes and then renders, and stop closes the session. Property setters touch only the
 * settings and the fail_on_error flag, so the library is called from start, stop and the frame
 * callback, under entry_mutex and inside a RecordScope that ties the resulting records to this
 * element. Those records come back through gst_qx_avatar_take_record, which logs them and posts
 * rate-limited warnings on the bus.
 */
#include "qxavatar_element.h"

#include <atomic>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "element_settings.h"
#include "entry_session.h"
#include "frame_record.h"
#include "frame_record_pool.h"
#include "record_cause.h"
#include "record_router.h"
#include "record_text.h"
#include "warning_limiter.h"

GST_DEBUG_CATEGORY(qx_avatar_debug);
#define GST_CAT_DEFAULT qx_avatar_debug

namespace {

// Read in two places: as the settings' starting value in each new ElementState and as the
// entry-library property's default in class_init. It has no lock, so it must be set before the
// class or an element is made.
std::string g_default_entry_library;

enum {
    // GObject reserves property id 0, so the real ids start at 1.
    PROP_0,
    PROP_ENTRY_LIBRARY,
    PROP_MODEL_DIR,
    PROP_MESH_DIR,
    PROP_PENDANT_DIR,
    PROP_PARAMS,
    PROP_CUSTOM_PARAM,
    PROP_FAIL_ON_ERROR,
};

// Everything of one element besides its GObject parts.
struct ElementState {
    qxavatar::ElementSettings settings{g_default_entry_library};
    // Atomic because an application thread may set it while the streaming thread reads it after a
    // failed frame; neither side takes a lock for it.
    std::atomic<bool> fail_on_error{false};

    // One library call at a time on the handle.
    std::mutex entry_mutex;
    // entry_mutex guards this and the two members after it, which the start, stop, set_info and
    // frame callbacks share.
    qxavatar::EntrySession session;
    qxavatar::FrameRecord frame_record;
    // The path last logged, so that say_which_path runs on a change and not on every frame. kNone
    // makes the next rendered frame report its path again.
    qxavatar::FramePath last_path = qxavatar::FramePath::kNone;

    // Separate from entry_mutex because a record can arrive while the library call that caused it
    // still holds entry_mutex, and locking that again on the same thread would deadlock. Where
    // both are held, entry_mutex is locked first.
    std::mutex warning_mutex;
    qxavatar::WarningLimiter warnings;
};

}  // namespace

// parent must stay the first member, as GObject casts between the instance and its base types by
// address. The C++ state sits behind a pointer because GObject allocates the instance as zeroed
// memory and runs no constructors.
struct _GstQxAvatar {
    GstVideoFilter parent;
    ElementState* state;
};

// Also defines gst_qx_avatar_parent_class, through which finalize and propose_allocation chain up,
// and expects the class_init and init functions below under exactly these names.
G_DEFINE_TYPE(GstQxAvatar, gst_qx_avatar, GST_TYPE_VIDEO_FILTER)

namespace {

// Both pads share these caps. set_info relies on the format list: whatever is not RGBA is taken as
// three-byte RGB, so a new format needs a change there too.
constexpr const char* kCaps =
    "video/x-raw, format = (string) { RGB, RGBA }, "
    "width = (int) [ 1, 8192 ], height = (int) [ 1, 8192 ], "
    "framerate = (fraction) [ 0/1, MAX ]";

// Callers pass only the four parameter properties, so the default case stands for PROP_PARAMS.
qxavatar::ParamKind param_kind_of(guint prop_id) {
    switch (prop_id) {
        case PROP_MODEL_DIR:
            return qxavatar::ParamKind::kModelDir;
        case PROP_MESH_DIR:
            return qxavatar::ParamKind::kMeshDir;
        case PROP_PENDANT_DIR:
            return qxavatar::ParamKind::kPendantDir;
        default:
            return qxavatar::ParamKind::kParams;
    }
}

// The caller holds entry_mutex, with the session open and a RecordScope in place. A nonzero
// result, such as 12 for a text that is not usable JSON, is only logged: neither the start nor the
// frame fails for it.
void apply_param_text(GstQxAvatar* self, const std::string& text) {
    int32_t result = self->state->session.update_runtime_param(text.c_str());
    if (result != 0) {
        GST_WARNING_OBJECT(self, "QXAvatarEntryUpdateRuntimeParam returned %d for %s", result,
                           text.c_str());
    }
}

// On the streaming thread, before a frame: the changes made since the last one.
void apply_pending_changes(GstQxAvatar* self) {
    ElementState* state = self->state;
    const std::vector<std::string> texts = state->settings.take_pending();
    std::lock_guard<std::mutex> lock(state->entry_mutex);
    if (!state->session.is_open()) return;
    qxavatar::RecordScope scope(self);
    for (const std::string& text : texts) apply_param_text(self, text);
}

// Stores the value without taking entry_mutex, so it does not wait for a frame being rendered. A
// changed parameter is picked up by the frame callback through has_pending; the library path and
// custom_param are read by the next start. Exceptions end here because the caller, GObject, is C
// code.
void gst_qx_avatar_set_property(GObject* object, guint prop_id, const GValue* value,
                                GParamSpec* pspec) {
    GstQxAvatar* self = GST_QX_AVATAR(object);
    qxavatar::ElementSettings& settings = self->state->settings;
    try {
        switch (prop_id) {
            case PROP_ENTRY_LIBRARY:
                settings.set_entry_library(g_value_get_string(value));
                break;
            case PROP_CUSTOM_PARAM:
                settings.set_custom_param(g_value_get_string(value));
                break;
            case PROP_FAIL_ON_ERROR:
                self->state->fail_on_error.store(g_value_get_boolean(value));
                break;
            case PROP_MODEL_DIR:
            case PROP_MESH_DIR:
            case PROP_PENDANT_DIR:
            case PROP_PARAMS:
                settings.set_param(param_kind_of(prop_id), g_value_get_string(value));
                break;
            default:
                G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
        }
    } catch (const std::exception& e) {
        GST_ERROR_OBJECT(self, "cannot set %s: %s", pspec->name, e.what());
    }
}

void gst_qx_avatar_get_property(GObject* object, guint prop_id, GValue* value, GParamSpec* pspec) {
    GstQxAvatar* self = GST_QX_AVATAR(object);
    const qxavatar::ElementSettings& settings = self->state->settings;
    try {
        switch (prop_id) {
            case PROP_ENTRY_LIBRARY:
                g_value_set_string(value, settings.entry_library().c_str());
                break;
            case PROP_CUSTOM_PARAM:
                g_value_set_string(value, settings.custom_param().c_str());
                break;
            case PROP_FAIL_ON_ERROR:
                g_value_set_boolean(value, self->state->fail_on_error.load());
                break;
            case PROP_MODEL_DIR:
            case PROP_MESH_DIR:
            case PROP_PENDANT_DIR:
            case PROP_PARAMS: {
                const auto text = settings.param(param_kind_of(prop_id));
                // An unset parameter reads as NULL, like the property's default.
                // g_value_set_string copies, so the local text may go out of scope afterwards.
                g_value_set_string(value, text ? text->c_str() : nullptr);
                break;
            }
            default:
                G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
        }
    } catch (const std::exception& e) {
        GST_ERROR_OBJECT(self, "cannot read %s: %s", pspec->name, e.what());
    }
}

// Takes the library path, custom_param and parameter texts from settings.open() as one Opening.
// When the session cannot be opened, settings.close() takes that step back and FALSE makes the
// state change fail.
gboolean gst_qx_avatar_start(GstBaseTransform* trans) {
    GstQxAvatar* self = GST_QX_AVATAR(trans);
    ElementState* state = self->state;
    try {
        const qxavatar::ElementSettings::Opening opening = state->settings.open();
        const std::string& library = opening.library;
        std::string error;
        bool opened;
        {
            std::lock_guard<std::mutex> lock(state->entry_mutex);
            // The element joins the live list only after a successful open, so without this scope
            // the records of the opening calls would be routed to another element or to none.
            qxavatar::RecordScope scope(self);
            {
                std::lock_guard<std::mutex> warnings(state->warning_mutex);
                // Causes seen in an earlier run must not hold back the first warnings of this one.
                // The clear comes before open_session, whose own records can already post
                // warnings.
                state->warnings.clear();
            }
            state->last_path = qxavatar::FramePath::kNone;
            opened = qxavatar::open_session(state->session, library, opening.custom_param,
                                            &qxavatar::route_entry_record, &error);
            if (opened) {
                GST_INFO_OBJECT(self, "entry handle open, library %s", library.c_str());
                // Sent under the same lock as the opening, so no frame can be rendered before
                // them.
                for (const std::string& text : opening.texts) apply_param_text(self, text);
            }
        }
        // Posted after entry_mutex is released, as a bus sync handler runs on this thread. The
        // path and the error may hold bytes that are not UTF-8: the message shows them as U+FFFD,
        // the debug detail as \xNN.
        if (!opened) {
            state->settings.close();
            GST_ELEMENT_ERROR(self, LIBRARY, INIT,
                              ("Cannot start: the entry library %s could not be used.",
                               qxavatar::valid_utf8(library).c_str()),
                              ("%s", qxavatar::utf8_with_raw_bytes_escaped(error).c_str()));
            return FALSE;
        }
        // From here on, records from threads without a RecordScope can reach this element too.
        qxavatar::add_live_element(self);
        return TRUE;
    } catch (const std::exception& e) {
        GST_ELEMENT_ERROR(self, LIBRARY, INIT, ("Cannot start."),
                          ("%s", qxavatar::utf8_with_raw_bytes_escaped(e.what()).c_str()));
        return FALSE;
    }
}

// The element leaves the live list last, so a record the renderer's own thread emits during the
// close can still find it.
gboolean gst_qx_avatar_stop(GstBaseTransform* trans) {
    GstQxAvatar* self = GST_QX_AVATAR(trans);
    ElementState* state = self->state;
    state->settings.close();
    {
        std::lock_guard<std::mutex> lock(state->entry_mutex);
        qxavatar::RecordScope scope(self);
        state->session.close();
    }
    qxavatar::remove_live_element(self);
    GST_INFO_OBJECT(self, "entry handle released");
    return TRUE;
}

// Reads the input info only, as an in-place filter has the same caps on both sides. Caps of 640 x
// 480 RGBA give configure(640, 480, 4). The lock keeps the frame record from changing under a
// render.
gboolean gst_qx_avatar_set_info(GstVideoFilter* filter, GstCaps*, GstVideoInfo* in_info, GstCaps*,
                                GstVideoInfo*) {
    GstQxAvatar* self = GST_QX_AVATAR(filter);
    try {
        const int channels = GST_VIDEO_INFO_FORMAT(in_info) == GST_VIDEO_FORMAT_RGBA ? 4 : 3;
        std::lock_guard<std::mutex> lock(self->state->entry_mutex);
        self->state->frame_record.configure(GST_VIDEO_INFO_WIDTH(in_info),
                                            GST_VIDEO_INFO_HEIGHT(in_info), channels);
        // The first frame in the new caps then logs its path, even if it is the same as before.
        self->state->last_path = qxavatar::FramePath::kNone;
        return TRUE;
    } catch (const std::exception& e) {
        GST_ELEMENT_ERROR(self, CORE, NEGOTIATION, ("Cannot take the caps."), ("%s", e.what()));
        return FALSE;
    }
}

void say_which_path(GstQxAvatar* self, qxavatar::FramePath path, const char* why_copied) {
    if (path == qxavatar::FramePath::kInPlace) {
        GST_INFO_OBJECT(self,
                        "zero-copy: frames are rendered in place, in the buffers' own memory");
    } else {
        GST_INFO_OBJECT(self, "copy: frames are copied into a frame record and back, as %s",
                        why_copied);
    }
}

GstFlowReturn gst_qx_avatar_transform_frame_ip(GstVideoFilter* filter, GstVideoFrame* frame) {
    GstQxAvatar* self = GST_QX_AVATAR(filter);
    ElementState* state = self->state;
    // Tested without entry_mutex, so a frame with no change pending skips that extra lock. A
    // change that cannot be applied is logged and the frame is still rendered.
    if (G_UNLIKELY(state->settings.has_pending())) {
        try {
            apply_pending_changes(self);
        } catch (const std::exception& e) {
            GST_ERROR_OBJECT(self, "property change not applied: %s", e.what());
        }
    }
    int32_t result;
    {
        std::lock_guard<std::mutex> lock(state->entry_mutex);
        // FLUSHING ends the flow without an error message on the bus.
        if (G_UNLIKELY(!state->session.is_open())) return GST_FLOW_FLUSHING;
        qxavatar::RecordScope scope(self);
        // Starts as the last path, so if render sets none, nothing is logged.
        qxavatar::FramePath path = state->last_path;
        const char* why_copied = "";
        result = state->frame_record.render(state->session, frame, &path, &why_copied);
        if (G_UNLIKELY(path != state->last_path)) {
            state->last_path = path;
            say_which_path(self, path, why_copied);
        }
    }
    if (G_LIKELY(result == 0)) return GST_FLOW_OK;
    // Relaxed order is enough, as the flag guards no other data. When it is FALSE, a failed frame
    // still goes downstream as GST_FLOW_OK.
    if (state->fail_on_error.load(std::memory_order_relaxed)) {
        GST_ELEMENT_ERROR(
            self, STREAM, FAILED, ("The avatar could not be drawn into a frame."),
            ("QXAvatarEntryDoProcess returned %d; the warnings before say why", result));
        return GST_FLOW_ERROR;
    }
    return GST_FLOW_OK;
}

// The element works in place, so the buffers upstream allocates are the
// ones it renders. The parent class forwards the query downstream, which
// adds the metas it takes (a crop meta among them: the element draws into
// the rectangle it leaves visible); the pools and allocators downstream
// proposes are replaced by the element's own pool, whose buffers reserve
// room for the shape words. The video meta is offered only when downstream
// takes it, since the buffers go on there: without it the pool keeps the
// caps' default strides.
gboolean gst_qx_avatar_propose_allocation(GstBaseTransform* trans, GstQuery* decide_query,
                                          GstQuery* query) {
    // The parent's result is returned only when the query has no usable caps. Otherwise the answer
    // is TRUE whatever downstream said, since the element has a pool of its own to offer.
    const gboolean forwarded = GST_BASE_TRANSFORM_CLASS(gst_qx_avatar_parent_class)
                                   ->propose_allocation(trans, decide_query, query);
    GstCaps* caps = nullptr;
    gst_query_parse_allocation(query, &caps, nullptr);
    GstVideoInfo info;
    if (caps == nullptr || !gst_video_info_from_caps(&info, caps)) return forwarded;

    // Removing an entry moves the later ones down, so index 0 is removed until none are left.
    while (gst_query_get_n_allocation_pools(query) > 0) {
        gst_query_remove_nth_allocation_pool(query, 0);
    }
    while (gst_query_get_n_allocation_params(query) > 0) {
        gst_query_remove_nth_allocation_param(query, 0);
    }
    GstBufferPool* pool = qxavatar::frame_record_pool_new();
    GstStructure* config = gst_buffer_pool_get_config(pool);
    // Minimum 0 and maximum 0 mean no buffers up front and no upper limit. The size follows the
    // default strides: for 639 x 480 RGB, a row of 1917 bytes is rounded up to 1920, which gives
    // 921600.
    gst_buffer_pool_config_set_params(config, caps, static_cast<guint>(info.size), 0, 0);
    // set_config takes ownership of config whether or not it succeeds. A pool that refuses its
    // configuration is not offered.
    if (gst_buffer_pool_set_config(pool, config)) {
        gst_query_add_allocation_pool(query, pool, static_cast<guint>(info.size), 0, 0);
    }
    // The query keeps its own reference to the pool.
    gst_object_unref(pool);
    return TRUE;
}

// Deleting the state destroys the session and both mutexes, so no callback may still be running.
// The parent's finalize comes last, as it tears down the base object.
void gst_qx_avatar_finalize(GObject* object) {
    GstQxAvatar* self = GST_QX_AVATAR(object);
    delete self->state;
    self->state = nullptr;
    G_OBJECT_CLASS(gst_qx_avatar_parent_class)->finalize(object);
}

// G_PARAM_STATIC_STRINGS makes GObject keep the name, nick and blurb pointers without copying, so
// callers must pass literals. The default value is copied.
GParamSpec* string_property(const char* name, const char* nick, const char* blurb,
                            const char* default_value, GParamFlags mutability) {
    return g_param_spec_string(
        name, nick, blurb, default_value,
        static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS | mutability));
}

}  // namespace

static void gst_qx_avatar_class_init(GstQxAvatarClass* klass) {
    GObjectClass* object_class = G_OBJECT_CLASS(klass);
    object_class->set_property = gst_qx_avatar_set_property;
    object_class->get_property = gst_qx_avatar_get_property;
    object_class->finalize = gst_qx_avatar_finalize;

    const auto playing = static_cast<GParamFlags>(GST_PARAM_MUTABLE_PLAYING);
    g_object_class_install_property(
        object_class, PROP_ENTRY_LIBRARY,
        string_property("entry-library", "Entry library",
                        "Path of the entry library (libqx_avatar_rc_entry.so) to load; by default "
                        "the one installed beside the plugin. Takes effect at the next start.",
                        g_default_entry_library.c_str(), playing));
    g_object_class_install_property(
        object_class, PROP_MODEL_DIR,
        string_property("model-dir", "Model directory",
                        "Directory of the avatar's model (it holds config.ini). Each change is "
                        "sent to the library as {\"model_dir\": ...} before the next frame.",
                        nullptr, playing));
    g_object_class_install_property(
        object_class, PROP_MESH_DIR,
        string_property("mesh-dir", "Mesh directory",
                        "Directory of the avatar's mesh. Each change is sent to the library as "
                        "{\"mesh_dir\": ...} before the next frame.",
                        nullptr, playing));
    g_object_class_install_property(
        object_class, PROP_PENDANT_DIR,
        string_property("pendant-dir", "Pendant directory",
                        "Directory of the pendants (accessories; it holds params.json). Each "
                        "change is sent to the library as {\"pendant_dir\": ...} before the next "
                        "frame.",
                        nullptr, playing));
    g_object_class_install_property(
        object_class, PROP_PARAMS,
        string_property("params", "Parameter text",
                        "A whole JSON parameter text for the library, sent as it is before the "
                        "next frame (members model_dir, mesh_dir, pendant_dir). Reading it gives "
                        "the text last set; it does not change the *-dir properties.",
                        nullptr, playing));
    g_object_class_install_property(
        object_class, PROP_CUSTOM_PARAM,
        string_property("custom-param", "Custom parameter",
                        "Text of the init record's custom_param, which the library logs. Takes "
                        "effect at the next start.",
                        "", playing));
    g_object_class_install_property(
        object_class, PROP_FAIL_ON_ERROR,
        g_param_spec_boolean(
            "fail-on-error", "Fail on error",
            "When a frame cannot be rendered: FALSE passes it on untouched, TRUE stops the "
            "stream with an error",
            FALSE, static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS | playing)));

    GstElementClass* element_class = GST_ELEMENT_CLASS(klass);
    gst_element_class_set_static_metadata(
        element_class, "Avatar drawer", "Filter/Effect/Video",
        "Draws a 3D avatar into RGB or RGBA frames, in place, through the qx_avatar_rc_entry "
        "library",
        "qx_avatar_rc_entry developers");
    GstCaps* caps = gst_caps_from_string(kCaps);
    gst_element_class_add_pad_template(
        element_class, gst_pad_template_new("sink", GST_PAD_SINK, GST_PAD_ALWAYS, caps));
    gst_element_class_add_pad_template(
        element_class, gst_pad_template_new("src", GST_PAD_SRC, GST_PAD_ALWAYS, caps));
    // Each template holds its own reference to the caps; this drops the local one.
    gst_caps_unref(caps);

    GstBaseTransformClass* transform_class = GST_BASE_TRANSFORM_CLASS(klass);
    transform_class->start = gst_qx_avatar_start;
    transform_class->stop = gst_qx_avatar_stop;
    transform_class->propose_allocation = gst_qx_avatar_propose_allocation;
    // Input and output caps are equal here, so TRUE would switch the element to passthrough and,
    // with transform_ip_on_passthrough FALSE, frames would go by undrawn.
    transform_class->passthrough_on_same_caps = FALSE;
    transform_class->transform_ip_on_passthrough = FALSE;

    GstVideoFilterClass* filter_class = GST_VIDEO_FILTER_CLASS(klass);
    filter_class->set_info = gst_qx_avatar_set_info;
    filter_class->transform_frame_ip = gst_qx_avatar_transform_frame_ip;
}

static void gst_qx_avatar_init(GstQxAvatar* self) {
    // Allocation failure here aborts, as it does for any GObject instance.
    self->state = new ElementState();
}

// Can run inside a library call whose thread already holds entry_mutex, so nothing here may lock
// it.
void gst_qx_avatar_take_record(GstQxAvatar* element, int32_t level, const char* record) {
    const GstDebugLevel debug_level = level >= 3 ? GST_LEVEL_ERROR : GST_LEVEL_INFO;
    // The line is built only when the category would print it.
    if (gst_debug_category_get_threshold(qx_avatar_debug) >= debug_level) {
        const std::string line = qxavatar::record_on_one_line(record);
        GST_CAT_LEVEL_LOG(qx_avatar_debug, debug_level, element, "%s", line.c_str());
    }
    std::string_view cause;
    // Without an element there is no bus to post on, so the record ends in the debug log.
    if (element == nullptr || !qxavatar::warning_cause(level, record, &cause)) return;
    ElementState* state = element->state;
    bool post;
    {
        // Held only for the limiter: posting can run a bus sync handler on this thread, and that
        // must not happen under the lock.
        std::lock_guard<std::mutex> lock(state->warning_mutex);
        post = state->warnings.should_post(cause, g_get_monotonic_time());
    }
    if (post) {
        const std::string text = qxavatar::valid_utf8(cause);
        const std::string detail =
            qxavatar::utf8_with_raw_bytes_escaped(qxavatar::record_on_one_line(record));
        GST_ELEMENT_WARNING(element, LIBRARY, FAILED, ("%s", text.c_str()), ("%s", detail.c_str()));
    }
}

void gst_qx_avatar_set_default_entry_library(const std::string& path) {
    g_default_entry_library = path;
}
