// The id of the process the extension runs in, read without a system call.
// An Entry keeps the id of the process that made it: its renderer (a render
// worker of that process) must never be used, nor released, by a fork child.
#pragma once

#include <cstdint>

namespace qx_py {

// Starts keeping the id (a fork handler gives each child its own); called once,
// when the extension module is made.
void watch_process_id();

// This process's id: one atomic load.
int64_t current_process_id() noexcept;

}  // namespace qx_py
