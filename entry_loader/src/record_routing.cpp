#include "entry_loader/record_routing.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

#include "entry_loader/load_error.h"
#include "loader_platform.h"

namespace entry_loader {

namespace {

// More entry libraries than any process listens to (one per build or install
// tree it uses); slot 0 is never handed out, so it marks "no call".
constexpr std::size_t kSlots = 16;

struct Sink {
    LogCallback callback;
    int adds;
};

struct RouterSlot {
    std::mutex mutex;
    std::vector<Sink> sinks;  // guarded by mutex
    bool callback_installed = false;
};

std::mutex g_slots_mutex;

std::array<RouterSlot, kSlots>& slots();

// A fork child's fresh locks (loader_platform.h).
void renew_locks_in_child() {
    new (&g_slots_mutex) std::mutex;
    for (RouterSlot& slot : slots()) new (&slot.mutex) std::mutex;
}

std::array<RouterSlot, kSlots>& slots() {
    // Never destroyed: a renderer thread may write a record while the
    // process exits.
    static auto* const instance = [] {
        platform::on_fork_child(&renew_locks_in_child);
        return new std::array<RouterSlot, kSlots>;
    }();
    return *instance;
}
std::size_t g_slots_taken = 1;  // guarded by g_slots_mutex

// The call running on this thread: a plain load and store on the frame path
// (the initial-exec model takes sixteen of the bytes glibc keeps for
// libraries loaded later, instead of a call of __tls_get_addr).
struct ThreadCall {
    std::size_t slot;
    LogCallback sink;
};
#if defined(__ELF__)
thread_local ThreadCall t_call __attribute__((tls_model("initial-exec"))) = {0, nullptr};
#else
thread_local ThreadCall t_call = {0, nullptr};
#endif

void route(std::size_t slot, int32_t level, const char* record) noexcept {
    if (t_call.slot == slot && t_call.sink != nullptr) {
        t_call.sink(level, record);
        return;
    }
    RouterSlot& router = slots()[slot];
    std::lock_guard<std::mutex> lock(router.mutex);
    for (const Sink& sink : router.sinks) sink.callback(level, record);
}

template <std::size_t Slot>
void route_slot(int32_t level, const char* record) {
    route(Slot, level, record);
}

template <std::size_t... Slot>
constexpr std::array<LogCallback, kSlots> make_callbacks(std::index_sequence<Slot...>) {
    return {&route_slot<Slot>...};
}

constexpr std::array<LogCallback, kSlots> kCallbacks =
    make_callbacks(std::make_index_sequence<kSlots>());

// The library's slot, given on the first call for it.
std::size_t slot_of(const EntryLibrary& library) {
    std::lock_guard<std::mutex> lock(g_slots_mutex);
    std::size_t slot = library.router_slot.load(std::memory_order_relaxed);
    if (slot != 0) return slot;
    if (g_slots_taken == kSlots) {
        throw LoadError("cannot route the records of " + library.path + ": " +
                        std::to_string(kSlots - 1) + " entry libraries are routed already");
    }
    slot = g_slots_taken++;
    library.router_slot.store(slot, std::memory_order_relaxed);
    return slot;
}

}  // namespace

void add_record_sink(const EntryLibrary& library, LogCallback sink) {
    const std::size_t slot = slot_of(library);
    RouterSlot& router = slots()[slot];
    std::lock_guard<std::mutex> lock(router.mutex);
    auto found = std::find_if(router.sinks.begin(), router.sinks.end(),
                              [sink](const Sink& s) { return s.callback == sink; });
    if (found != router.sinks.end()) {
        ++found->adds;
    } else {
        router.sinks.push_back({sink, 1});
    }
    if (!router.callback_installed) {
        router.callback_installed = true;
        library.set_log_callback(kCallbacks[slot]);
    }
}

void remove_record_sink(const EntryLibrary& library, LogCallback sink) {
    const std::size_t slot = library.router_slot.load(std::memory_order_relaxed);
    if (slot == 0) return;
    RouterSlot& router = slots()[slot];
    std::lock_guard<std::mutex> lock(router.mutex);
    auto found = std::find_if(router.sinks.begin(), router.sinks.end(),
                              [sink](const Sink& s) { return s.callback == sink; });
    if (found != router.sinks.end() && --found->adds == 0) router.sinks.erase(found);
}

CallScope::CallScope(const EntryLibrary& library, LogCallback sink) noexcept
    : previous_slot_(t_call.slot), previous_sink_(t_call.sink) {
    t_call = {library.router_slot.load(std::memory_order_relaxed), sink};
}

CallScope::~CallScope() { t_call = {previous_slot_, previous_sink_}; }

}  // namespace entry_loader
