// The two places where the extension hands over to the package's Python
// layer: building an exception (qx_avatar._errors.make_error) and delivering
// records to logging (qx_avatar._records.deliver). Both need the GIL.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "record_relay.h"

namespace qx_py {

// Looks both functions up; called once, when the extension module is made
// (the package imports _errors and _records before the extension).
void bind_python_hooks();

// Raises the exception that _errors.make_error(kind, code, message, records)
// returns: kind is "render", "params", "init", "closed" or "library".
[[noreturn]] void raise_error(const char* kind, int32_t code, const std::string& message,
                              std::vector<Record> records);

// Calls _records.deliver(records, dropped); an exception there (a logging
// handler that fails) is reported as unraisable and the call goes on.
void deliver_to_logging(std::vector<Record> records, std::size_t dropped);

}  // namespace qx_py
