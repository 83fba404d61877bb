// What the bindings' immutable values need from the interpreter: its string
// hash (the hook behind core::pyhash's string hashes), the collection a
// record was built from kept beside the engine's value, and the refusal of
// assignment that a frozen dataclass gives.
#pragma once

#include "python/common/casters.hpp"

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "python/common/call_back.hpp"
#include "python/common/interpreter_lock.hpp"
#include "core/pyhash.hpp"

namespace bindings::common {

namespace py = pybind11;

// The interpreter's hash of a UTF-8 text: the string hook of core::pyhash.
// It may be called from any thread, with or without the interpreter lock,
// and takes the lock itself (a thread that outlived the interpreter parks
// there, common/interpreter_lock.hpp).  A text that is not valid UTF-8 (no
// str holds it) is hashed through its surrogate-escaped str; once the
// interpreter has shut down, the engine's own stand-in answers.
inline core::pyhash::hash_t interpreter_string_hash(std::string_view text) {
  if (!Py_IsInitialized() && !thread_outlived_interpreter())
    return static_cast<core::pyhash::hash_t>(std::hash<std::string_view>{}(text) | 1);
  InterpreterLockTaken locked;
  PyObject* str = PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "surrogateescape");
  Py_hash_t hash = str ? PyObject_Hash(str) : -1;
  Py_XDECREF(str);
  if (hash == -1) {
    PyErr_Clear();
    hash = static_cast<Py_hash_t>(std::hash<std::string_view>{}(text) | 1);
  }
  return static_cast<core::pyhash::hash_t>(hash);
}

// A record that hands back the very collection it was built from keeps that
// collection in the deleter of its holder: the engine's value stays free of
// Python, and the collection lives exactly as long as the record.  The
// deleter takes the interpreter lock itself, so the last owner may drop the
// record anywhere (a thread that outlived the interpreter parks there, also
// when the collection's last reference runs Python code as it goes).
template <typename T>
struct KeptOrigin {
  PyObject* origin;
  void operator()(T* value) const {
    delete value;
    if (Py_IsInitialized() || thread_outlived_interpreter()) {
      InterpreterLockTaken locked;
      let_go_back(origin);
    }
  }
};

template <typename T>
std::shared_ptr<T> holding_origin(T value, py::handle origin) {
  auto owned = std::make_unique<T>(std::move(value));
  origin.inc_ref();
  return std::shared_ptr<T>(owned.release(), KeptOrigin<T>{origin.ptr()});
}

// The collection that a record of class T was built from, or a null object
// when the engine made the record (found through the Python object that
// holds the record).
template <typename T>
py::object origin_of(const T& record) {
  py::handle self = internals::object_of(&record);
  if (!self) return py::object();
  auto holder = self.cast<std::shared_ptr<T>>();
  if (auto* kept = std::get_deleter<KeptOrigin<T>>(holder)) return py::reinterpret_borrow<py::object>(kept->origin);
  return py::object();
}

// Raises dataclasses.FrozenInstanceError (an AttributeError), the error the
// interpreter gives for assignment to an immutable record.
[[noreturn]] inline void raise_frozen(const std::string& message) {
  py::object cls = import_back("dataclasses").attr("FrozenInstanceError");
  PyErr_SetObject(cls.ptr(), py::str(message).ptr());
  throw py::error_already_set();
}

// Makes a bound class an immutable record: assigning or deleting any
// attribute is refused and the object stays as it was.
template <typename Class>
void freeze(Class& cls) {
  cls.def("__setattr__", [](py::handle, py::str name, py::handle) {
    raise_frozen("cannot assign to field '" + name.cast<std::string>() + "'");
  });
  cls.def("__delattr__",
          [](py::handle, py::str name) { raise_frozen("cannot delete field '" + name.cast<std::string>() + "'"); });
}

}  // namespace bindings::common
