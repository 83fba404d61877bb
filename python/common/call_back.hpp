// Everything C++ code asks of the interpreter that may run Python code (an
// override of a walker's operation, a subclass's replacement of a search
// step, an engine written in Python, a class hook, an __instancecheck__, a
// property, a __getattr__, a __str__, an __eq__, the __iter__ of a user's
// container), made safe also while the interpreter shuts down.
//
// Python code gives up the interpreter lock now and then; once the
// interpreter has begun to finalize, a daemon thread that asks for it back
// is ended by a forced unwind (common/interpreter_lock.hpp).  The unwind
// leaves the Python frames untouched and would then run the destructors of
// every C++ frame above the call, without the lock, while the interpreter is
// being torn down: the temporaries of the call (its argument tuple), the
// Python values the caller holds, the engine's state, pybind11's own frames
// that called the binding.  Each of them may touch the interpreter, which
// ends the process with a fatal error or a crash after the script's last
// line.
//
// So every such request goes through this header: its arguments are made in
// the caller's frame before the request, the request is one call of the C
// API (no C++ frame between it and the interpreter), and a forced unwind out
// of it parks the thread right there, before any destructor runs.  The
// process then exits around the parked thread with the script's own status.
// pybind11's conveniences (`obj.attr(name)(...)`, `py::str(obj)`,
// `py::isinstance`, `py::iter`, `obj.contains(...)`, ...) hold C++
// temporaries around their C API call and do not serve where Python code may
// run; they stay for values whose classes run none (str, int, tuple, dict
// keyed by str or by a class bound in C++, pybind11's own classes).
//
//   calling_python(call)        any call of the C API, its result as it is
//   call_c_api(function, args)  the same, the interpreter's error raised: a
//                               new reference as an object, a status as it is
//   let_go_back(obj)            Py_XDECREF, also from a destructor
//   call_back..., import_back   calls and imports
//   attribute_back, optional_attribute_back, has_attribute_back,
//   set_attribute_back, is_instance_back, equal_back, length_back,
//   contains_back, str_back, repr_back, for_each_back, list_back
//                               the interpreter's operations, as in Python
// (common/from_py.hpp reads arguments through them: truth_of, class_text,
// type_name_of, is_iterable, for_each_item.)
//
// Out of reach: what pybind11 runs itself while it converts a binding's
// arguments (an object's __index__ for a C++ integer parameter), and the
// last reference to a value with a __del__ of its own that a py::object
// lets go of.
//
// Threading: the calling thread holds the interpreter lock (such a thread
// never sees the interpreter finalizing: the finalizing thread holds the
// lock when it starts to).
#pragma once

#include "python/common/casters.hpp"

#include <cxxabi.h>

#include <cstddef>
#include <string>
#include <type_traits>
#include <utility>

#include "core/stack_guard.hpp"
#include "python/common/interpreter_lock.hpp"

namespace bindings::common {

namespace py = pybind11;

// Runs `call`, a call of the C API that may run Python code, and returns its
// result; a forced unwind out of it parks the thread here.  A call made with
// the stack down to its reserve raises RecursionError instead: Python code
// that calls the library that calls Python again nests native frames that
// only this check sees on every interpreter.
template <typename Call>
auto calling_python(Call call) -> decltype(call()) {
  core::check_stack_room();
  try {
    return call();
  } catch (abi::__forced_unwind&) {
    park_thread();  // the thread outlived the interpreter inside the call
  }
}

namespace call_back_detail {
// An argument of the C API: a handle as its pointer, anything else as it is.
template <typename Arg>
auto c_argument(const Arg& arg) {
  if constexpr (std::is_base_of_v<py::handle, Arg>) {
    return arg.ptr();
  } else {
    return arg;
  }
}
}  // namespace call_back_detail

// Lets go of a reference whose object may run Python code as it goes (its
// __del__, a generator's finally blocks); may be called from a destructor.
inline void let_go_back(PyObject* obj) noexcept {
  calling_python([obj] { Py_XDECREF(obj); });
}

// function(args...), a function of the C API that may run Python code, each
// handle passed as its pointer.  A new reference comes back as an object,
// and null as the interpreter's error (error_already_set); any other result
// (a status, a truth value, a hash) comes back as it is, and a negative one
// with an error set as that error.
template <typename Result, typename... Params, typename... Args>
auto call_c_api(Result (*function)(Params...), const Args&... args) {
  Result result = calling_python([&] { return function(call_back_detail::c_argument(args)...); });
  if constexpr (std::is_same_v<Result, PyObject*>) {
    if (!result) throw py::error_already_set();
    return py::reinterpret_steal<py::object>(result);
  } else {
    if (result < 0 && PyErr_Occurred()) throw py::error_already_set();
    return result;
  }
}

// callable(*args, **kwargs) with `args` a tuple and `kwargs` a dict or null.
inline py::object call_back_packed(py::handle callable, py::handle args, py::handle kwargs = py::handle()) {
  return call_c_api(PyObject_Call, callable, args, kwargs);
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

// getattr(obj, name): a property, a descriptor or a __getattr__ may run.
inline py::object attribute_back(py::handle obj, const char* name) {
  return call_c_api(PyObject_GetAttrString, obj, name);
}
inline py::object attribute_back(py::handle obj, py::handle name) { return call_c_api(PyObject_GetAttr, obj, name); }

// getattr(obj, name, None), as null when obj has no such attribute.
inline py::object optional_attribute_back(py::handle obj, const char* name) {
  PyObject* found = calling_python([&] { return PyObject_GetAttrString(obj.ptr(), name); });
  if (found) return py::reinterpret_steal<py::object>(found);
  if (!PyErr_ExceptionMatches(PyExc_AttributeError)) throw py::error_already_set();
  PyErr_Clear();
  return py::object();
}

// hasattr(obj, name): false also when the lookup fails otherwise.
inline bool has_attribute_back(py::handle obj, const char* name) {
  return calling_python([&] { return PyObject_HasAttrString(obj.ptr(), name); }) == 1;
}

// setattr(obj, name, value): a property or a __setattr__ may run.
inline void set_attribute_back(py::handle obj, const char* name, py::handle value) {
  call_c_api(PyObject_SetAttrString, obj, name, value);
}

// isinstance(obj, cls): the __instancecheck__ of an abstract class runs.
inline bool is_instance_back(py::handle obj, py::handle cls) { return call_c_api(PyObject_IsInstance, obj, cls) == 1; }

// isinstance(obj, the class bound to T).
template <typename T>
bool is_instance_back(py::handle obj) {
  return is_instance_back(obj, py::type::of<T>());
}

// a == b, each side's __eq__ as Python asks it.
inline bool equal_back(py::handle a, py::handle b) { return call_c_api(PyObject_RichCompareBool, a, b, Py_EQ) == 1; }

// len(obj): a subclass's __len__ may be Python code.
inline std::size_t length_back(py::handle obj) { return static_cast<std::size_t>(call_c_api(PyObject_Size, obj)); }

// item in container, its __contains__ (or __iter__ and __eq__) as Python asks it.
inline bool contains_back(py::handle container, py::handle item) {
  return call_c_api(PySequence_Contains, container, item) == 1;
}

// str(obj) and repr(obj) as text.
inline std::string str_back(py::handle obj) { return call_c_api(PyObject_Str, obj).cast<std::string>(); }
inline std::string repr_back(py::handle obj) { return call_c_api(PyObject_Repr, obj).cast<std::string>(); }

// Calls `visit` with each item of an iterable, its __iter__ and __next__
// protected (what `visit` asks of the interpreter is its own).  The iterator
// goes through let_go_back: a generator left unfinished (`visit` threw)
// runs its finally blocks as it goes.
template <typename Visit>
void for_each_back(py::handle iterable, Visit&& visit) {
  struct Iterator {
    PyObject* it;
    ~Iterator() { let_go_back(it); }
  } iterator{call_c_api(PyObject_GetIter, iterable).release().ptr()};
  for (;;) {
    py::object item = py::reinterpret_steal<py::object>(calling_python([&] { return PyIter_Next(iterator.it); }));
    if (!item) break;
    visit(py::handle(item));
  }
  if (PyErr_Occurred()) throw py::error_already_set();
}

// list(iterable), a new list.
inline py::list list_back(py::handle iterable) {
  return py::reinterpret_steal<py::list>(call_c_api(PySequence_List, iterable).release());
}

// import name: a module that is not imported yet runs Python code (the
// import system's and its own).
inline py::module_ import_back(const char* name) {
  return py::reinterpret_steal<py::module_>(call_c_api(PyImport_ImportModule, name).release());
}

// obj.name(args...).
template <typename... Args>
py::object call_method_back(py::handle obj, const char* name, Args&&... args) {
  py::object method = attribute_back(obj, name);
  return call_back(method, std::forward<Args>(args)...);
}

// prover.prove(target=target, premises=premises): a prover's own prove,
// which a subclass or an instance may replace, called as a caller would.
inline py::object call_prove(py::handle prover, py::handle target, py::handle premises) {
  return call_back_keywords(attribute_back(prover, "prove"),
                            py::dict(py::arg("target") = target, py::arg("premises") = premises));
}

}  // namespace bindings::common
