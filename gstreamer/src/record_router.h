// The entry library's log callback is one per process; this routes each
// record to the element it belongs to. Records come on the thread that made
// the library call, so the element that is calling the library on this
// thread owns them (RecordScope marks it). A record from a thread of the
// renderer's own goes to the only element alive, or, with several, to the
// debug category without an element.
#pragma once

#include <cstdint>

#include "qxavatar_element.h"

namespace qxavatar {

// The callback registered with every entry library the elements load.
void route_entry_record(int32_t level, const char* record);

// While alive, records on this thread belong to element.
class RecordScope {
public:
    explicit RecordScope(GstQxAvatar* element);
    ~RecordScope();
    RecordScope(const RecordScope&) = delete;
    RecordScope& operator=(const RecordScope&) = delete;

private:
    GstQxAvatar* previous_;
};

// Elements with an open entry handle, for records of other threads.
void add_live_element(GstQxAvatar* element);
void remove_live_element(GstQxAvatar* element);

}  // namespace qxavatar
