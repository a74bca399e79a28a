/*
 * Keeps one process-wide set of registered handle addresses behind a mutex; a caller's opaque
 * pointer is looked up by address alone and cast once found, without being dereferenced here.
 */
#include "handle_table.h"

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

bool RegisterHandle(AvatarRenderer* renderer) {
    std::lock_guard<std::mutex> guard(TableLock());
    return Table().insert(renderer).second;
}

AvatarRenderer* FindHandle(void* handle) {
    std::lock_guard<std::mutex> guard(TableLock());
    return Table().count(handle) != 0 ? static_cast<AvatarRenderer*>(handle) : nullptr;
}

// Erase and test share one lock, so of two racing calls one gets null.
AvatarRenderer* UnregisterHandle(void* handle) {
    std::lock_guard<std::mutex> guard(TableLock());
    return Table().erase(handle) != 0 ? static_cast<AvatarRenderer*>(handle) : nullptr;
}

}  // namespace qx3d
