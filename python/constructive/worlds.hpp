// Conversions between the engine's world containers and Python values,
// shared by constructive.kripke and constructive.tableau.  Worlds cross as
// `World` objects (registered by constructive.kripke); sets and dictionaries
// become new Python objects.  The containers a caller hands in (or puts in
// a model's attributes) may be Python code: they are read and grown through
// common/call_back.hpp.
#pragma once

#include <string>
#include <vector>

#include "python/common/bindings.hpp"
#include "constructive/kripke.hpp"
#include "core/exceptions.hpp"

namespace bindings::worlds {

namespace py = pybind11;
using constructive::World;
using constructive::WorldMap;
using constructive::WorldSet;

inline World world_from_py(py::handle obj, const char* what = "world") {
  if (!py::isinstance<World>(obj))
    throw core::TypeError(std::string(what) + " must be a World, got " + common::class_text(obj));
  return obj.cast<World>();
}

// The world that `obj` is when its class is exactly World (an instance of a
// subclass may compare otherwise) and it was built, else null; `world_type`
// is py::type::of<World>().  No Python code runs.
inline const World* exact_world(py::handle obj, py::handle world_type) {
  if (Py_TYPE(obj.ptr()) != reinterpret_cast<PyTypeObject*>(world_type.ptr())) return nullptr;
  return common::internals::built_value_in<World>(obj.ptr());
}

inline py::list list_to_py(const std::vector<World>& items) {
  py::list out;
  for (const World& w : items) out.append(py::cast(w));
  return out;
}

inline std::vector<World> list_from_py(py::handle items) {
  std::vector<World> out;
  common::for_each_back(items, [&](py::handle item) { out.push_back(world_from_py(item)); });
  return out;
}

inline WorldSet set_from_py(py::handle items) {
  WorldSet out;
  common::for_each_back(items, [&](py::handle item) { out.insert(world_from_py(item)); });
  return out;
}

inline constructive::FormulaSet formula_set_from_py(py::handle items) {
  constructive::FormulaSet out;
  common::for_each_item(items, [&](py::handle item) { out.insert(common::to_node(item)); });
  return out;
}

// {World: set(...)} from an engine map whose values are sets.
template <typename Set>
py::dict map_to_py(const WorldMap<Set>& map) {
  py::dict out;
  for (const auto& [w, members] : map) out[py::cast(w)] = common::to_py_set(members);
  return out;
}

// A world map from a Python mapping; every value is a collection, read by `convert`.
template <typename Set, typename Convert>
WorldMap<Set> map_from_py(py::handle mapping, Convert convert) {
  WorldMap<Set> out;
  if (!py::isinstance<py::dict>(mapping))
    throw core::TypeError("expected a dict keyed by World, got " + common::class_text(mapping));
  for (auto [key, value] : mapping.cast<py::dict>()) out.set(world_from_py(key, "key"), convert(value));
  return out;
}

inline WorldMap<WorldSet> relations_from_py(py::handle mapping) {
  return map_from_py<WorldSet>(mapping, [](py::handle v) { return set_from_py(v); });
}

inline WorldMap<constructive::FormulaSet> formula_map_from_py(py::handle mapping) {
  return map_from_py<constructive::FormulaSet>(mapping, [](py::handle v) { return formula_set_from_py(v); });
}

// A new Python list of the members of any iterable (py::list(obj) would
// hand back a list itself).
inline py::list new_list(py::handle items) { return common::list_back(items); }

// A new Python set of the members of any iterable.
inline py::set new_set(py::handle items) {
  return py::reinterpret_steal<py::set>(common::call_c_api(PySet_New, items).release());
}

// mapping[key].
inline py::object item(py::handle mapping, py::handle key) {
  return common::call_c_api(PyObject_GetItem, mapping, key);
}

// The set at `key` of a dictionary, made empty first when there is none.
inline py::object entry(py::handle mapping, py::handle key) {
  if (!common::contains_back(mapping, key)) {
    py::set empty;
    common::call_c_api(PyObject_SetItem, mapping, key, empty);
  }
  return item(mapping, key);
}

inline py::object entry_or_none(py::handle mapping, py::handle key) {
  return common::contains_back(mapping, key) ? item(mapping, key) : py::object(py::none());
}

// collection.add(member), through the collection's own method.
inline void add_member(py::handle collection, py::handle member) {
  common::call_method_back(collection, "add", member);
}

// A new Python KripkeModel holding the engine model's worlds, order and
// valuations.
inline py::object model_to_py(const constructive::KripkeModel& model) {
  py::object cls = py::module_::import("constructive.kripke").attr("KripkeModel");
  return cls(py::arg("worlds") = list_to_py(model.worlds), py::arg("relations") = map_to_py(model.relations),
             py::arg("valuations") = map_to_py(model.valuations));
}

}  // namespace bindings::worlds
