// Guards on the bound classes of every module: an object made by
// `Cls.__new__(Cls)` alone, None in place of `self` and an instance whose
// constructor never finished each raise TypeError instead of running a
// method on a value that was never made.
#pragma once

#include "python/common/casters.hpp"

#include <string>

#include "python/common/from_py.hpp"
#include "python/common/pybind11_internals.hpp"

namespace bindings::common {

namespace py = pybind11;

// ---------------------------------------------------------------------------
// Objects made by `Cls.__new__(Cls)` alone
// ---------------------------------------------------------------------------
// A bound class's `__new__` only allocates the Python object; the C++ value
// behind it is made by `__init__`.  An object that never saw `__init__` has
// no value, and any method run on it would read unallocated memory.  So the
// metaclass of the bound classes answers a lookup of `__new__` that would
// reach that bare allocator with a function that refuses with TypeError.
// Calling the class (`Cls(...)`, also for Python subclasses) does not look
// `__new__` up and is unchanged; a Python subclass's own `__new__` is found
// first and is returned as it is.  A metaclass derived from pybind11's (the
// walkers' metaclass) gets the refusal from refuse_bare_new_in: a class made
// by `type(...)` takes its attribute lookup from pybind11's original slot.
namespace bare_new {

inline getattrofunc& original_getattro() {
  static getattrofunc original = nullptr;
  return original;
}

inline PyObject*& refusal() {
  static PyObject* function = nullptr;
  return function;
}

extern "C" inline PyObject* guarded_getattro(PyObject* cls, PyObject* name) {
  PyObject* found = original_getattro()(cls, name);
  if (!found || !PyCFunction_Check(found)) return found;
  if (!PyType_IsSubtype(Py_TYPE(cls), internals::default_metaclass())) return found;
  if (PyCFunction_GET_SELF(found) != internals::instance_base()) return found;
  if (PyUnicode_CompareWithASCIIString(name, "__new__") != 0) return found;
  Py_DECREF(found);
  Py_INCREF(refusal());
  return refusal();
}

}  // namespace bare_new

// Installs the refusal on pybind11's shared metaclass, once per process
// (every extension module may call it; the first call does the work).
inline void refuse_bare_new() {
  constexpr const char* kKey = "common.refuse_bare_new";
  if (py::get_shared_data(kKey)) return;
  bare_new::refusal() =
      py::cpp_function(
          [](py::handle cls, py::args, py::kwargs) -> py::object {
            std::string name =
                py::isinstance<py::type>(cls) ? cls.attr("__qualname__").cast<std::string>() : common::class_text(cls);
            throw py::type_error("cannot create a " + name + " with __new__ alone; call " + name + "(...) to build it");
          },
          py::name("__new__"))
          .release()
          .ptr();
  PyTypeObject* meta = internals::default_metaclass();
  bare_new::original_getattro() = meta->tp_getattro;
  meta->tp_getattro = bare_new::guarded_getattro;
  py::set_shared_data(kKey, bare_new::refusal());
}

// Gives a metaclass derived from pybind11's the same refusal: the lookup that
// the first module installed on pybind11's metaclass (each module keeps its
// own copy of the statics above, filled only where the work was done).
inline void refuse_bare_new_in(py::handle metaclass) {
  refuse_bare_new();
  reinterpret_cast<PyTypeObject*>(metaclass.ptr())->tp_getattro = internals::default_metaclass()->tp_getattro;
  PyType_Modified(reinterpret_cast<PyTypeObject*>(metaclass.ptr()));
}

// ---------------------------------------------------------------------------
// None in place of `self`
// ---------------------------------------------------------------------------
// pybind11 passes None as a null pointer to a pointer parameter, and a method
// bound from a member-function pointer receives `self` as a pointer, so
// `Cls.method(None)` would run the method on no object at all.  A method bound
// with py::arg annotations carries an argument record for `self` that refuses
// None; `refuse_none_self` gives every other method, property accessor and
// overload of the module's own classes that record, so None is a wrong `self`
// (TypeError) like any other, and names every property of those classes after
// its attribute.  Call it at the end of a module's definition.
namespace none_self {

inline void guard_class(py::handle cls) {
  PyObject* members = reinterpret_cast<PyTypeObject*>(cls.ptr())->tp_dict;
  PyObject *key, *value;
  Py_ssize_t pos = 0;
  while (PyDict_Next(members, &pos, &key, &value)) {
    internals::refuse_none_as_self(value);
    if (PyObject_TypeCheck(value, &PyProperty_Type)) {
      for (const char* accessor : {"fget", "fset"}) internals::refuse_none_as_self(py::handle(value).attr(accessor));
      // pybind11 adds its properties after the class is made, so they never
      // learn their names, and the interpreter's messages ("property '' of
      // 'KripkeModel' object has no deleter") would name none.
      py::handle(value).attr("__set_name__")(cls, py::handle(key));
    }
  }
}

}  // namespace none_self

// ---------------------------------------------------------------------------
// Instances whose constructor never finished
// ---------------------------------------------------------------------------
// A Python subclass may keep `self` somewhere before its __init__ reaches the
// base constructor, or its __init__ may fail first: the object then has no
// C++ value.  `refuse_unbuilt_self` makes every method and property accessor
// of the module's own classes check its `self` first and raise TypeError for
// such an object, instead of running on a value that was never made.
namespace unbuilt_self {

inline void refuse_unbuilt(py::handle self) {
  if (!internals::is_bound_class(Py_TYPE(self.ptr()))) return;  // not ours: the method refuses it itself
  if (!internals::is_built(self))
    throw py::type_error(type_name_of(self) + ".__init__() did not finish on this object");
}

inline void guard_function(py::handle value) { internals::check_self_first(value, &refuse_unbuilt); }

}  // namespace unbuilt_self

// Calls `visit` with each class bound by pybind11 that the module itself defines.
template <typename Visit>
void for_each_own_class(py::module_& m, Visit visit) {
  py::object name = m.attr("__name__");
  for (auto item : m.attr("__dict__").cast<py::dict>()) {
    py::handle value = item.second;
    if (!PyType_Check(value.ptr()) || !internals::is_bound_class(reinterpret_cast<PyTypeObject*>(value.ptr())))
      continue;
    py::object owner = value.attr("__module__");
    if (owner.equal(name)) visit(value);
  }
}

inline void refuse_unbuilt_self(py::module_& m) {
  for_each_own_class(m, [](py::handle cls) {
    PyObject* members = reinterpret_cast<PyTypeObject*>(cls.ptr())->tp_dict;
    PyObject *key, *member;
    Py_ssize_t pos = 0;
    while (PyDict_Next(members, &pos, &key, &member)) {
      if (PyUnicode_CompareWithASCIIString(key, "__init__") == 0) continue;
      unbuilt_self::guard_function(member);
      if (PyObject_TypeCheck(member, &PyProperty_Type))
        for (const char* accessor : {"fget", "fset"}) unbuilt_self::guard_function(py::handle(member).attr(accessor));
    }
  });
}

// Also makes the module's methods refuse an instance whose constructor
// never finished (refuse_unbuilt_self).
inline void refuse_none_self(py::module_& m) {
  for_each_own_class(m, [](py::handle cls) { none_self::guard_class(cls); });
  refuse_unbuilt_self(m);
}

}  // namespace bindings::common
