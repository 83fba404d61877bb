// Reading arguments from Python: class names for messages, the C++ object
// behind a bound instance, integers, text, bound values, nodes, formulas and
// the items of an iterable.  Every reader refuses a wrong value with a
// TypeError (or the interpreter's own error) that names what it wanted, so
// no value from Python reaches the engine unchecked.
#pragma once

#include "python/common/call_back.hpp"
#include "python/common/casters.hpp"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/ast.hpp"
#include "core/exceptions.hpp"

namespace bindings::common {

namespace py = pybind11;

// The name of an object's class, as the interpreter shows it in messages
// (a metaclass may compute it in Python).
inline std::string type_name_of(py::handle obj) {
  return attribute_back(py::type::handle_of(obj), "__name__").cast<std::string>();
}

// The C++ object behind `self`, as the pointer pybind11 keeps for class T:
// TypeError when `self` is no instance of T's class or when its constructor
// never ran (an object made by __new__ alone).
template <typename T>
void* built_object_of(py::handle self) {
  void* value = internals::bound_pointer_of<T>(self);
  if (!value)
    throw py::type_error("descriptor requires a '" + py::type::of<T>().attr("__name__").template cast<std::string>() +
                         "' object but received a '" + type_name_of(self) + "'");
  if (!internals::is_built(self))
    throw py::type_error(type_name_of(self) + ".__init__() was not called on this object");
  return value;
}

// The host's truth value of any object (its __bool__ or __len__); an error
// that the object raises passes through.
inline bool truth_of(py::handle value) { return call_c_api(PyObject_IsTrue, value) == 1; }

// Whether iter(obj) succeeds (its __iter__ may be Python code).
inline bool is_iterable(py::handle obj) {
  PyObject* iterator = calling_python([&] { return PyObject_GetIter(obj.ptr()); });
  if (!iterator) {
    PyErr_Clear();
    return false;
  }
  let_go_back(iterator);
  return true;
}

// The text of an object's class as the interpreter prints it: "<class 'int'>".
inline std::string class_text(py::handle obj) { return str_back(py::type::handle_of(obj)); }

// A Python int as a 64-bit integer: TypeError for anything but an int,
// OverflowError for an int outside the 64-bit range.
inline std::int64_t int64_from_py(py::handle obj, const char* what) {
  if (!py::isinstance<py::int_>(obj))
    throw core::TypeError(std::string(what) + " must be an integer, got " + class_text(obj));
  int overflow = 0;
  long long value = PyLong_AsLongLongAndOverflow(obj.ptr(), &overflow);
  if (overflow) {
    PyErr_SetString(PyExc_OverflowError, (std::string(what) + " must be an integer that fits in 64 bits").c_str());
    throw py::error_already_set();
  }
  return value;
}

// A Python str as a string: TypeError for anything else, UnicodeEncodeError
// naming `what` for a str with no UTF-8 form (one that holds a lone surrogate).
inline std::string string_from_py(py::handle obj, const char* what) {
  if (!py::isinstance<py::str>(obj))
    throw core::TypeError(std::string(what) + " must be a string, got " + class_text(obj));
  Py_ssize_t size = 0;
  if (const char* text = PyUnicode_AsUTF8AndSize(obj.ptr(), &size)) return std::string(text, size);
  if (!PyErr_ExceptionMatches(PyExc_UnicodeEncodeError)) throw py::error_already_set();
  py::error_already_set failure;  // the interpreter's error, with the offending positions
  Py_ssize_t start = 0, end = 0;
  if (PyUnicodeEncodeError_GetStart(failure.value().ptr(), &start) != 0 ||
      PyUnicodeEncodeError_GetEnd(failure.value().ptr(), &end) != 0)
    throw py::error_already_set();
  std::string reason = std::string(what) + " must be text without lone surrogates";
  py::object error = py::reinterpret_borrow<py::object>(PyExc_UnicodeEncodeError)("utf-8", obj, start, end, reason);
  PyErr_SetObject(PyExc_UnicodeEncodeError, error.ptr());
  throw py::error_already_set();
}

// The name of the Python class bound to T ("Sort", "Clause").
template <typename T>
std::string bound_class_name() {
  return py::type::of<T>().attr("__name__").template cast<std::string>();
}

// An instance of T's class as its value (a shared handle on a node, a sort, a
// record): TypeError for an instance whose constructor never ran.
template <typename T>
std::shared_ptr<const T> built_value_of(py::handle obj) {
  built_object_of<T>(obj);
  return obj.cast<std::shared_ptr<const T>>();
}

// A Python value as the bound class T: TypeError "<what> must be a <class>,
// got <its class>" for anything else.
template <typename T>
std::shared_ptr<const T> value_from_py(py::handle obj, const char* what) {
  if (!py::isinstance<T>(obj))
    throw core::TypeError(std::string(what) + " must be a " + bound_class_name<T>() + ", got " + class_text(obj));
  return built_value_of<T>(obj);
}

// An item of a collection argument as the bound class T: TypeError
// "<what> must hold <class>s, got <its class>" for anything else.
template <typename T>
std::shared_ptr<const T> item_from_py(py::handle obj, const char* what) {
  if (!py::isinstance<T>(obj))
    throw core::TypeError(std::string(what) + " must hold " + bound_class_name<T>() + "s, got " + class_text(obj));
  return built_value_of<T>(obj);
}

// Converts a Python value to a node, or raises InvalidFormulaError
// "Unsupported AST node type: <class ...>" (the tree functions' message).
inline core::NodePtr to_node(py::handle obj) {
  if (py::isinstance<core::Node>(obj)) {
    if (core::NodePtr node; internals::load_as(obj, false, node)) return node;
    throw core::TypeError(type_name_of(obj) + ".__init__() did not finish on this object");
  }
  throw core::InvalidFormulaError("Unsupported AST node type: " + class_text(obj));
}

// A formula given to a prover (`what` names it: "target", "a premise"): a
// term or any other value is refused with TypeError.
inline core::NodePtr formula_from_py(py::handle obj, const char* what) {
  if (py::isinstance<core::Node>(obj)) {
    core::NodePtr node = to_node(obj);
    if (node->is_formula()) return node;
  }
  throw core::TypeError(std::string(what) + " must be a formula, got " + class_text(obj));
}

// Calls `visit` with each item of an iterable (a generator is consumed).  A
// tuple, also of a type derived from tuple, is read by the items it holds,
// so a record that keeps the tuple keeps exactly the items it was built from.
template <typename Visit>
void for_each_item(py::handle items, Visit&& visit) {
  if (PyTuple_Check(items.ptr())) {
    const Py_ssize_t n = PyTuple_GET_SIZE(items.ptr());
    for (Py_ssize_t i = 0; i < n; ++i) visit(py::handle(PyTuple_GET_ITEM(items.ptr(), i)));
    return;
  }
  for_each_back(items, visit);
}

// The nodes of an iterable, each read as to_node reads it (a value that is
// not iterable raises the interpreter's TypeError).
inline std::vector<core::NodePtr> formulas_from_py(py::handle items) {
  std::vector<core::NodePtr> out;
  for_each_item(items, [&](py::handle item) { out.push_back(to_node(item)); });
  return out;
}

// As formulas_from_py, with none read as no formulas.
inline std::vector<core::NodePtr> formulas_or_none_from_py(py::handle items) {
  if (items.is_none()) return {};
  return formulas_from_py(items);
}

// The premises given to a prover: none, or an iterable of formulas, each
// refused as formula_from_py refuses "a premise".
inline std::vector<core::NodePtr> premises_from_py(py::handle premises) {
  std::vector<core::NodePtr> out;
  if (premises.is_none()) return out;
  for_each_item(premises, [&](py::handle item) { out.push_back(formula_from_py(item, "a premise")); });
  return out;
}

}  // namespace bindings::common
