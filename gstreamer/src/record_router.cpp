#include "record_router.h"

#include <algorithm>
#include <mutex>
#include <vector>

namespace qxavatar {

namespace {

// Read and written twice a frame: the initial-exec model makes that a plain
// load and store instead of a call of __tls_get_addr (the pointer takes
// eight of the bytes glibc keeps for libraries loaded later).
thread_local GstQxAvatar* t_calling_element __attribute__((tls_model("initial-exec"))) = nullptr;

std::mutex g_live_mutex;
std::vector<GstQxAvatar*> g_live_elements;

// The one live element, with a reference the caller drops; null when there
// are none or several.
GstQxAvatar* only_live_element() {
    std::lock_guard<std::mutex> lock(g_live_mutex);
    if (g_live_elements.size() != 1) return nullptr;
    return GST_QX_AVATAR(gst_object_ref(g_live_elements.front()));
}

}  // namespace

void route_entry_record(int32_t level, const char* record) {
    if (record == nullptr) return;
    try {
        if (t_calling_element != nullptr) {
            gst_qx_avatar_take_record(t_calling_element, level, record);
            return;
        }
        GstQxAvatar* element = only_live_element();
        if (element != nullptr) {
            gst_qx_avatar_take_record(element, level, record);
            gst_object_unref(element);
            return;
        }
        gst_qx_avatar_take_record(nullptr, level, record);
    } catch (...) {
        // The library's callback must not throw; a record that could not be
        // handled (out of memory) is dropped.
    }
}

RecordScope::RecordScope(GstQxAvatar* element) : previous_(t_calling_element) {
    t_calling_element = element;
}

RecordScope::~RecordScope() { t_calling_element = previous_; }

void add_live_element(GstQxAvatar* element) {
    std::lock_guard<std::mutex> lock(g_live_mutex);
    g_live_elements.push_back(element);
}

void remove_live_element(GstQxAvatar* element) {
    std::lock_guard<std::mutex> lock(g_live_mutex);
    g_live_elements.erase(std::remove(g_live_elements.begin(), g_live_elements.end(), element),
                          g_live_elements.end());
}

}  // namespace qxavatar
