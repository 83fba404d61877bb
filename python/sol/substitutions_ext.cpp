// sol.substitutions_ext: higher-order pattern unification of formulas with
// predicate variables, and the substitution of predicates for them.
//
// A predicate crosses the boundary as a pair (parameters, body): a tuple of
// Variables and the formula that stands for the predicate applied to them.
#include "python/common/bindings.hpp"
#include "python/common/pickle_by_reference.hpp"
#include "sol/substitutions_ext.hpp"

namespace py = pybind11;
using namespace bindings;
using namespace core;

namespace {

using common::formula_from_py;

// Converts both formulas, collects the bound variables, runs sol::ho_pattern_unify and turns its
// solution into a Python dict, or returns None when unification fails.
py::object unify(py::handle pattern, py::handle target, py::handle bound_vars) {
  NodePtr p = formula_from_py(pattern, "pattern");
  NodePtr t = formula_from_py(target, "target");
  VarSet bound;
  // Passing None means no variables are bound; otherwise each item of the iterable must be a
  // Variable.
  if (!bound_vars.is_none())
    common::for_each_back(bound_vars,
                          [&](py::handle item) { bound.insert(common::item_from_py<Variable>(item, "bound_vars")); });
  std::optional<sol::PredicateSubstitution> solution = sol::ho_pattern_unify(p, t, bound);
  if (!solution) return py::none();
  py::dict out;
  // Each entry becomes variable -> (parameters tuple, body), the shape mapping_from_py accepts, so
  // a unifier's result can be passed straight to substitute_predicate.
  for (const auto& [var, lambda] : solution->entries()) {
    py::tuple params(lambda.params.size());
    for (std::size_t i = 0; i < lambda.params.size(); ++i) params[i] = py::cast(lambda.params[i]);
    out[py::cast(var)] = py::make_tuple(params, py::cast(lambda.body));
  }
  return out;
}

// Checks and converts a Python dict into a PredicateSubstitution, raising TypeError or ValueError
// on the first bad entry.
sol::PredicateSubstitution mapping_from_py(py::handle mapping) {
  if (!py::isinstance<py::dict>(mapping))
    throw TypeError("mapping must be a dict from predicate variables to (parameters, formula) pairs, got " +
                    common::class_text(mapping));
  sol::PredicateSubstitution out;
  for (auto [key, value] : py::reinterpret_borrow<py::dict>(mapping)) {
    // Function variables are refused as keys even though they share the SymbolVariable class.
    if (!py::isinstance<SymbolVariable>(key) ||
        key.cast<const SymbolVariable&>().kind() != SymbolVariable::Kind::Predicate)
      throw TypeError("mapping keys must be predicate variables, got " + common::class_text(key));
    // The value must be a real tuple of exactly two items; a two-element list is rejected.
    if (!py::isinstance<py::tuple>(value) || common::length_back(value) != 2)
      throw TypeError("a predicate must be given as a (parameters, formula) pair, got " + common::class_text(value));
    auto pair = py::reinterpret_borrow<py::tuple>(value);
    sol::PredicateLambda lambda;
    common::for_each_back(pair[0], [&](py::handle param) {
      VariablePtr v = common::item_from_py<Variable>(param, "parameters");
      // Each parameter is compared structurally against all earlier ones, so (x, y, x) fails on
      // the third with ValueError.
      for (const auto& seen : lambda.params)
        if (equal(*seen, *v)) throw ValueError("parameters must be distinct variables");
      lambda.params.push_back(std::move(v));
    });
    lambda.body = formula_from_py(pair[1], "the body of a predicate");
    out.set(key.cast<SymbolVariablePtr>(), std::move(lambda));
  }
  return out;
}

}  // namespace

PYBIND11_MODULE(substitutions_ext, m) {
  m.doc() = "Higher-order pattern unification and substitution of predicates for predicate variables.";
  py::module_::import("core.ast");
  // sol.ast_ext registers SymbolVariable, which the key checks and casts here depend on.
  py::module_::import("sol.ast_ext");
  py::module_::import("core.exceptions");

  m.def("ho_pattern_unify", &unify, py::arg("pattern"), py::arg("target"), py::arg("bound_vars") = py::none(),
        "The predicates that make `pattern` equal to `target`: a dict from each predicate variable of the pattern "
        "to a pair (parameters, formula), or None when there are none.  An application of a predicate variable "
        "to distinct bound variables matches any formula that mentions no other bound variable; `bound_vars` "
        "names variables that count as bound around both formulas.");
  m.def(
      "substitute_predicate",
      [](py::handle formula, py::handle mapping) {
        return sol::substitute_predicate(formula_from_py(formula, "formula"), mapping_from_py(mapping));
      },
      py::arg("formula"), py::arg("mapping"),
      "`formula` with every application of a mapped predicate variable replaced by the predicate's formula, the "
      "arguments put in for the parameters, without capture.");
  common::pickle_by_reference(m);
}
