// Runs a library call with the GIL released. The GIL is taken back by a plain
// call, never in a destructor: a thread that takes it back while the
// interpreter shuts down (a daemon thread whose render was in flight when the
// main thread returned) is ended there by Python with pthread_exit, and the
// stack unwinding that does so must not leave a destructor (noexcept: it
// would call std::terminate). Through plain frames it unwinds cleanly, and the
// thread ends as Python ends every daemon thread.
#pragma once

#include <Python.h>

#include <utility>

namespace qx_py {

// work() must return a value of a type with a default and must not touch
// Python objects.
template <typename Work>
auto without_gil(Work&& work) -> decltype(work()) {
    decltype(work()) result{};
    PyThreadState* state = PyEval_SaveThread();
    try {
        result = std::forward<Work>(work)();
    } catch (...) {
        PyEval_RestoreThread(state);
        throw;
    }
    // Outside the try: the unwinding that may start here must not meet the
    // catch-all above, which would take it for work's exception.
    PyEval_RestoreThread(state);
    return result;
}

}  // namespace qx_py
