/*
 * Draws an avatar into the frames of asynchronous OBS sources, leaving the making of sessions to a
 * SessionWorker. update() hands the worker new settings; filter(), on the video thread, asks it
 * for a session when the frame shape or the settings generation changes, takes over the result and
 * renders with it. The worker's word on success or failure comes separately, through on_result(),
 * and becomes the status text in the properties. That text is shared between threads under
 * status_mutex_, while the session and its bookkeeping belong to the video thread.
 */
#include "avatar_filter.h"

#include <memory>
#include <mutex>
#include <string>

#include <obs-module.h>

#include "library_turn.h"
#include "obs_records.h"
#include "session_worker.h"

namespace qxavatar_obs {

namespace {

// Must be set before a filter is created, because the AvatarFilter constructor passes it to its
// worker.
std::string g_entry_library;

// The filter's texts, in OBS's language (data/locale/*.ini).
const char* ui_text(const char* key) { return obs_module_text(key); }

// A text with its one "%1" replaced by reason.
std::string text_with(const char* key, const std::string& reason) {
    std::string out = ui_text(key);
    // A translation without the marker comes back as it is, and the reason is left out.
    const size_t at = out.find("%1");
    if (at != std::string::npos) out.replace(at, 2, reason);
    return out;
}

// One object per filter in OBS: filter_create() makes it, OBS hands it back as the data pointer of
// the callbacks, and filter_destroy() deletes it.
class AvatarFilter {
public:
    AvatarFilter(obs_data_t* settings, obs_source_t* source)
        : source_(source),
          worker_(std::make_unique<SessionWorker>(
              g_entry_library,
              [this](bool drawing, const std::string& reason) { on_result(drawing, reason); })) {
        // Called from the body, when all members exist, since update() needs status_mutex_ as well
        // as worker_.
        update(settings);
    }

    // The worker has to go first: left to the default order, status_ and status_mutex_ would be
    // destroyed before worker_, whose callback uses them.
    ~AvatarFilter() {
        // The worker closes what it holds; the live session is closed here,
        // now that the video thread has stopped calling the filter.
        worker_.reset();
        live_.reset();
    }

    void update(obs_data_t* settings) {
        const FilterSettings read = read_filter_settings(settings);
        // Set before the worker gets the settings, so that "Loading" cannot overwrite the outcome
        // they lead to.
        set_status(ui_text(read.has_avatar() ? "Status.Loading" : "Status.NoAvatar"), false);
        worker_->set_settings(read);
    }

    obs_properties_t* properties() {
        obs_properties_t* props = obs_properties_create();
        // OBS separates the entries with ";;" and reads the patterns from the parentheses.
        const std::string filter = std::string(ui_text("AvatarFiles")) + " (*.glb *.gltf *.vrm);;" +
                                   ui_text("AllFiles") + " (*.*)";
        obs_properties_add_path(props, kAvatarFileKey, ui_text("AvatarFile"), OBS_PATH_FILE,
                                filter.c_str(), nullptr);
        obs_properties_add_path(props, kPendantDirKey, ui_text("PendantFolder"), OBS_PATH_DIRECTORY,
                                nullptr, nullptr);
        obs_properties_add_bool(props, kFollowFaceKey, ui_text("FollowFace"));
        obs_properties_t* advanced = obs_properties_create();
        obs_property_t* model = obs_properties_add_path(
            advanced, kModelDirKey, ui_text("ModelFolder"), OBS_PATH_DIRECTORY, nullptr, nullptr);
        obs_property_set_long_description(model, ui_text("ModelFolder.Description"));
        obs_properties_add_group(props, "advanced", ui_text("Advanced"), OBS_GROUP_NORMAL,
                                 advanced);
        // Another thread may be setting a new status; the lock keeps the text and its error flag
        // from the same one.
        std::lock_guard<std::mutex> lock(status_mutex_);
        obs_property_t* status =
            obs_properties_add_text(props, kStatusKey, status_.c_str(), OBS_TEXT_INFO);
        obs_property_text_set_info_type(
            status, status_is_error_ ? OBS_TEXT_INFO_ERROR : OBS_TEXT_INFO_NORMAL);
        obs_property_text_set_info_word_wrap(status, true);
        return props;
    }

    // OBS's video thread. Frames pass through unchanged until a session for
    // their shape and the current settings is ready.
    obs_source_frame* filter(obs_source_frame* frame) {
        SessionResult result;
        if (worker_->take_result(&result)) {
            // The old session goes to the worker because its destructor waits for the library
            // turn, which could hold up the video thread.
            worker_->retire(std::move(live_));
            live_ = std::move(result.session);
            // These come from the result, not from the present frame: the shape or settings may
            // have changed while the session was being made.
            made_shape_ = result.shape;
            made_generation_ = result.generation;
            made_ = true;
        }
        const FrameShape shape = shape_of(*frame);
        // Read once, so that the value compared is also the value remembered in asked_generation_.
        const uint64_t generation = worker_->generation();
        const bool current = made_ && made_shape_ == shape && made_generation_ == generation;
        // One request goes out per change. If frames go from 1280x720 to 640x480, the first small
        // one asks and the next ones match asked_shape_, so they do not ask again while the worker
        // is busy or after it has failed.
        if (!current && !(asked_ && asked_shape_ == shape && asked_generation_ == generation)) {
            worker_->request(shape);
            asked_ = true;
            asked_shape_ = shape;
            asked_generation_ = generation;
        }
        // Until the new session is ready, the old one goes on drawing into
        // frames it fits, whenever no worker is calling the library.
        if (!live_ || live_->shape() != shape) return frame;
        // Trying instead of waiting keeps video flowing: while AvatarSession::make() holds the
        // turn, for instance, the frame goes out undrawn.
        std::unique_lock<std::mutex> turn(library_turn(), std::try_to_lock);
        if (turn.owns_lock()) {
            FailureCapture capture;
            if (!live_->render(*frame)) {
                // The frame is left as it came; so are the following ones
                // until the settings or the frames change.
                turn.unlock();
                // The turn is released beforehand because closing a session locks it. made_ and
                // asked_ stay as they are, so the failed session is not asked for again with the
                // same shape and settings.
                worker_->retire(std::move(live_));
                set_status(text_with("Status.Stopped", capture.reason().empty()
                                                           ? ui_text("Status.FrameFailed")
                                                           : capture.reason()),
                           true);
            }
        }
        return frame;
    }

private:
    // The worker thread's word on a session it made.
    void on_result(bool drawing, const std::string& reason) {
        // An empty reason without drawing means that there is no avatar to draw, which is not an
        // error; a real failure carries its reason and is also logged.
        if (drawing) {
            set_status(ui_text("Status.Drawing"), false);
        } else if (reason.empty()) {
            set_status(ui_text("Status.NoAvatar"), false);
        } else {
            blog(LOG_ERROR, "[qxavatar] filter '%s': the avatar cannot be drawn: %s",
                 obs_source_get_name(source_), reason.c_str());
            set_status(text_with("Status.CannotDraw", reason), true);
        }
    }

    void set_status(const std::string& text, bool is_error) {
        {
            // The inner scope ends before OBS is told, since refreshing the view can lead to
            // properties(), which locks the same mutex.
            std::lock_guard<std::mutex> lock(status_mutex_);
            // An unchanged status stops here and spares an open view the refresh.
            if (status_ == text && status_is_error_ == is_error) return;
            status_ = text;
            status_is_error_ = is_error;
        }
        // An open properties view asks for them again.
        obs_source_update_properties(source_);
    }

    obs_source_t* const source_;
    std::unique_ptr<SessionWorker> worker_;

    // Guards status_ and status_is_error_.
    std::mutex status_mutex_;
    std::string status_;
    bool status_is_error_ = false;

    // The video thread's own.
    std::unique_ptr<AvatarSession> live_;
    // Shape and generation of the last result taken; they mean nothing until made_ is true.
    bool made_ = false;
    FrameShape made_shape_;
    uint64_t made_generation_ = 0;
    // The same for the last request sent, with asked_ as its flag.
    bool asked_ = false;
    FrameShape asked_shape_;
    uint64_t asked_generation_ = 0;
};

const char* filter_name(void*) { return ui_text("AvatarFilter"); }

void* filter_create(obs_data_t* settings, obs_source_t* source) {
    return new AvatarFilter(settings, source);
}

void filter_destroy(void* data) { delete static_cast<AvatarFilter*>(data); }

void filter_update(void* data, obs_data_t* settings) {
    static_cast<AvatarFilter*>(data)->update(settings);
}

obs_properties_t* filter_properties(void* data) {
    return static_cast<AvatarFilter*>(data)->properties();
}

void filter_defaults(obs_data_t* settings) {
    obs_data_set_default_bool(settings, kFollowFaceKey, false);
}

// filter() draws in place and returns the same pointer on every path, so no frame is held back or
// replaced.
obs_source_frame* filter_video(void* data, obs_source_frame* frame) {
    return static_cast<AvatarFilter*>(data)->filter(frame);
}

}  // namespace

void register_avatar_filter(const std::string& entry_library) {
    g_entry_library = entry_library;
    // Zeroed, so that callbacks not set below are null and OBS takes them as absent.
    obs_source_info info = {};
    // Saved scenes refer to the filter by this id, so changing it would cut them off from it.
    info.id = "qxavatar_filter";
    info.type = OBS_SOURCE_TYPE_FILTER;
    info.output_flags = OBS_SOURCE_ASYNC_VIDEO;
    info.get_name = filter_name;
    info.create = filter_create;
    info.destroy = filter_destroy;
    info.update = filter_update;
    info.get_properties = filter_properties;
    info.get_defaults = filter_defaults;
    info.filter_video = filter_video;
    obs_register_source(&info);
}

}  // namespace qxavatar_obs
