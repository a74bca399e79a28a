// The settings of one qxavatar element that reach the entry library. The
// application sets them from any thread at any time; while an entry handle
// is open, each change is queued as its parameter text for the streaming
// thread, which sends it before its next frame, so the library is only ever
// called from one thread at a time.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace qxavatar {

enum class ParamKind { kModelDir, kMeshDir, kPendantDir, kParams };

// The parameter text that applies a setting: the JSON text as it is for
// kParams, {"<member>":"<directory>"} for a directory (an unset one as "").
std::string param_text(ParamKind kind, const std::optional<std::string>& value);

class ElementSettings {
public:
    explicit ElementSettings(std::string default_entry_library);

    // null: the default library again.
    void set_entry_library(const char* path);
    void set_custom_param(const char* text);
    // null unsets. An unchanged value is not sent again.
    void set_param(ParamKind kind, const char* text);

    std::string entry_library() const;
    std::string custom_param() const;
    std::optional<std::string> param(ParamKind kind) const;

    // What a start needs: the library, the init record's text, and the
    // texts that bring a new handle to the settings, in the order they were
    // set. From now on changes queue up.
    struct Opening {
        std::string library;
        std::string custom_param;
        std::vector<std::string> texts;
    };
    Opening open();
    // Changes no longer queue; what is queued is dropped.
    void close();

    // Cheap test for the frame path.
    bool has_pending() const { return has_pending_.load(std::memory_order_acquire); }
    std::vector<std::string> take_pending();

private:
    struct Param {
        std::optional<std::string> value;
        uint64_t order = 0;  // when it was last set
    };
    Param& slot(ParamKind kind) { return params_[static_cast<int>(kind)]; }
    const Param& slot(ParamKind kind) const { return params_[static_cast<int>(kind)]; }

    mutable std::mutex mutex_;
    const std::string default_entry_library_;
    std::string entry_library_;
    std::string custom_param_;
    Param params_[4];
    uint64_t last_order_ = 0;
    bool open_ = false;
    std::vector<std::string> pending_;
    std::atomic<bool> has_pending_{false};
};

}  // namespace qxavatar
