#include "native_entry.h"

#include <pybind11/numpy.h>

#include <cstring>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

#include "entry_loader/entry_library.h"
#include "entry_loader/load_error.h"
#include "entry_loader/record_routing.h"
#include "process_identity.h"
#include "python_hooks.h"
#include "record_relay.h"
#include "without_gil.h"

namespace py = pybind11;

namespace qx_py {

namespace {

// The capsule that owns a new_frame record; the name's address tells such an
// array apart from every other array whose base is a capsule.
constexpr char kRecordCapsuleName[] = "qx_avatar.frame_record";

// The library at path, loaded once per process and kept (the loader's), with
// the binding's relay among its record sinks for good: the records of the
// renderer's own threads are queued whether an entry is open or not. Loading
// runs without the GIL: it may take a while (the renderer brings in the GL
// driver).
const EntryLibrary& loaded_library(const std::string& path) {
    static auto* const listened = new std::set<const EntryLibrary*>;
    static auto* const listened_mutex = new std::mutex;
    std::string failure;
    const EntryLibrary* loaded = without_gil([&]() -> const EntryLibrary* {
        try {
            const EntryLibrary* library = &entry_loader::load_entry_library(path);
            std::lock_guard<std::mutex> lock(*listened_mutex);
            if (listened->insert(library).second)
                entry_loader::add_record_sink(*library, &relay_record);
            return library;
        } catch (const entry_loader::LoadError& error) {
            failure = error.what();
            return nullptr;
        }
    });
    if (loaded == nullptr) raise_error("library", 0, failure, {});
    return *loaded;
}

// What render needs of an array, read from NumPy's own structure.
struct FrameView {
    uint8_t* pixels;
    std::size_t bytes;
    int32_t shape[3];
    FrameRecord* record;  // the new_frame record holding these pixels, or null
};

[[noreturn]] void refuse(bool type_error, const std::string& message) {
    if (type_error) throw py::type_error(message);
    throw py::value_error(message);
}

std::string describe_shape(const py::detail::PyArray_Proxy* array) {
    std::string text = "(";
    for (int i = 0; i < array->nd; ++i) {
        text += (i > 0 ? ", " : "") + std::to_string(array->dimensions[i]);
    }
    return text + (array->nd == 1 ? ",)" : ")");
}

// NumPy stops collapsing a view's base at the first base that is not an
// array, so a view of a new_frame array has that array as its base.
FrameRecord* record_of(const py::detail::PyArray_Proxy* array) {
    const auto& api = py::detail::npy_api::get();
    PyObject* base = array->base;
    while (base != nullptr && api.PyArray_Check_(base)) {
        base = py::detail::array_proxy(base)->base;
    }
    if (base == nullptr || !PyCapsule_CheckExact(base) ||
        PyCapsule_GetName(base) != kRecordCapsuleName) {
        return nullptr;
    }
    return static_cast<FrameRecord*>(PyCapsule_GetPointer(base, kRecordCapsuleName));
}

FrameView view_frame(py::handle frame) {
    const auto& api = py::detail::npy_api::get();
    if (!api.PyArray_Check_(frame.ptr())) {
        refuse(true, std::string("frame must be a numpy.ndarray of dtype uint8 and shape "
                                 "(H, W, 3|4), not ") +
                         Py_TYPE(frame.ptr())->tp_name);
    }
    const auto* array = py::detail::array_proxy(frame.ptr());
    const auto* descr = py::detail::array_descriptor_proxy(array->descr);
    if (descr->type_num != py::detail::npy_api::NPY_UBYTE_) {
        refuse(true, "frame must have dtype uint8, not " +
                         py::str(frame.attr("dtype")).cast<std::string>());
    }
    if (array->nd != 3) {
        refuse(false, "frame must have shape (H, W, 3|4), not " + describe_shape(array));
    }
    const py::ssize_t* dims = array->dimensions;
    if (dims[2] != 3 && dims[2] != 4) {
        refuse(false, "frame must have 3 or 4 channels (shape (H, W, 3|4)), not " +
                          std::to_string(dims[2]) + " in shape " + describe_shape(array));
    }
    if (dims[0] < 1 || dims[1] < 1 || dims[0] > INT32_MAX || dims[1] > INT32_MAX) {
        refuse(false, "frame must have a height and width of 1 to 2147483647, not shape " +
                          describe_shape(array));
    }
    if ((array->flags & py::detail::npy_api::NPY_ARRAY_C_CONTIGUOUS_) == 0) {
        refuse(false, "frame must be C-contiguous (numpy.ascontiguousarray makes a copy that is)");
    }
    if ((array->flags & py::detail::npy_api::NPY_ARRAY_WRITEABLE_) == 0) {
        refuse(false, "frame must be writeable: it is rendered in place");
    }
    FrameView view{reinterpret_cast<uint8_t*>(array->data),
                   static_cast<std::size_t>(dims[0] * dims[1] * dims[2]),
                   {static_cast<int32_t>(dims[0]), static_cast<int32_t>(dims[1]),
                    static_cast<int32_t>(dims[2])},
                   nullptr};
    // Without a copy when the pixels start where the record's do: a whole
    // new_frame array, or a reshaped or row-sliced view of one from its top.
    FrameRecord* record = record_of(array);
    if (record != nullptr && record->pixels() == view.pixels && view.bytes <= record->capacity()) {
        view.record = record;
    }
    return view;
}

int32_t frame_dimension(int64_t value, const char* name, int64_t low, int64_t high) {
    if (value < low || value > high) {
        throw py::value_error(std::string(name) + " must be " + std::to_string(low) + " to " +
                              std::to_string(high) + ", not " + std::to_string(value));
    }
    return static_cast<int32_t>(value);
}

}  // namespace

NativeEntry::NativeEntry(const std::string& library_path, const std::string& custom_param)
    : library_(loaded_library(library_path)), owner_process_(current_process_id()) {
    if (custom_param.find('\0') != std::string::npos) {
        throw py::value_error("custom_param must not contain a NUL character");
    }
    CallRecords call;
    const int32_t result =
        without_gil([&] { return session_.open(library_, &relay_record, custom_param); });
    try {
        deliver_records();
    } catch (...) {
        // Ctrl-C during the init: no entry is made, so none is left open.
        session_.close();
        throw;
    }
    if (result != 0) raise_error("init", result, "", std::move(call.records));
}

NativeEntry::~NativeEntry() {
    // An entry that was never closed: the session releases the instance; its
    // records wait in the queue for the next delivery. A fork child's copy is
    // only dropped.
    if (made_elsewhere()) session_.forget();
}

void NativeEntry::close() {
    if (made_elsewhere()) {
        // The handle is the parent's, with its render worker: forget it. The
        // lock is not taken either: a thread of the parent may have held it
        // when the process was forked.
        session_.forget();
        closed_.store(true);
        return;
    }
    without_gil([&] {
        std::lock_guard<std::mutex> lock(mutex_);
        // Uninit of a live handle always succeeds.
        session_.close();
        closed_.store(true);
        return true;
    });
    deliver_records();
}

bool NativeEntry::made_elsewhere() const noexcept { return current_process_id() != owner_process_; }

void NativeEntry::refuse_elsewhere(const char* operation) const {
    if (closed_.load()) raise_error("closed", 0, operation, {});
    raise_error("foreign", 0,
                std::string(operation) + " on an entry made in another process (process " +
                    std::to_string(owner_process_) + "; this is process " +
                    std::to_string(current_process_id()) +
                    "): its renderer belongs to that process; make a new Entry in this one",
                {});
}

bool NativeEntry::closed() const { return closed_.load(); }

const std::string& NativeEntry::library_path() const { return library_.path; }

template <typename Call>
void NativeEntry::call_library(const char* operation, const char* failure, Call&& call) {
    if (made_elsewhere()) refuse_elsewhere(operation);
    bool was_closed = false;
    CallRecords records;
    const int32_t result = without_gil([&] {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!session_.is_open()) {
            was_closed = true;
            return 0;
        }
        return call();
    });
    // Also without records: the exception below is made by Python code, in
    // which a signal's handler would raise instead.
    if (records_waiting() || was_closed || result != 0) deliver_records();
    if (was_closed) raise_error("closed", 0, operation, {});
    if (result != 0) raise_error(failure, result, "", std::move(records.records));
}

void NativeEntry::render(py::handle frame) {
    const FrameView view = view_frame(frame);
    call_library("render", "render", [&] {
        if (view.record != nullptr) {
            view.record->set_shape(view.shape[0], view.shape[1], view.shape[2]);
            return session_.process(view.record->record());
        }
        scratch_.reserve(view.bytes);
        scratch_.set_shape(view.shape[0], view.shape[1], view.shape[2]);
        std::memcpy(scratch_.pixels(), view.pixels, view.bytes);
        const int32_t result = session_.process(scratch_.record());
        // A failed frame leaves the caller's array as it was.
        if (result == 0) std::memcpy(view.pixels, scratch_.pixels(), view.bytes);
        return result;
    });
}

void NativeEntry::update_params(const std::string& text) {
    if (text.find('\0') != std::string::npos) {
        throw py::value_error("the parameter text must not contain a NUL character");
    }
    call_library("update_params", "params",
                 [&] { return session_.update_runtime_param(text.c_str()); });
}

py::array new_frame(int64_t height, int64_t width, int64_t channels) {
    const int32_t rows = frame_dimension(height, "height", 1, INT32_MAX);
    const int32_t columns = frame_dimension(width, "width", 1, INT32_MAX);
    const int32_t depth = frame_dimension(channels, "channels", 3, 4);
    const auto bytes = static_cast<std::size_t>(rows) * static_cast<std::size_t>(columns) *
                       static_cast<std::size_t>(depth);
    auto record = std::make_unique<FrameRecord>(bytes);
    record->set_shape(rows, columns, depth);
    py::capsule owner(record.get(), kRecordCapsuleName, [](PyObject* capsule) {
        delete static_cast<FrameRecord*>(PyCapsule_GetPointer(capsule, kRecordCapsuleName));
    });
    uint8_t* pixels = record.release()->pixels();
    return py::array(py::dtype::of<uint8_t>(),
                     {py::ssize_t{rows}, py::ssize_t{columns}, py::ssize_t{depth}}, {}, pixels,
                     owner);
}

py::object frame_record_address(py::handle frame) {
    if (!py::detail::npy_api::get().PyArray_Check_(frame.ptr())) return py::none();
    const auto* array = py::detail::array_proxy(frame.ptr());
    FrameRecord* record = record_of(array);
    if (record == nullptr || record->pixels() != reinterpret_cast<uint8_t*>(array->data)) {
        return py::none();
    }
    return py::int_(reinterpret_cast<std::uintptr_t>(record->record()));
}

void deliver_records() {
    std::size_t dropped = 0;
    std::vector<Record> records = take_records(dropped);
    deliver_to_logging(std::move(records), dropped);
}

}  // namespace qx_py
