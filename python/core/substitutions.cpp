// core.substitutions: capture-avoiding substitution, composition of
// substitutions and unification of terms and atomic formulas.
//
// A substitution crosses the boundary as a dictionary from Variable to term.
// It is read into the engine's insertion-ordered mapping (the dictionary's
// order is kept) and results come back as new dictionaries; the caller's
// dictionary is never modified.
#include "python/common/bindings.hpp"
#include "python/common/pickle_by_reference.hpp"
#include "core/substitutions.hpp"
#include "python/core/visitor_bindings.hpp"

#include <optional>

namespace py = pybind11;
using namespace bindings;
namespace vb = bindings::visitor_bindings;
using core::NodePtr;
using core::Substitution;

namespace {

// Reads the dictionary through its items() into the engine's mapping, so any object with items()
// yielding (Variable, node) pairs is accepted; anything else raises a TypeError naming the
// offending value.
Substitution substitution_from_py(py::handle mapping) { return vb::variable_mapping_from_py(mapping); }

using common::substitution_to_py;
using common::value_from_py;

// substitute_term and substitute_formula: the sorts are checked first, an
// empty mapping hands back the argument itself, whatever it is.
template <NodePtr (*Apply)(const NodePtr&, const Substitution&)>
py::object substitute_py(py::object node, py::handle mapping) {
  // The mapping is read before the argument is looked at, so a malformed mapping raises its
  // TypeError even when the argument is no node.
  Substitution subst = substitution_from_py(mapping);
  // A non-node argument still has its mapping's sorts checked; with an empty mapping it comes back
  // as it was (None, say), and otherwise it is refused by its type name.
  if (!py::isinstance<core::Node>(node)) {
    core::validate_mapping_sorts(subst);
    if (subst.empty()) return node;
    core::unsupported_node(vb::type_name_of(node));
  }
  NodePtr target = node.cast<NodePtr>();
  // The lambda borrows target and subst from this frame, which outlives the call; no Python object
  // is touched while the lock is released.
  return py::cast(common::without_interpreter_lock([&] { return Apply(target, subst); }));
}

// ---------------------------------------------------------------------------
// SubstitutionTransformer
// ---------------------------------------------------------------------------
using core::SubstitutionTransformer;

// The transformer keeps the caller's mapping object as its attribute
// `mapping` and reads it afresh each time it is entered from Python, so a
// change made to the dictionary between walks is seen; the walk itself never
// writes to it.
void reload_mapping(py::handle self, SubstitutionTransformer& walker) {
  // A new immutable mapping is built at each entry, so a walk already running keeps the mapping it
  // started with; a `mapping` attribute replaced by a non-mapping raises a TypeError here.
  walker.set_mapping(
      std::make_shared<const Substitution>(substitution_from_py(common::attribute_back(self, "mapping"))));
}

// The entry hook handed to def_operations and Entry, so the mapping is reloaded only by the
// outermost entry from Python.
struct ReloadMapping {
  void operator()(py::handle self, SubstitutionTransformer& walker) const { reload_mapping(self, walker); }
};

// The walker behind `self`, its overrides and mapping read afresh.
struct Entered {
  // Building the entry refreshes the overrides and reloads the mapping unless an entry is already
  // open on this walker (an override calling super()).
  explicit Entered(py::handle self) : entry(self, ReloadMapping{}) {}
  // Lets a binding call one step directly, as `Entered(self)->step(...)`, without going through
  // run_walk.
  SubstitutionTransformer* operator->() { return &entry.walker; }
  vb::Entry<SubstitutionTransformer> entry;
};

// The class is matched by identity, so a Python subclass of Forall or Exists is refused.
core::NodeKind quantifier_kind(py::handle constructor) {
  py::module_ ast = py::module_::import("core.ast");
  if (constructor.is(ast.attr("Forall"))) return core::NodeKind::Forall;
  if (constructor.is(ast.attr("Exists"))) return core::NodeKind::Exists;
  throw core::TypeError("constructor must be Forall or Exists, got " + common::repr_back(constructor));
}

// Any kind other than Forall yields Exists; callers pass only the two quantifier kinds.
py::object quantifier_class(core::NodeKind kind) {
  return py::module_::import("core.ast").attr(kind == core::NodeKind::Forall ? "Forall" : "Exists");
}

// A Python subclass of the transformer: besides the visit operations, its
// overrides of the three quantifier steps are called wherever the walk
// takes these steps.
class SubstitutionTrampoline final : public vb::Trampoline<SubstitutionTransformer> {
 public:
  using vb::Trampoline<SubstitutionTransformer>::Trampoline;

  NodePtr handle_quantifier(const core::VariablePtr& bound_var, const NodePtr& body,
                            core::NodeKind constructor) override {
    // With no override, or once the Python object is gone, the C++ step runs.
    if (!wants(kHandleQuantifier)) return SubstitutionTransformer::handle_quantifier(bound_var, body, constructor);
    // The override receives the quantifier as its core.ast class, which is the form that the
    // `_handle_quantifier` binding maps back with quantifier_kind.
    py::object result = common::call_back(vb::attribute(self(), kStepNames[kHandleQuantifier]), bound_var, body,
                                          quantifier_class(constructor));
    // A value that is no node is kept as the walker's foreign result, and a null node travels up
    // in its place.
    return vb::Result<NodePtr>::from_py(result, kStepNames[kHandleQuantifier], *this);
  }

  core::VariablePtr generate_fresh_variable(const core::VariablePtr& base_var, const core::VarSet& forbidden) override {
    if (!wants(kGenerateFreshVariable)) return SubstitutionTransformer::generate_fresh_variable(base_var, forbidden);
    // The override is called with keywords, and `forbidden` arrives as a new Python set that the
    // override may change without touching the engine's set.
    py::dict arguments;
    arguments["base_var"] = base_var;
    arguments["forbidden"] = common::to_py_set(forbidden);
    py::object result =
        common::call_back_keywords(vb::attribute(self(), kStepNames[kGenerateFreshVariable]), arguments);
    // Unlike a node result, a non-Variable here cannot be carried up the walk, so it is refused at
    // once.
    if (!py::isinstance<core::Variable>(result))
      throw core::TypeError(std::string(kStepNames[kGenerateFreshVariable]) + " must return a Variable, got " +
                            common::class_text(result));
    return result.cast<core::VariablePtr>();
  }

  // The renamed body is walked next, so a value that is no node is refused
  // as the walk would refuse it.
  NodePtr rename_bound_variable(const NodePtr& formula, const core::VariablePtr& old_var,
                                const core::VariablePtr& new_var) override {
    if (!wants(kRenameBoundVariable)) return SubstitutionTransformer::rename_bound_variable(formula, old_var, new_var);
    // node_to_visit also refuses an instance of a Python subclass of a node class.
    return vb::node_to_visit(
        common::call_back(vb::attribute(self(), kStepNames[kRenameBoundVariable]), formula, old_var, new_var));
  }

 private:
  // kStepCount sizes both kStepNames and overridden_steps_.
  enum Step { kHandleQuantifier, kGenerateFreshVariable, kRenameBoundVariable, kStepCount };
  static constexpr const char* kStepNames[kStepCount] = {"_handle_quantifier", "_generate_fresh_variable",
                                                         "_rename_bound_variable"};

  // Called from PythonOverrides::refresh: a step counts as overridden when a Python class below
  // the first bound walker class defines it, or when the object's own dictionary holds it.
  void refresh_more(py::handle cls, py::handle own) override {
    for (int step = 0; step < kStepCount; ++step)
      overridden_steps_[step] = vb::python_defines(cls, kStepNames[step]) || own_attribute(own, kStepNames[step]);
  }
  // Any overridden step makes overrides_nothing() false, so the walk stays on this trampoline with
  // the lock held instead of moving to a plain copy.
  bool more_overridden() const override {
    return overridden_steps_[kHandleQuantifier] || overridden_steps_[kGenerateFreshVariable] ||
           overridden_steps_[kRenameBoundVariable];
  }
  bool wants(Step step) { return overridden_steps_[step] && python_ready(); }

  // All false until the first refresh, so before that each step takes the C++ path unless
  // python_ready() triggers a refresh.
  bool overridden_steps_[kStepCount] = {};
};

void bind_transformer(py::module_& m) {
  auto cls = vb::walker_class<SubstitutionTransformer, core::ASTTransformer, SubstitutionTrampoline>(
      m, "SubstitutionTransformer",
      "Applies a substitution to a term or formula simultaneously and without capture: a quantifier whose "
      "variable would catch a variable of a replacement term is renamed to a fresh variable first. Checks no "
      "sorts.");
  // The mapping is validated when the object is built, but what the object stores is the caller's
  // dictionary itself, read again at every entry.
  vb::def_kept_argument_init(cls, py::arg("mapping"), &substitution_from_py,
                             "Keeps the caller's mapping (not a copy) as `mapping`.");
  cls.def_property_readonly(
      "scope_bound_vars",
      [](py::handle self) {
        // This is read straight from the walker with no Entry, so it neither refreshes overrides
        // nor reloads the mapping; a new set is returned each time.
        return common::to_py_set(vb::walker_of<SubstitutionTransformer>(self).scope_bound_vars());
      },
      "The variables of the quantifiers whose bodies are being walked, after renaming.");
  vb::def_operations<SubstitutionTransformer>(cls, ReloadMapping{});
  cls.def(
      "_handle_quantifier",
      [](py::handle self, py::handle bound_var, py::handle body, py::handle constructor) {
        // The constructor is checked before the entry is opened, so a wrong class raises before
        // any override or mapping is read.
        core::NodeKind kind = quantifier_kind(constructor);
        Entered entered(self);
        core::VariablePtr var = value_from_py<core::Variable>(bound_var, "bound_var");
        NodePtr walked = vb::node_to_visit(body);
        return vb::run_walk(entered.entry, [&](SubstitutionTransformer& walker) {
          // The qualified call skips virtual dispatch; a Python override that reaches this through
          // super() would otherwise be called again and recurse without end.
          return walker.SubstitutionTransformer::handle_quantifier(var, walked, kind);
        });
      },
      py::arg("bound_var"), py::arg("body"), py::arg("constructor"),
      "Renames the quantifier's variable where a replacement would be caught, then substitutes into the body.");
  cls.def(
      "_generate_fresh_variable",
      [](py::handle self, py::handle base_var, py::iterable forbidden) {
        // Any iterable is accepted; an item that is no Variable raises a TypeError.
        core::VarSet taken;
        common::for_each_back(forbidden, [&](py::handle var) {
          taken.insert(value_from_py<core::Variable>(var, "a forbidden variable"));
        });
        // This runs on the walker itself with the lock held, not through run_walk; the temporary
        // entry stays open until the end of the statement.
        return Entered(self)->SubstitutionTransformer::generate_fresh_variable(
            value_from_py<core::Variable>(base_var, "base_var"), taken);
      },
      py::arg("base_var"), py::arg("forbidden"),
      "The variable with the smallest id at or above base_var's that no forbidden variable carries.");
  cls.def(
      "_rename_bound_variable",
      [](py::handle self, py::handle formula, py::handle old_var, py::handle new_var) {
        Entered entered(self);
        NodePtr walked = vb::node_to_visit(formula);
        core::VariablePtr from = value_from_py<core::Variable>(old_var, "old_var");
        core::VariablePtr to = value_from_py<core::Variable>(new_var, "new_var");
        return vb::run_walk(entered.entry, [&](SubstitutionTransformer& walker) {
          // As with _handle_quantifier, the qualified call keeps a Python override's super() call
          // from coming back to itself.
          return walker.SubstitutionTransformer::rename_bound_variable(walked, from, to);
        });
      },
      py::arg("formula"), py::arg("old_var"), py::arg("new_var"),
      "The formula with the free occurrences of old_var renamed to new_var, without capture.");
  // Gives the class its abstract-method bookkeeping and its own dispatch table, as a Python
  // subclass would get them.
  vb::finish_walker_class(cls);
}

}  // namespace

PYBIND11_MODULE(substitutions, m) {
  m.doc() = "Capture-avoiding substitution, composition of substitutions and unification with occur check.";

  // The names this module takes from the modules it builds on, in load order.
  const std::pair<const char*, std::vector<const char*>> imports[] = {
      {"core.ast",
       {"Term", "Formula", "Variable", "Constant", "FunctionApp", "PredicateApp", "Equality", "Forall", "Exists",
        "free_variables", "bound_variables"}},
      {"core.sorts", {"is_compatible", "sort_of_term"}},
      {"core.visitors", {"ASTTransformer"}},
      {"core.exceptions", {"UnificationError", "SortMismatchError"}},
  };
  // Importing core.ast first also loads core.sorts, which installs the string hasher before any
  // node is hashed here.
  for (const auto& [module_name, names] : imports) {
    py::module_ module = py::module_::import(module_name);
    for (const char* name : names) m.attr(name) = module.attr(name);
  }

  // core.visitors is imported above, so ASTTransformer is already registered when the transformer
  // class names it as its base.
  bind_transformer(m);

  m.def(
      "_validate_mapping_sorts",
      [](py::handle mapping) { core::validate_mapping_sorts(substitution_from_py(mapping)); }, py::arg("mapping"),
      "Raises SortMismatchError for the first binding whose term's sort does not fit its variable's sort.");
  m.def("substitute_term", &substitute_py<&core::substitute_term>, py::arg("term"), py::arg("mapping"),
        "The term with the substitution applied, after checking the sorts of the whole mapping.");
  m.def("substitute_formula", &substitute_py<&core::substitute_formula>, py::arg("formula"), py::arg("mapping"),
        "The formula with the substitution applied without capture, after checking the sorts of the mapping.");
  // The same as substitute_term with the two arguments swapped: apply_substitution(s, t) is
  // substitute_term(t, s).
  m.def(
      "apply_substitution",
      [](py::handle subst, py::object term) { return substitute_py<&core::substitute_term>(term, subst); },
      py::arg("subst"), py::arg("term"), "substitute_term with the substitution first.");
  m.def(
      "compose_substitutions",
      [](py::handle s1, py::handle s2) {
        // Both mappings are read while the lock is still held, because reading them may call
        // Python code.
        Substitution first = substitution_from_py(s1), second = substitution_from_py(s2);
        return substitution_to_py(
            common::without_interpreter_lock([&] { return core::compose_substitutions(first, second); }));
      },
      py::arg("s1"), py::arg("s2"), "The substitution that applies s2 first and then s1.");
  m.def(
      "unify_terms",
      [](py::handle t1, py::handle t2, py::handle subst) {
        NodePtr a = vb::node_to_visit(t1), b = vb::node_to_visit(t2);
        // None means no starting substitution; an empty dictionary is still passed as a start,
        // which makes it a separate case from None.
        std::optional<Substitution> start;
        if (!subst.is_none()) start = substitution_from_py(subst);
        return substitution_to_py(common::without_interpreter_lock(
            [&] { return start ? core::unify_terms(a, b, &*start) : core::unify_terms(a, b); }));
      },
      py::arg("t1"), py::arg("t2"), py::arg("subst") = py::none(),
      "A most general unifier of two terms, extending subst; raises UnificationError or SortMismatchError.");
  m.def(
      "unify_formulas",
      [](py::handle f1, py::handle f2) {
        // Both arguments pass node_to_visit, so anything that is not an exact engine node is
        // refused before the lock is released.
        NodePtr a = vb::node_to_visit(f1), b = vb::node_to_visit(f2);
        return substitution_to_py(common::without_interpreter_lock([&] { return core::unify_formulas(a, b); }));
      },
      py::arg("f1"), py::arg("f2"), "A most general unifier of two predicate applications or two equalities.");
  common::refuse_none_self(m);
  common::pickle_by_reference(m);
}
