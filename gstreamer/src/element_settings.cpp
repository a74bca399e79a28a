/*
 * Keeps the element's settings under one mutex and turns them into parameter texts. open returns a
 * snapshot with the texts of the parameters that are set and starts the queue; set_param then
 * appends each changed value to pending_, take_pending empties it, and close drops the rest.
 * Snapshot and switch share one lock, so a value set at the same moment lands in exactly one of
 * them.
 */
#include "element_settings.h"

#include <algorithm>
#include <utility>

#include "entry_loader/param_text.h"

namespace qxavatar {

std::string param_text(ParamKind kind, const std::optional<std::string>& value) {
    if (kind == ParamKind::kParams) return value.value_or("{}");
    entry_loader::AssetDirectories dirs;
    const std::string text = value.value_or("");
    if (kind == ParamKind::kModelDir) dirs.model_dir = text;
    if (kind == ParamKind::kMeshDir) dirs.mesh_dir = text;
    if (kind == ParamKind::kPendantDir) dirs.pendant_dir = text;
    return entry_loader::make_param_text(dirs);
}

ElementSettings::ElementSettings(std::string default_entry_library)
    : default_entry_library_(std::move(default_entry_library)),
      entry_library_(default_entry_library_) {}

void ElementSettings::set_entry_library(const char* path) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Nothing is queued here, even while open: a new path is picked up by the next open.
    entry_library_ = path != nullptr ? path : default_entry_library_;
}

void ElementSettings::set_custom_param(const char* text) {
    std::lock_guard<std::mutex> lock(mutex_);
    custom_param_ = text != nullptr ? text : "";
}

void ElementSettings::set_param(ParamKind kind, const char* text) {
    std::optional<std::string> next;
    if (text != nullptr) next = text;
    std::lock_guard<std::mutex> lock(mutex_);
    Param& param = slot(kind);
    if (next == param.value) return;
    param.value = std::move(next);
    // Each change takes a fresh number. Setting mesh, model, then mesh again leaves model with 2
    // and mesh with 3, so open lists model first.
    param.order = ++last_order_;
    if (open_) {
        pending_.push_back(param_text(kind, param.value));
        has_pending_.store(true, std::memory_order_release);
    }
}

std::string ElementSettings::entry_library() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return entry_library_;
}

std::string ElementSettings::custom_param() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return custom_param_;
}

std::optional<std::string> ElementSettings::param(ParamKind kind) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return slot(kind).value;
}

ElementSettings::Opening ElementSettings::open() {
    std::lock_guard<std::mutex> lock(mutex_);
    Opening opening{entry_library_, custom_param_, {}};
    std::vector<std::pair<uint64_t, std::string>> set;
    for (ParamKind kind :
         {ParamKind::kModelDir, ParamKind::kMeshDir, ParamKind::kPendantDir, ParamKind::kParams}) {
        const Param& param = slot(kind);
        if (param.value) set.emplace_back(param.order, param_text(kind, param.value));
    }
    // The order numbers of set parameters are unique, so the sort never falls back to comparing
    // texts.
    std::sort(set.begin(), set.end());
    for (auto& entry : set) opening.texts.push_back(std::move(entry.second));
    // Changes queued earlier are already part of the values read above.
    pending_.clear();
    has_pending_.store(false);
    open_ = true;
    return opening;
}

void ElementSettings::close() {
    std::lock_guard<std::mutex> lock(mutex_);
    open_ = false;
    pending_.clear();
    has_pending_.store(false);
}

std::vector<std::string> ElementSettings::take_pending() {
    std::vector<std::string> texts;
    std::lock_guard<std::mutex> lock(mutex_);
    texts.swap(pending_);
    // Relaxed is enough: the texts are handed over under the mutex, and the flag only tells
    // whether taking it is worthwhile.
    has_pending_.store(false, std::memory_order_relaxed);
    return texts;
}

}  // namespace qxavatar
