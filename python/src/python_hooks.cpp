#include "python_hooks.h"

#include <pybind11/pybind11.h>

namespace py = pybind11;

namespace qx_py {

namespace {

// Looked up once and kept for the life of the process: a reference held in
// a static object would be released after the interpreter has gone.
PyObject* g_make_error = nullptr;
PyObject* g_deliver = nullptr;

PyObject* package_function(const char* module, const char* name) {
    py::object function = py::module_::import(module).attr(name);
    return function.release().ptr();
}

py::list to_python(const std::vector<Record>& records) {
    py::list list;
    for (const Record& record : records) {
        PyObject* text = PyUnicode_DecodeUTF8(record.text.data(),
                                              static_cast<Py_ssize_t>(record.text.size()),
                                              "backslashreplace");
        if (text == nullptr) throw py::error_already_set();
        list.append(py::make_tuple(record.level, py::reinterpret_steal<py::str>(text)));
    }
    return list;
}

}  // namespace

void bind_python_hooks() {
    if (g_make_error == nullptr) g_make_error = package_function("qx_avatar._errors", "make_error");
    if (g_deliver == nullptr) g_deliver = package_function("qx_avatar._records", "deliver");
}

void raise_error(const char* kind, int32_t code, const std::string& message,
                 std::vector<Record> records) {
    py::object error = py::reinterpret_borrow<py::object>(g_make_error)(
        kind, code, message, to_python(records));
    PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(error.ptr())), error.ptr());
    throw py::error_already_set();
}

void deliver_to_logging(std::vector<Record> records, std::size_t dropped) {
    try {
        py::reinterpret_borrow<py::object>(g_deliver)(to_python(records), dropped);
    } catch (py::error_already_set& error) {
        error.discard_as_unraisable("qx_avatar: delivering log records");
    }
}

}  // namespace qx_py
