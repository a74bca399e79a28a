// The places where the extension hands over to the package's Python layer:
// building an exception (qx_avatar._errors.make_error) and delivering records
// to logging (qx_avatar._records.deliver, .deliver_dropped). All need the GIL.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "record_relay.h"

namespace qx_py {

// Looks the functions up; called once, when the extension module is made
// (the package imports _errors and _records before the extension).
void bind_python_hooks();

// Raises the exception that _errors.make_error(kind, code, message, records)
// returns: kind is "render", "params", "init", "closed", "foreign" or "library".
[[noreturn]] void raise_error(const char* kind, int32_t code, const std::string& message,
                              std::vector<Record> records);

// Delivers records one by one (and says how many were dropped). A logging
// handler that fails (an Exception) is reported as unraisable and delivery
// goes on. Python runs its signal handlers first, for the signals that came
// while the library worked: what a handler raises (KeyboardInterrupt for
// Ctrl-C), there or during the delivery, does not stop the delivery either;
// it is raised once every record has been delivered (throws
// error_already_set).
void deliver_to_logging(std::vector<Record> records, std::size_t dropped);

}  // namespace qx_py
