// Functions and methods that pickle by reference.
//
// Pickle saves a function as a reference: the module and the qualified name
// it is found under, looked up again when loaded.  The functions pybind11
// makes do not all pickle so: each is a built-in function bound to the
// object that holds its overloads (its `__self__`: a capsule below pybind11
// 3, pybind11's function-record object from 3), so its `__reduce__` gives
// `getattr(holder, name)`.  No capsule pickles; pybind11 3's function record
// pickles as its module, but only for a function of a module, not for a
// static method.  A method taken from its class (`LJTProver.prove`) is the
// interpreter's `instancemethod` wrapper, which has no `__reduce__` at all,
// on every version.  So `Pool().map(prove_ljt, formulas)` failed.
//
// `pickle_by_reference(m)`, called last in every module's init, records
//   - each function the module defines (below pybind11 3 only: from 3 on
//     pybind11 pickles these itself), and each static method of its
//     classes: its holder, with the path of the module or class that holds
//     it ("constructive.ljt", or "package.module:Class.Nested" for a class);
//   - each method of its classes: its `instancemethod`, with its qualified
//     name ("LJTProver.prove").
// and the copy registry's table of reducers (copyreg.dispatch_table, which
// pickle, multiprocessing's pickler and copy consult by exact type) gets one
// reducer for the holders' type and one for instancemethods:
//   - a recorded holder becomes `pkgutil.resolve_name(path)`, so the function
//     pickles as `getattr(<its module or class>, name)` and loads as itself;
//   - from pybind11 3, a holder of a function that its module holds under
//     the function's own name reduces as pybind11 reduces it (to its module);
//   - a recorded method becomes its qualified name, which pickle saves as the
//     reference `module.Class.method` after checking it finds the same object;
//   - anything else goes to the reducer that was in the table before, or
//     raises the very TypeError pickle raises for a value it cannot save
//     ("cannot pickle 'PyCapsule' object").  No capsule or instancemethod
//     pickled before, so nothing that pickled changes; and a function that
//     no lookup gives back (pybind11 3 would save a reference that fails to
//     load) is refused when pickled, on every version.
// The function objects themselves are untouched: calls cost what they cost,
// and `__name__`, `__module__`, `__qualname__`, `__doc__` and help() stay
// what pybind11 made them.  Recording costs a module some 50 us at import.
//
// Invariants: only objects a module's own dict or its classes' dicts hold
// are recorded, and only when looking their name up again gives the same
// object, so a recorded reference always loads as the object it was made
// from; a function left to pybind11 is looked up when it is pickled.  A
// function re-exported by another module keeps the record of the module
// that defines it.
//
// Threading: runs under the interpreter lock (module init, pickling).  The
// record is one dict shared by every extension module through pybind11's
// shared data, created by the first module that calls this, and kept for
// the life of the process, as the modules are.  From pybind11 3 each
// extension module has a function-record type of its own, whose reducer the
// module registers with its first call.
#pragma once

#include <pybind11/pybind11.h>

#include <cstdint>
#include <string>

#include "python/common/call_back.hpp"
#include "python/common/pybind11_internals.hpp"

namespace bindings::common {

namespace py = pybind11;

namespace pickle_by_reference_detail {

// The shared record, keyed by the address of the recorded object (neither
// kind hashes): a holder -> (holder, path of the module or class that holds
// its function), an instancemethod -> (instancemethod, its qualified name).
using Record = py::dict;

inline py::object address_of(py::handle value) { return py::int_(reinterpret_cast<std::uintptr_t>(value.ptr())); }

// Whether `holder` holds a function of a module that the module holds under
// the function's own name (what pybind11 3 pickles as a reference).
inline bool held_by_its_module(py::handle holder) {
  auto [scope, name] = internals::scope_and_name(holder);
  if (!scope || !PyModule_Check(scope.ptr())) return false;
  py::object found = py::getattr(scope, name.c_str(), py::none());
  return PyCFunction_Check(found.ptr()) && PyCFunction_GET_SELF(found.ptr()) == holder.ptr();
}

// What the copy registry's reducer for a holder or an instancemethod gives
// `value`: its reference when it is recorded (or, from pybind11 3, what
// pybind11 gives a module's function), else what the reducer `before`
// (None: none was registered) gives, or pickle's own TypeError.
inline py::object reduce_by_reference(const Record& record, py::handle value, const py::object& before) {
  py::object entry = record.attr("get")(address_of(value));
  if (!entry.is_none() && entry[py::int_(0)].ptr() == value.ptr()) {
    py::object reference = entry[py::int_(1)];
    if (PyInstanceMethod_Check(value.ptr())) return reference;  // pickle saves a name as a reference
    return py::make_tuple(import_back("pkgutil").attr("resolve_name"), py::make_tuple(reference));
  }
  if (internals::kPybind11At3 && !PyInstanceMethod_Check(value.ptr()) && held_by_its_module(value))
    return value.attr("__reduce_ex__")(2);
  if (!before.is_none()) return call_back(before, value);
  throw py::type_error("cannot pickle " + py::repr(py::str(Py_TYPE(value.ptr())->tp_name)).cast<std::string>() +
                       " object");
}

// Puts the reducer for `type` in the copy registry's table, keeping the one
// there before as its fallback.
inline void register_reducer(const Record& record, PyTypeObject* type) {
  py::dict table = py::module_::import("copyreg").attr("dispatch_table");
  py::handle cls(reinterpret_cast<PyObject*>(type));
  py::object before = table.attr("get")(cls);
  table[cls] =
      py::cpp_function([record, before](py::handle value) { return reduce_by_reference(record, value, before); },
                       py::name("reduce_by_reference"), py::arg("value"));
}

// The shared record, with the reducers for instancemethods and for the
// holders of this module's functions in the table (each type once).
inline Record shared_record() {
  static const char* const key = "library.pickle_by_reference";
  Record record;
  if (void* shared = py::get_shared_data(key)) {
    record = py::reinterpret_borrow<Record>(static_cast<PyObject*>(shared));
  } else {
    register_reducer(record, &PyInstanceMethod_Type);
    py::set_shared_data(key, record.inc_ref().ptr());  // kept for the life of the process
  }
  // The holders' type, registered under its own address (no function
  // record or instancemethod is a type, so no key is shared).
  PyTypeObject* holders = internals::record_holder_type();
  py::object type_key = address_of(reinterpret_cast<PyObject*>(holders));
  if (!record.contains(type_key)) {
    register_reducer(record, holders);
    record[type_key] = py::none();
  }
  return record;
}

inline void record(py::handle value, const std::string& reference) {
  shared_record()[address_of(value)] = py::make_tuple(value, reference);
}

// A function pybind11 made: a built-in function bound to the holder of its records.
inline bool is_bound_function(py::handle value) {
  return PyCFunction_Check(value.ptr()) && internals::record_holder_of(value);
}

// Records `function`, found in `holder` (module or class) at `path`, when
// looking its own name up in `holder` gives it back.
inline void record_function(py::handle holder, const std::string& path, py::handle function) {
  py::object name = function.attr("__name__");
  if (!py::getattr(holder, name, py::none()).is(function)) return;
  record(PyCFunction_GET_SELF(function.ptr()), path);
}

// Records what `cls` holds: its methods, its static methods (by what looking
// them up on the class gives: the instancemethod, or the function itself)
// and the classes nested in it.
inline void record_class(const std::string& module_name, py::handle cls) {
  const std::string qualname = py::str(cls.attr("__qualname__"));
  for (auto [key, value] : py::dict(cls.attr("__dict__"))) {  // a copy of the mappingproxy
    const std::string name = py::str(key);
    if (PyType_Check(value.ptr())) {
      if (py::str(value.attr("__qualname__")).cast<std::string>() == qualname + "." + name)
        record_class(module_name, value);
      continue;
    }
    py::object found = py::getattr(cls, key, py::none());
    if (PyInstanceMethod_Check(found.ptr()) && found.is(value))
      record(found, qualname + "." + name);
    else if (is_bound_function(found))
      record_function(cls, module_name + ":" + qualname, found);
  }
}

}  // namespace pickle_by_reference_detail

// Makes the functions, static methods and methods that module `m` defines
// pickle by reference (see above).  Call it last in the module's init, once
// every function and class is defined.
inline void pickle_by_reference(py::module_& m) {
  namespace detail = pickle_by_reference_detail;
  detail::shared_record();  // the reducers, also for a module with nothing to record
  const std::string module_name = py::str(m.attr("__name__"));
  for (auto [key, value] : py::reinterpret_borrow<py::dict>(m.attr("__dict__"))) {
    if (!py::hasattr(value, "__module__") || py::str(value.attr("__module__")).cast<std::string>() != module_name)
      continue;
    if (detail::is_bound_function(value)) {
      if (!internals::kPybind11At3) detail::record_function(m, module_name, value);  // pybind11 3 pickles these
    } else if (PyType_Check(value.ptr()) &&
               py::str(value.attr("__qualname__")).cast<std::string>() == py::str(key).cast<std::string>())
      detail::record_class(module_name, value);
  }
}

}  // namespace bindings::common
