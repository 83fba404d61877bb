// Calls from C++ code into Python (an override of a walker's operation, a
// subclass's replacement of a search step, an engine written in Python)
// that are safe also while the interpreter shuts down.
//
// Python code gives up the interpreter lock now and then; once the
// interpreter has begun to finalize, a daemon thread that asks for it back
// is ended by a forced unwind (common/interpreter_lock.hpp).  The unwind
// leaves the Python frames untouched and would then run the destructors of
// every C++ frame above the call, without the lock, while the interpreter is
// being torn down: the temporaries of the call (its argument tuple), the
// Python values the caller holds, the engine's state.  Each of them may
// touch the interpreter, which ends the process with a fatal error or a
// crash after the script's last line.
//
// So every such call goes through call_back: its arguments are packed in
// the caller's frame before the call, the call is made with the C API (no
// C++ frame between it and the interpreter), and a forced unwind out of it
// parks the thread right there, before any destructor runs.  The process
// then exits around the parked thread with the script's own status.
//
// Threading: the calling thread holds the interpreter lock (such a thread
// never sees the interpreter finalizing: the finalizing thread holds the
// lock when it starts to).
#pragma once

#include <pybind11/pybind11.h>

#include <cxxabi.h>

#include <utility>

#include "core/stack_guard.hpp"
#include "python/common/interpreter_lock.hpp"

namespace bindings::common {

namespace py = pybind11;

// Runs `call`, a call of the C API that may run Python code (it returns a
// new reference or null); a forced unwind out of it parks the thread here.
// A call made with the stack down to its reserve raises RecursionError
// instead: Python code that calls the library that calls Python again nests
// native frames that only this check sees on every interpreter.
template <typename Call>
PyObject* calling_python(Call call) {
  core::check_stack_room();
  try {
    return call();
  } catch (abi::__forced_unwind&) {
    park_thread();  // the thread outlived the interpreter inside the call
  }
}

// callable(*args, **kwargs) with `args` a tuple and `kwargs` a dict or null.
inline py::object call_back_packed(py::handle callable, py::handle args, py::handle kwargs = py::handle()) {
  PyObject* result = calling_python([&] { return PyObject_Call(callable.ptr(), args.ptr(), kwargs.ptr()); });
  if (!result) throw py::error_already_set();
  return py::reinterpret_steal<py::object>(result);
}

// callable(args...), each argument converted as pybind11 converts it.
template <typename... Args>
py::object call_back(py::handle callable, Args&&... args) {
  py::tuple packed = py::make_tuple(std::forward<Args>(args)...);
  return call_back_packed(callable, packed);
}

// callable(**kwargs).
inline py::object call_back_keywords(py::handle callable, const py::dict& kwargs) {
  py::tuple none;
  return call_back_packed(callable, none, kwargs);
}

// obj.name(args...).
template <typename... Args>
py::object call_method_back(py::handle obj, const char* name, Args&&... args) {
  py::object method = obj.attr(name);
  return call_back(method, std::forward<Args>(args)...);
}

// prover.prove(target=target, premises=premises): a prover's own prove,
// which a subclass or an instance may replace, called as a caller would.
inline py::object call_prove(py::handle prover, py::handle target, py::handle premises) {
  return call_back_keywords(prover.attr("prove"), py::dict(py::arg("target") = target, py::arg("premises") = premises));
}

}  // namespace bindings::common
