// The extension module qx_avatar._qx_avatar. The package's Python layer
// (qx_avatar/__init__.py) builds the public API on it: Entry derives from
// _Entry, so render is this C++ method itself, with no Python frame between.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include "native_entry.h"
#include "process_identity.h"
#include "python_hooks.h"
#include "record_relay.h"

namespace py = pybind11;

namespace {

// render is a plain METH_O method, not a pybind11 function: pybind11's
// dispatcher builds two argument vectors on the heap for every call, and a
// frame must not allocate.
PyObject* render_frame(PyObject* self, PyObject* frame) {
    try {
        // The method descriptor has checked that self is an _Entry; only
        // _Entry.__new__ without __init__ leaves one without its C++ object.
        auto holder = reinterpret_cast<py::detail::instance*>(self)->get_value_and_holder();
        if (!holder.holder_constructed()) {
            PyErr_SetString(PyExc_TypeError, "render on an entry whose __init__ has not run");
            return nullptr;
        }
        holder.value_ptr<qx_py::NativeEntry>()->render(frame);
        Py_RETURN_NONE;
    } catch (py::error_already_set& error) {
        error.restore();
    } catch (py::builtin_exception& error) {
        error.set_error();
    } catch (const std::bad_alloc&) {
        PyErr_NoMemory();
    } catch (const std::exception& error) {
        PyErr_SetString(PyExc_RuntimeError, error.what());
    }
    return nullptr;
}

PyMethodDef g_render_method = {"render", &render_frame, METH_O,
                               R"(render($self, frame, /)
--

Renders the avatar into frame, in place.

frame: a C-contiguous, writeable numpy.ndarray of dtype uint8 and shape
(H, W, 3) or (H, W, 4). An array from new_frame goes to the library without a
copy; any other array is copied into a record of the entry's and back (only
when the render succeeded: a failed render leaves it as it was).
Raises TypeError or ValueError for any other array (nothing reaches the
library), RenderError when the library fails, ClosedError after close() or
in another process than the one that made the entry (a fork child).)"};

}  // namespace

PYBIND11_MODULE(_qx_avatar, module) {
    module.doc() = "The C++ half of qx_avatar; use the package qx_avatar, not this module.";
    qx_py::bind_python_hooks();
    qx_py::watch_process_id();
    qx_py::renew_records_in_fork_children();

    py::class_<qx_py::NativeEntry> entry(module, "_Entry");
    entry
        .def(py::init<const std::string&, const std::string&>(), py::arg("library"),
             py::arg("custom_param"))
        .def("update_params", &qx_py::NativeEntry::update_params, py::arg("text"),
             "Hands a JSON parameter text (bytes) to the library as it is.")
        .def("close", &qx_py::NativeEntry::close,
             "Releases the entry instance. Later calls raise ClosedError; closing again does "
             "nothing.")
        .def_property_readonly("closed", &qx_py::NativeEntry::closed,
                               "True once close() has been called.")
        .def_property_readonly(
            "library",
            [](const qx_py::NativeEntry& self) {
                // As os.fsdecode gives it: a path that is not UTF-8 too.
                const std::string& path = self.library_path();
                PyObject* text = PyUnicode_DecodeFSDefaultAndSize(
                    path.data(), static_cast<Py_ssize_t>(path.size()));
                if (text == nullptr) throw py::error_already_set();
                return py::reinterpret_steal<py::str>(text);
            },
            "The path of the entry library this entry was made by.");

    PyObject* render =
        PyDescr_NewMethod(reinterpret_cast<PyTypeObject*>(entry.ptr()), &g_render_method);
    if (render == nullptr) throw py::error_already_set();
    entry.attr("render") = py::reinterpret_steal<py::object>(render);

    module.def("new_frame", &qx_py::new_frame, py::arg("height"), py::arg("width"),
               py::arg("channels") = 4,
               R"(A zero-filled numpy.ndarray of shape (height, width, channels), dtype
uint8, whose memory is a frame record: render() hands it to the library
without a copy. channels is 3 or 4.)");
    module.def("frame_record_address", &qx_py::frame_record_address, py::arg("frame"),
               "The address of a new_frame array's record (its 12-byte header comes just before "
               "the pixels); None for any other array.");
    module.def("flush_records", &qx_py::deliver_records,
               "Delivers the records that wait in the queue (those of the renderer's own "
               "threads) to the logger qx_avatar now.");
}
