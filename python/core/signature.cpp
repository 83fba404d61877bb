// core.signature: the symbols of a problem (predicates, constants,
// functions) with their sorts, keyed by name and arity.
#include "python/common/bindings.hpp"
#include "python/common/pickle_by_reference.hpp"
#include "core/signature.hpp"

namespace py = pybind11;
using namespace bindings;
using core::Signature;
using core::SortPtr;

namespace {

// Only a tuple or a list is accepted, so a string or a generator of sorts raises TypeError. Each
// item must convert to a Sort, and the items keep their order: (s, t) gives a vector of two, and
// () gives an empty one.
std::vector<SortPtr> sorts_from_py(py::handle obj) {
  if (!py::isinstance<py::tuple>(obj) && !py::isinstance<py::list>(obj))
    throw core::TypeError("argument sorts must be a tuple of Sort, got " + common::class_text(obj));
  std::vector<SortPtr> out;
  common::for_each_back(
      obj, [&](py::handle item) { out.push_back(common::value_from_py<core::Sort>(item, "an argument sort")); });
  return out;
}

// Builds a tuple of the same length with one Sort object per argument, in order; a symbol with no
// arguments gives ().
py::tuple sorts_to_py(const std::vector<SortPtr>& sorts) {
  py::tuple out(sorts.size());
  for (std::size_t i = 0; i < sorts.size(); ++i) out[i] = py::cast(sorts[i]);
  return out;
}

// Predicates have no return sort, so their null sort becomes None here and in the pickled tuples.
py::object sort_or_none(const SortPtr& sort) { return sort ? py::cast(sort) : py::none(); }

// A new dict over the symbols of one kind, in registration order.
template <typename Key, typename Value>
py::dict symbols_of_kind(const Signature& signature, core::SymbolKind kind, Key key, Value value) {
  // Walks every symbol in registration order and keeps those of the given kind. Key and value are
  // callables applied to each entry, so one walk serves predicates, constants and functions. As
  // with any dict, a later entry with an equal key replaces an earlier one.
  py::dict out;
  for (const auto& e : signature.symbols())
    if (e.kind == kind) out[key(e)] = value(e);
  return out;
}

py::tuple name_and_arity(const core::SymbolEntry& e) { return py::make_tuple(e.name, e.arity); }

// Pickles: a signature is rebuilt by registering its symbols again, in their
// order, each from (kind, name, arity, argument sorts, return sort or None).
py::tuple symbols_to_py(const Signature& signature) {
  // One 5-tuple per symbol, for example ('function', 'f', 2, (s, s), s) or ('predicate', 'P', 1,
  // (s,), None).
  py::tuple out(signature.symbols().size());
  for (std::size_t i = 0; i < signature.symbols().size(); ++i) {
    const core::SymbolEntry& e = signature.symbols()[i];
    out[i] = py::make_tuple(core::symbol_kind_name(e.kind), e.name, e.arity, sorts_to_py(e.argument_sorts),
                            sort_or_none(e.return_sort));
  }
  return out;
}

// Registers the symbols again in their pickled order, so the rebuilt signature keeps the same
// registration order. A malformed item raises TypeError and an unknown kind raises ValueError. An
// error in a later item drops the partly built signature.
std::shared_ptr<Signature> signature_from_symbols(const py::tuple& symbols) {
  auto signature = std::make_shared<Signature>();
  for (py::handle item : symbols) {
    if (!py::isinstance<py::tuple>(item) || common::length_back(item) != 5)
      throw core::TypeError("a pickled symbol is a tuple (kind, name, arity, argument sorts, return sort), got " +
                            common::class_text(item));
    // Items 0 to 2 are read for every kind, even though a constant then uses only the name and
    // item 4, and a predicate never reads item 4.
    const std::string kind = common::string_from_py(item[py::int_(0)], "symbol kind");
    const std::string name = common::string_from_py(item[py::int_(1)], "symbol name");
    const std::int64_t arity = common::int64_from_py(item[py::int_(2)], "symbol arity");
    if (kind == "predicate")
      signature->register_predicate(name, arity, sorts_from_py(item[py::int_(3)]));
    else if (kind == "constant")
      signature->register_constant(name, common::value_from_py<core::Sort>(item[py::int_(4)], "sort"));
    else if (kind == "function")
      signature->register_function(name, arity, sorts_from_py(item[py::int_(3)]),
                                   common::value_from_py<core::Sort>(item[py::int_(4)], "return sort"));
    else
      throw core::ValueError("unknown kind of symbol in a pickle: " + kind);
  }
  return signature;
}

}  // namespace

PYBIND11_MODULE(signature, m) {
  m.doc() = "Signatures: the predicate, constant and function symbols of a problem, keyed by name and arity.";
  // Importing core.exceptions first puts its translator and hooks in place before this module
  // registers its own.
  py::module_::import("core.exceptions");
  py::module_::import("core.sorts");

  // The static storage lets the capture-free translator below reach the class object after this
  // function returns. Because the class derives from ValueError, `except ValueError` also catches
  // a clash.
  static py::exception<core::SymbolClashError> clash(m, "SymbolClashError", PyExc_ValueError);
  clash.attr("__doc__") = "Raised when a symbol is registered again as another kind of symbol or with other sorts.";
  // pybind11 tries translators in reverse order of registration, so this one runs before the
  // translator of core.exceptions. It handles only SymbolClashError and passes every other
  // exception on.
  py::register_exception_translator([](std::exception_ptr p) {
    try {
      if (p) std::rethrow_exception(p);
    } catch (const core::SymbolClashError& e) {
      PyErr_SetString(clash.ptr(), e.what());
    }
  });

  py::class_<Signature, std::shared_ptr<Signature>> cls(
      m, "Signature", py::is_final(),
      "The symbols of a problem. Symbols are keyed by name and arity, so P/1 and P/2 are two symbols; registering "
      "a symbol again with the same kind and sorts changes nothing, with another kind or other sorts it raises "
      "SymbolClashError.");
  cls.def(py::init<>())
      .def(
          "register_predicate",
          [](Signature& self, py::handle name, py::handle arity, py::handle argument_sorts) {
            // The arguments are converted before the call, so a bad name, arity or sort throws
            // before the signature changes.
            self.register_predicate(common::string_from_py(name, "Predicate name"),
                                    common::int64_from_py(arity, "Predicate arity"), sorts_from_py(argument_sorts));
          },
          py::arg("name"), py::arg("arity"), py::arg("arg_sorts"), "Registers a predicate with its argument sorts.")
      .def(
          "register_constant",
          [](Signature& self, py::handle name, py::handle sort) {
            self.register_constant(common::string_from_py(name, "Constant name"),
                                   common::value_from_py<core::Sort>(sort, "sort"));
          },
          py::arg("name"), py::arg("sort"), "Registers a constant of a sort.")
      .def(
          "register_function",
          [](Signature& self, py::handle name, py::handle arity, py::handle argument_sorts, py::handle return_sort) {
            self.register_function(common::string_from_py(name, "Function name"),
                                   common::int64_from_py(arity, "Function arity"), sorts_from_py(argument_sorts),
                                   common::value_from_py<core::Sort>(return_sort, "return sort"));
          },
          py::arg("name"), py::arg("arity"), py::arg("arg_sorts"), py::arg("return_sort"),
          "Registers a function with its argument sorts and return sort.")
      .def(
          "lookup",
          [](const Signature& self, py::handle name, py::handle arity) -> py::object {
            // find gives null when no symbol has this exact name and arity. For example,
            // lookup('P', 2) is None when only P/1 is registered.
            const core::SymbolEntry* entry =
                self.find(common::string_from_py(name, "name"), common::int64_from_py(arity, "arity"));
            if (!entry) return py::none();
            return py::make_tuple(core::symbol_kind_name(entry->kind), sorts_to_py(entry->argument_sorts),
                                  sort_or_none(entry->return_sort));
          },
          py::arg("name"), py::arg("arity"),
          "The symbol of this name and arity as (kind, argument sorts, return sort), kind being 'predicate', "
          "'constant' or 'function' and the return sort None for a predicate; None when there is none.")
      .def_property_readonly(
          "predicates",
          [](const Signature& self) {
            return symbols_of_kind(self, core::SymbolKind::Predicate, name_and_arity,
                                   [](const core::SymbolEntry& e) { return sorts_to_py(e.argument_sorts); });
          },
          "A new dict from (name, arity) to the argument sorts, in registration order.")
      .def_property_readonly(
          "constants",
          [](const Signature& self) {
            // Constants are keyed by name alone, unlike the (name, arity) keys of the other two
            // kinds.
            return symbols_of_kind(
                self, core::SymbolKind::Constant, [](const core::SymbolEntry& e) { return py::str(e.name); },
                [](const core::SymbolEntry& e) { return py::cast(e.return_sort); });
          },
          "A new dict from name to sort, in registration order.")
      .def_property_readonly(
          "functions",
          [](const Signature& self) {
            return symbols_of_kind(self, core::SymbolKind::Function, name_and_arity, [](const core::SymbolEntry& e) {
              return py::make_tuple(sorts_to_py(e.argument_sorts), py::cast(e.return_sort));
            });
          },
          "A new dict from (name, arity) to (argument sorts, return sort), in registration order.")
      .def(
          "__contains__",
          [](const Signature& self, py::handle name) {
            // A key that is not a str gives False instead of raising, so `1 in signature` is
            // False.
            return py::isinstance<py::str>(name) && self.holds_name(name.cast<std::string>());
          },
          "Whether some symbol of this name is registered, whatever its kind and arity.")
      .def("__len__", [](const Signature& self) { return self.symbols().size(); })
      .def("__repr__",
           [](const Signature& self) {
             // Symbols are described in registration order, separated by "; ". An empty signature
             // prints as Signature().
             std::string text = "Signature(";
             for (std::size_t i = 0; i < self.symbols().size(); ++i) {
               if (i) text += "; ";
               text += core::describe(self.symbols()[i]);
             }
             return text + ")";
           })
      .def("__reduce__", [m](const Signature& self) {
        // Pickling stores the module function together with the 5-tuples, and unpickling calls it
        // to register the symbols again. The module is captured by value, so the lookup happens
        // when the object is pickled.
        return py::make_tuple(m.attr("_signature_from_symbols"), py::make_tuple(symbols_to_py(self)));
      });
  m.def("_signature_from_symbols", &signature_from_symbols, py::arg("symbols"), "Rebuilds a pickled signature.");
  common::refuse_none_self(m);
  common::pickle_by_reference(m);
}
