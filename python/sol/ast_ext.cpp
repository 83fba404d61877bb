// sol.ast_ext: second-order quantifiers and the predicate and function
// variables they bind.  The quantifiers are formulas but none of the twelve
// first-order node classes.
#include "python/common/bindings.hpp"
#include "python/common/picklable.hpp"
#include "python/common/pickle_by_reference.hpp"
#include "core/ast.hpp"

namespace py = pybind11;
using namespace bindings;
using namespace core;

namespace {

// Registers one second-order quantifier class as a final Python subclass of Formula, with a
// constructor taking (variable, body), read-only accessors, structural equality, hashing, repr and
// pattern-matching support, and then freezes the class.
template <typename T>
void bind_quantifier(py::module_& m, const char* name, const char* doc) {
  // The node kind is picked at compile time from T; any T other than ForallPred, ExistsPred or
  // ForallFunc yields ExistsFunc.
  constexpr NodeKind kind = [] {
    if constexpr (std::is_same_v<T, ForallPred>)
      return NodeKind::ForallPred;
    else if constexpr (std::is_same_v<T, ExistsPred>)
      return NodeKind::ExistsPred;
    else if constexpr (std::is_same_v<T, ForallFunc>)
      return NodeKind::ForallFunc;
    else
      return NodeKind::ExistsFunc;
  }();
  py::class_<T, Formula, std::shared_ptr<T>> cls(m, name, py::is_final(), doc);
  cls.def(py::init([](SymbolVariablePtr variable, NodePtr body) {
            // SecondOrderQuantifier::make returns a const base pointer, so it is down-cast to T
            // and the const is removed so pybind11 can hold it as shared_ptr<T>; the static cast
            // takes for granted that the node built for kind is a T.
            return std::const_pointer_cast<T>(std::static_pointer_cast<const T>(
                SecondOrderQuantifier::make(kind, std::move(variable), std::move(body))));
          }),
          py::arg("variable"), py::arg("body"))
      .def_property_readonly("variable", &SecondOrderQuantifier::variable)
      .def_property_readonly("body", &SecondOrderQuantifier::body)
      .def(
          "__eq__",
          [](const NodePtr& self, py::handle other) {
            // Any Node is compared structurally through equal, so a quantifier can equal a node of
            // another Python class; anything that is not a Node gives False rather than
            // NotImplemented.
            return py::isinstance<Node>(other) && equal(self, other.cast<NodePtr>());
          },
          py::is_operator())
      .def("__hash__", [](const Node& self) { return self.hash(); })
      .def("__repr__", [](const Node& self) { return repr(self); })
      .def_property_readonly("_hash_cache", [](const Node& self) { return self.hash(); });
  // Lets a Python match statement take positional patterns such as case ForallPred(v, b), binding
  // v to variable and b to body.
  cls.attr("__match_args__") = py::make_tuple("variable", "body");
  common::freeze(cls);
  // The Python hash of the finished class object is recorded under this kind's class slot, after
  // freeze has run.
  pyhash::set_class_hash(core::class_slot(kind), static_cast<pyhash::hash_t>(py::hash(cls)));
}

// A pickled symbol variable, rebuilt from (is_predicate, index, arity, name).
py::object symbol_variable_from_parts(const py::tuple& parts) {
  // Exactly four parts are accepted, in the order the __reduce__ binding below writes them.
  if (parts.size() != 4)
    throw core::TypeError("_symbol_variable_from_parts takes a kind, an index, an arity and a name");
  // Only the truth value of the first part counts: True or 1 gives a predicate variable, False or
  // 0 a function variable.
  auto kind = common::truth_of(parts[0]) ? SymbolVariable::Kind::Predicate : SymbolVariable::Kind::Function;
  std::string name = parts[3].cast<std::string>();
  return py::cast(
      std::make_shared<const SymbolVariable>(kind, parts[1].cast<std::int64_t>(), parts[2].cast<std::int64_t>(), name));
}

}  // namespace

PYBIND11_MODULE(ast_ext, m) {
  m.doc() = "Second-order extensions of the syntax tree: quantifiers over predicates and functions.";
  common::refuse_bare_new();
  // pybind11 needs the Formula and Node base classes from core.ast registered before the
  // quantifier classes can derive from them.
  py::module_::import("core.ast");

  // No constructor is bound, so Python code makes these objects only through PredicateVariable,
  // FunctionVariable or unpickling.
  py::class_<SymbolVariable, std::shared_ptr<SymbolVariable>> symbol_variable(
      m, "SymbolVariable", "A predicate or function variable: an index, an arity and a display name.");
  symbol_variable.def_property_readonly("index", &SymbolVariable::index)
      .def_property_readonly("arity", &SymbolVariable::arity)
      .def_property_readonly("name", &SymbolVariable::name)
      .def_property_readonly("is_predicate",
                             [](const SymbolVariable& v) { return v.kind() == SymbolVariable::Kind::Predicate; })
      .def(
          "__eq__",
          [](const SymbolVariable& a, py::handle b) {
            return py::isinstance<SymbolVariable>(b) && a == b.cast<const SymbolVariable&>();
          },
          py::is_operator())
      .def("__hash__", &SymbolVariable::hash)
      .def("__repr__", &SymbolVariable::repr)
      .def("__str__", &SymbolVariable::text)
      .def("__reduce__", [m](const SymbolVariable& v) {
        // Pickling stores the module's rebuild function and the tuple (is_predicate, index, arity,
        // name); m is captured so the function is looked up when pickling runs, not when this
        // binding is made.
        return py::make_tuple(
            m.attr("_symbol_variable_from_parts"),
            py::make_tuple(v.kind() == SymbolVariable::Kind::Predicate, v.index(), v.arity(), v.name()));
      });
  common::freeze(symbol_variable);

  // Builds one factory per kind; the prefix only supplies the default display name.
  auto make_variable = [](SymbolVariable::Kind kind, const char* prefix) {
    return [kind, prefix](std::int64_t index, std::int64_t arity, py::object name) {
      // Negative index or arity is refused before anything is built; zero is allowed for both.
      if (index < 0)
        throw InvalidFormulaError("Symbol variable index must be non-negative, got " + std::to_string(index) + ".");
      if (arity < 0)
        throw InvalidFormulaError("Symbol variable arity must be non-negative, got " + std::to_string(arity) + ".");
      // With no name given, PredicateVariable(3, 2) is named "X3" and FunctionVariable(0, 1) is
      // named "F0".
      std::string text = name.is_none() ? prefix + std::to_string(index) : common::str_back(name);
      return std::make_shared<const SymbolVariable>(kind, index, arity, text);
    };
  };
  m.def("PredicateVariable", make_variable(SymbolVariable::Kind::Predicate, "X"), py::arg("index"), py::arg("arity"),
        py::arg("name") = py::none(), "A predicate variable with an index and an arity (name defaults to X<index>).");
  m.def("FunctionVariable", make_variable(SymbolVariable::Kind::Function, "F"), py::arg("index"), py::arg("arity"),
        py::arg("name") = py::none(), "A function variable with an index and an arity (name defaults to F<index>).");
  // Both kinds share one Python class, so both slots start from its hash, and the function slot
  // adds 1 to keep the two values apart.
  pyhash::set_class_hash(pyhash::ClassSlot::PredicateVariable, static_cast<pyhash::hash_t>(py::hash(symbol_variable)));
  pyhash::set_class_hash(pyhash::ClassSlot::FunctionVariable,
                         static_cast<pyhash::hash_t>(py::hash(symbol_variable)) + 1);

  common::def_picklable<&symbol_variable_from_parts>(m, "_symbol_variable_from_parts",
                                                     "Rebuilds a pickled predicate or function variable.");
  // Each quantifier is bound as its own final class over the shared SecondOrderQuantifier
  // accessors.
  bind_quantifier<ForallPred>(m, "ForallPred", "Represents quantification over a predicate variable.");
  bind_quantifier<ExistsPred>(m, "ExistsPred", "Represents existential quantification over a predicate variable.");
  bind_quantifier<ForallFunc>(m, "ForallFunc", "Represents quantification over a function variable.");
  bind_quantifier<ExistsFunc>(m, "ExistsFunc", "Represents existential quantification over a function variable.");
  common::refuse_none_self(m);
  common::pickle_by_reference(m);
}
