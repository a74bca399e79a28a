/*
 * Keeps the addresses of registered renderers in one process-wide set; adding, finding and
 * removing each take the same mutex for a single set operation.
 */
#include "api/handle_table.h"

#include <mutex>
#include <unordered_set>

namespace qx3d {
namespace {

std::mutex& TableLock() {
    static std::mutex lock;
    return lock;
}

std::unordered_set<void*>& Table() {
    static std::unordered_set<void*> table;
    return table;
}

}  // namespace

bool RegisterHandle(RendererHandle* renderer) {
    std::lock_guard<std::mutex> guard(TableLock());
    return Table().insert(renderer).second;
}

RendererHandle* FindHandle(void* handle) {
    std::lock_guard<std::mutex> guard(TableLock());
    // The value is only compared as an address, never dereferenced, so an arbitrary pointer can be
    // asked about.
    return Table().count(handle) != 0 ? static_cast<RendererHandle*>(handle) : nullptr;
}

RendererHandle* UnregisterHandle(void* handle) {
    std::lock_guard<std::mutex> guard(TableLock());
    return Table().erase(handle) != 0 ? static_cast<RendererHandle*>(handle) : nullptr;
}

}  // namespace qx3d
