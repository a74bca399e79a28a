// The log callback that the binding gives the entry library, and the queue
// between it and Python. The callback never touches Python: it may run on a
// thread of the renderer's own, which does not hold the GIL. It queues each
// record; the binding hands the queue to Python's logging after its next
// library call, with the GIL held. A call also keeps the records emitted on
// its own thread while it runs, which name the reason of a failure.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qx_py {

struct Record {
    int32_t level;
    std::string text;
};

// Given to QXAvatarEntrySetLogCallback. Takes a lock and copies the record;
// the steady-state frame writes no record, so this is off the frame path.
void relay_record(int32_t level, const char* record) noexcept;

// Gives every fork child a queue of its own (called once, when the module is
// made).
void renew_records_in_fork_children();

// Whether records wait for delivery; one relaxed load, checked after every call.
bool records_waiting() noexcept;

// Takes every queued record, and how many were dropped because the queue
// was full (nobody called the binding for a long time).
std::vector<Record> take_records(std::size_t& dropped);

// While alive, the records emitted on this thread are also kept here.
class CallRecords {
public:
    CallRecords() noexcept;
    ~CallRecords();
    CallRecords(const CallRecords&) = delete;
    CallRecords& operator=(const CallRecords&) = delete;

    std::vector<Record> records;

private:
    CallRecords* previous_;
};

}  // namespace qx_py
