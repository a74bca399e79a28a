// The entry library's log callback is one per library and process, but
// several hosts may share a process (a GStreamer pipeline and a Python
// program, say). The loader registers one callback of its own with each
// library that a host listens to and routes every record:
//
// - a record written on a thread inside a host's call (a CallScope is alive
//   there) goes to that host's sink alone: the library writes its records on
//   the calling thread, so the caller made it;
// - any other record (the renderer's own threads) goes to every sink of that
//   library.
//
// Sinks run on the thread that wrote the record and must not throw.
#pragma once

#include "entry_loader/entry_library.h"
#include "entry_loader/export.h"

namespace entry_loader {

// Adds sink to the library's sinks; adding the same sink again counts, so
// that each add has its remove. The first sink of a library installs the
// loader's callback with it (QXAvatarEntrySetLogCallback). Throws LoadError
// when more libraries are listened to than the router has callbacks for.
ENTRY_LOADER_API void add_record_sink(const EntryLibrary& library, LogCallback sink);

// Undoes one add. Once it returns, no record of another thread is being
// delivered to sink (nor will be, when that was its last add).
ENTRY_LOADER_API void remove_record_sink(const EntryLibrary& library, LogCallback sink);

// While alive, the records that library writes on this thread go to sink
// (which should be one of its sinks). Scopes nest; the inner one counts.
class ENTRY_LOADER_API CallScope {
public:
    CallScope(const EntryLibrary& library, LogCallback sink) noexcept;
    ~CallScope();
    CallScope(const CallScope&) = delete;
    CallScope& operator=(const CallScope&) = delete;

private:
    std::size_t previous_slot_;
    LogCallback previous_sink_;
};

}  // namespace entry_loader
