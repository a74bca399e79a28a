#include "python_hooks.h"

#include <pybind11/pybind11.h>

#include <charconv>

#include "entry_loader/record_fields.h"

namespace py = pybind11;

namespace qx_py {

namespace {

// Looked up once and kept for the life of the process: a reference held in
// a static object would be released after the interpreter has gone.
PyObject* g_make_error = nullptr;
PyObject* g_deliver = nullptr;
PyObject* g_deliver_dropped = nullptr;

PyObject* package_function(const char* module, const char* name) {
    py::object function = py::module_::import(module).attr(name);
    return function.release().ptr();
}

// A new reference, or null with the error set. Fields cut at bars of a UTF-8
// text are UTF-8 themselves; bytes that are not decode as the whole text's do.
PyObject* to_text(std::string_view text) {
    return PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()),
                                "backslashreplace");
}

PyObject* thread_number(std::string_view digits) {
    unsigned long long thread = 0;
    const char* end = digits.data() + digits.size();
    const auto read = std::from_chars(digits.data(), end, thread);
    if (digits.empty() || read.ec != std::errc() || read.ptr != end) Py_RETURN_NONE;
    return PyLong_FromUnsignedLongLong(thread);
}

PyObject* renderer_level_name(entry_loader::RendererLevel level) {
    using entry_loader::RendererLevel;
    switch (level) {
        case RendererLevel::error:
            return PyUnicode_FromString("error");
        case RendererLevel::warning:
            return PyUnicode_FromString("warning");
        case RendererLevel::info:
            return PyUnicode_FromString("info");
        case RendererLevel::debug:
            return PyUnicode_FromString("debug");
        case RendererLevel::none:
            break;
    }
    Py_RETURN_NONE;
}

// The loader's reading of the record, as the arguments of
// qx_avatar._records.RecordFields: (time, tag, thread, location, function,
// message, renderer_line, renderer_level). A new reference, or null with the
// error set.
PyObject* to_fields(const Record& record) {
    const entry_loader::RecordFields fields = entry_loader::read_record(record.text);
    PyObject* renderer_line = nullptr;
    if (fields.from_renderer) {
        renderer_line = to_text(fields.renderer_line);
    } else {
        renderer_line = Py_None;
        Py_INCREF(renderer_line);
    }
    // "N" steals each reference; a null one fails the whole tuple.
    return Py_BuildValue("(NNNNNNNN)", to_text(fields.time), to_text(fields.tag),
                         thread_number(fields.thread), to_text(fields.place),
                         to_text(fields.function), to_text(fields.message), renderer_line,
                         renderer_level_name(fields.renderer_level));
}

// (level, text, fields): a new reference, or null with the error set.
PyObject* to_python(const Record& record) {
    PyObject* text = to_text(record.text);
    if (text == nullptr) return nullptr;
    return Py_BuildValue("(iNN)", record.level, text, to_fields(record));
}

py::list to_python(const std::vector<Record>& records) {
    py::list list;
    for (const Record& record : records) {
        PyObject* item = to_python(record);
        if (item == nullptr) throw py::error_already_set();
        list.append(py::reinterpret_steal<py::object>(item));
    }
    return list;
}

// The first exception raised by a signal handler while records are delivered
// (an exception that is not an Exception: KeyboardInterrupt, SystemExit),
// held until the delivery is over. Anything else is a logging handler's
// failure, reported and forgotten. A second interruption adds nothing.
class Interruption {
public:
    Interruption() = default;
    Interruption(const Interruption&) = delete;
    Interruption& operator=(const Interruption&) = delete;
    ~Interruption() {
        Py_XDECREF(type_);
        Py_XDECREF(value_);
        Py_XDECREF(traceback_);
    }

    // Takes the error that is set.
    void take() {
        if (PyErr_ExceptionMatches(PyExc_Exception)) {
            PyErr_WriteUnraisable(description());
        } else if (type_ == nullptr) {
            PyErr_Fetch(&type_, &value_, &traceback_);
        } else {
            PyErr_Clear();
        }
    }

    // Sets the held error again and throws it.
    void raise_if_any() {
        if (type_ == nullptr) return;
        PyErr_Restore(type_, value_, traceback_);
        type_ = value_ = traceback_ = nullptr;
        throw py::error_already_set();
    }

private:
    static PyObject* description() {
        static PyObject* const text =
            PyUnicode_InternFromString("qx_avatar: delivering log records");
        return text;
    }

    PyObject* type_ = nullptr;
    PyObject* value_ = nullptr;
    PyObject* traceback_ = nullptr;
};

// Calls function with the argument tuple (a new reference, or null with the
// error set, as Py_BuildValue returns it); false when an error is set.
bool call_hook(PyObject* function, PyObject* arguments) {
    if (arguments == nullptr) return false;
    PyObject* result = PyObject_Call(function, arguments, nullptr);
    Py_DECREF(arguments);
    Py_XDECREF(result);
    return result != nullptr;
}

}  // namespace

void bind_python_hooks() {
    if (g_make_error == nullptr) g_make_error = package_function("qx_avatar._errors", "make_error");
    if (g_deliver == nullptr) g_deliver = package_function("qx_avatar._records", "deliver");
    if (g_deliver_dropped == nullptr) {
        g_deliver_dropped = package_function("qx_avatar._records", "deliver_dropped");
    }
}

void raise_error(const char* kind, int32_t code, const std::string& message,
                 std::vector<Record> records) {
    // The message may hold a path that is not UTF-8.
    PyObject* text = PyUnicode_DecodeUTF8(message.data(), static_cast<Py_ssize_t>(message.size()),
                                          "backslashreplace");
    if (text == nullptr) throw py::error_already_set();
    py::object error = py::reinterpret_borrow<py::object>(g_make_error)(
        kind, code, py::reinterpret_steal<py::str>(text), to_python(records));
    PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(error.ptr())), error.ptr());
    throw py::error_already_set();
}

void deliver_to_logging(std::vector<Record> records, std::size_t dropped) {
    Interruption interruption;
    // A handler that ran inside the first Python call below would cut the
    // delivery of the first record short.
    if (PyErr_CheckSignals() != 0) interruption.take();
    if (dropped != 0 &&
        !call_hook(g_deliver_dropped, Py_BuildValue("(n)", static_cast<Py_ssize_t>(dropped)))) {
        interruption.take();
    }
    for (const Record& record : records) {
        if (!call_hook(g_deliver, to_python(record))) interruption.take();
    }
    interruption.raise_if_any();
}

}  // namespace qx_py
