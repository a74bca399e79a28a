// One entry instance of a loaded entry library, as the Python class
// qx_avatar.Entry sees it. Every library call is made with the GIL released
// and under the instance's own lock, so that calls on one instance come one
// at a time (the library's rule) while instances on other threads run at once.
// An instance belongs to the process that made it: in a fork child every
// call raises ClosedError, and close() only forgets the parent's handle.
#pragma once

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "entry_loader/entry_session.h"
#include "frame_record.h"

namespace qx_py {

using entry_loader::EntryLibrary;

class NativeEntry {
public:
    // Loads the library (once per path and process), creates the instance.
    NativeEntry(const std::string& library_path, const std::string& custom_param);
    ~NativeEntry();
    NativeEntry(const NativeEntry&) = delete;
    NativeEntry& operator=(const NativeEntry&) = delete;

    // Renders a (H, W, 3|4) uint8 array in place: without a copy when its
    // pixels are those of a record made by new_frame, else through the
    // instance's reusable record.
    void render(pybind11::handle frame);
    // Hands the parameter text to the library (bytes without NUL).
    void update_params(const std::string& text);
    // Releases the instance; later calls raise. A second close does nothing.
    // In another process than the one that made it, only forgets it.
    void close();

    bool closed() const;
    const std::string& library_path() const;

private:
    // Runs call (which returns the library's result) with the GIL released and
    // the instance locked; then delivers queued records and raises, in this
    // order: what a signal handler raised meanwhile (KeyboardInterrupt),
    // ClosedError for a closed instance, the failure's exception for a nonzero
    // result.
    template <typename Call>
    void call_library(const char* operation, const char* failure, Call&& call);

    // Whether this is a fork child of the process that made the instance.
    bool made_elsewhere() const noexcept;
    // Raises ClosedError for operation in such a child.
    [[noreturn]] void refuse_elsewhere(const char* operation) const;

    const EntryLibrary& library_;
    const int64_t owner_process_;
    entry_loader::EntrySession session_;  // guarded by mutex_
    std::mutex mutex_;
    // Readable with the GIL while another thread closes under mutex_.
    std::atomic<bool> closed_{false};
    FrameRecord scratch_;
};

// A zero-filled (height, width, channels) uint8 array whose pixels are those
// of a frame record of its own, its header just before them.
pybind11::array new_frame(int64_t height, int64_t width, int64_t channels);

// Where a new_frame array's record starts; None for any other array.
pybind11::object frame_record_address(pybind11::handle frame);

// Delivers the queued records to Python (qx_avatar._records.deliver), then
// raises what a signal handler raised meanwhile.
void deliver_records();

}  // namespace qx_py
