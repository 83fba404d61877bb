// Engine values handed to Python as the interpreter's own objects: string
// enumerations, sets and frozensets in the engine's order, substitutions as
// dicts.  Any thread that holds the interpreter lock may call these.
#pragma once

#include "python/common/call_back.hpp"
#include "python/common/casters.hpp"

#include <string>
#include <utility>
#include <vector>

#include "core/visitors.hpp"

namespace bindings::common {

namespace py = pybind11;

// A Python enum.Enum whose members' values are the given texts, in order.
// With `base` "StrEnum" the members are also strings: each compares equal to
// its value and converts to it.
inline py::object make_string_enum(py::module_& m, const char* name, const char* doc,
                                   const std::vector<std::pair<std::string, std::string>>& members,
                                   const char* base = "Enum") {
  py::list items;
  for (const auto& [member, value] : members) items.append(py::make_tuple(member, value));
  py::object enum_cls = py::module_::import("enum").attr(base)(name, items, py::arg("module") = m.attr("__name__"));
  enum_cls.attr("__doc__") = doc;
  m.attr(name) = enum_cls;
  return enum_cls;
}

// Adds `item` to a Python set.  The item's own __hash__ or __eq__ may raise
// (a user's subclass, Python code: common/call_back.hpp): its error passes
// through.  (py::set::add reports a
// failure only by its result and leaves the error set, which the next call
// into the interpreter would report as a SystemError.)
inline void add_to_set(const py::set& set, py::handle item) { call_c_api(PySet_Add, set, item); }

// A Python set (or frozenset) of the members of an engine set, in order.
template <typename Set>
py::set to_py_set(const Set& items) {
  py::set out;
  for (const auto& item : items) add_to_set(out, py::cast(item));
  return out;
}

template <typename Set>
py::frozenset to_py_frozenset(const Set& items) {
  return py::frozenset(to_py_set(items));
}

// A substitution as a new Python dict from Variable to term, in entry order.
inline py::dict substitution_to_py(const core::VariableMapping& subst) {
  py::dict out;
  for (const auto& [var, term] : subst.entries()) out[py::cast(var)] = py::cast(term);
  return out;
}

}  // namespace bindings::common
