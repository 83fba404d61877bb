// constructive.resolution: prefixed resolution over the matrix paths, the
// relational translation into classical logic, and the prover that chooses.
//
// This file holds the module's face and the prefixed half: literals,
// clauses, the derivation records, clausify_prefixed, the single inference
// steps and PrefixedResolutionProver.  The translation half and the combined
// prover are in the companion file resolution_translation.cpp, bound through
// register_translation (resolution_parts.hpp); the helpers both halves use
// are declared in resolution_values.hpp and defined in the companion
// resolution_values.cpp.
//
// The prefixed search runs in the engine without the interpreter lock.  The
// classes that a proof builds are looked up in this module's globals when a
// proof starts, so that callers may replace them.
#include "python/common/bindings.hpp"
#include "python/common/call_back.hpp"
#include "python/common/pickle_by_reference.hpp"
#include "python/common/records.hpp"
#include "python/common/settings.hpp"

#include <array>
#include <limits>
#include <optional>

#include "config/defaults.hpp"
#include "constructive/common.hpp"
#include "python/constructive/formula_tree.hpp"
#include "python/constructive/prefix_values.hpp"
#include "constructive/resolution.hpp"
#include "python/constructive/resolution_parts.hpp"
#include "python/constructive/resolution_values.hpp"
#include "core/interrupt.hpp"
#include "core/parser.hpp"

namespace py = pybind11;
using namespace bindings;
using namespace constructive;
using namespace bindings::prefix_values;
using namespace bindings::resolution_bindings;

namespace {

// ---------------------------------------------------------------------------
// Literals and clauses
// ---------------------------------------------------------------------------
const PrefixedLiteral& literal_of(py::handle obj) {
  // Checks the type before reading the record, so an item that is not a PrefixedLiteral raises a
  // TypeError naming its class instead of failing inside the record lookup; the clause constructor
  // calls this for each item it is given.
  if (!py::isinstance<PrefixedLiteral>(obj))
    throw core::TypeError("a prefixed clause holds PrefixedLiteral objects, got " + common::class_text(obj));
  return common::record_of<PrefixedLiteral>(obj);
}

// `what` names the argument in the error text, for example "c1" for resolve_prefixed_clauses or
// "an initial clause" for _search_refutation; it defaults to "clause".
const PrefixedClause& clause_of(py::handle obj, const char* what = "clause") {
  if (!py::isinstance<PrefixedClause>(obj))
    throw core::TypeError(std::string(what) + " must be a PrefixedClause, got " + common::class_text(obj));
  return common::record_of<PrefixedClause>(obj);
}

// A clause's literals: the collection it was built from, or a new frozenset
// of the literals of a clause that the engine made.
py::object literal_set(const PrefixedClause& c) {
  // A clause built from Python hands back the very collection it was built from, so `literals`
  // returns what the caller passed; only clauses that the engine made fall through to a freshly
  // built frozenset.
  if (py::object given = common::origin_of(c)) return given;
  py::set out;
  for (std::size_t i = 0; i < c.size(); ++i) common::add_to_set(out, py::cast(c.literal(i)));
  return py::frozenset(out);
}

// Only Python ints are accepted; a value that fits in a long long is taken directly, and a larger
// one, such as 2**70, is rebuilt from its decimal text so that no digits are lost.
Polarity polarity_from_py(py::handle value) {
  if (!py::isinstance<py::int_>(value))
    throw core::TypeError("polarity must be an integer, got " + common::class_text(value));
  int overflow = 0;
  // With an out-of-range value this call sets overflow to a nonzero value instead of raising,
  // which sends such values to the decimal path below.
  long long v = PyLong_AsLongLongAndOverflow(value.ptr(), &overflow);
  if (!overflow) return Polarity(v);
  return Polarity::from_decimal(common::str_back(value));
}

// The inverse of polarity_from_py: a small polarity becomes an int directly, and a large one is
// parsed back from its base-10 text, so a polarity of any size keeps its value through Python.
py::int_ polarity_to_py(const PrefixedLiteral& l) {
  const Polarity& p = l.polarity();
  if (p.is_small()) return py::int_(p.small());
  return py::reinterpret_steal<py::int_>(PyLong_FromString(p.to_string().c_str(), nullptr, 10));
}

// The constructor converts each argument through its own converter (prefix, polarity, atom node);
// `prefix` and `atom` read the record's members, while `polarity` goes through polarity_to_py.
void bind_literal(py::module_& m) {
  py::class_<PrefixedLiteral> cls(m, "PrefixedLiteral", "A signed atom under a world prefix.");
  common::bind_record(
      cls, common::RecordStyle{}, common::constructor([](py::handle prefix, py::handle polarity, py::handle atom) {
        return PrefixedLiteral(prefix_from_py(prefix), polarity_from_py(polarity), common::to_node(atom));
      }),
      common::field("prefix", &PrefixedLiteral::prefix), common::field("polarity", &polarity_to_py),
      common::field("atom", &PrefixedLiteral::atom));
  // substitute, variables and constants act only on the prefix; the atom is left untouched and
  // contributes no symbols.
  cls.def("negate", &PrefixedLiteral::negate, "The literal with the other polarity.")
      .def(
          "substitute", [](const PrefixedLiteral& l, py::handle s) { return l.substitute(subst_from_py(s)); },
          py::arg("subst"), "The literal with the substitution applied to its prefix.")
      .def("variables", [](const PrefixedLiteral& l) { return symbol_set(l.prefix().variables()); })
      .def("constants", [](const PrefixedLiteral& l) { return symbol_set(l.prefix().constants()); })
      .def("to_string", &PrefixedLiteral::to_string)
      .def("__str__", &PrefixedLiteral::to_string);
}

// The shared_ptr holder lets clauses that the engine returns and clauses built in Python share one
// Python type.
void bind_clause(py::module_& m) {
  py::class_<PrefixedClause, std::shared_ptr<PrefixedClause>> cls(
      m, "PrefixedClause", "A disjunction of prefixed literals: a path of the matrix.");
  // The literals collection is kept as the clause's origin, which is what literal_set returns; the
  // field's default is an empty frozenset.
  common::bind_record(cls, common::RecordStyle{}, common::constructor([](py::handle literals) {
                        std::vector<PrefixedLiteral> lits;
                        // Each item passes through literal_of, so a single non-literal raises a
                        // TypeError before any clause is built.
                        common::for_each_back(literals, [&](py::handle item) { lits.push_back(literal_of(item)); });
                        return common::holding_origin(PrefixedClause(lits), literals);
                      }),
                      common::field("literals", &literal_set, py::frozenset(py::set())));
  // __bool__ is false only for the empty clause, which is the clause that a refutation derives.
  cls.def("__len__", &PrefixedClause::size)
      .def("__bool__", [](const PrefixedClause& c) { return !c.empty(); })
      .def("is_empty", &PrefixedClause::empty)
      .def(
          "substitute", [](const PrefixedClause& c, py::handle s) { return c.substitute(subst_from_py(s)); },
          py::arg("subst"), "The clause of the substituted literals (equal ones merge).")
      .def("variables", [](const PrefixedClause& c) { return symbol_set(c.variables()); })
      .def("constants", [](const PrefixedClause& c) { return symbol_set(c.constants()); })
      .def("to_string", &PrefixedClause::to_string)
      .def("__str__", &PrefixedClause::to_string);
}
// Each field holds the caller's object unchanged, and equality compares all six fields through
// StepRecord.
struct PyStep {
  py::object id, rule_name, premise_ids, clause, substitution, parent_literals;
  bool operator==(const PyStep& o) const;
};
using StepRecord = common::ObjectRecord<PyStep, &PyStep::id, &PyStep::rule_name, &PyStep::premise_ids, &PyStep::clause,
                                        &PyStep::substitution, &PyStep::parent_literals>;
bool PyStep::operator==(const PyStep& o) const { return StepRecord::equal(*this, o); }

// The records' fields hold the caller's values: what they run of their own
// goes through common/call_back.hpp.
using common::attribute_back;
using common::call_method_back;

// parent_literals is left out of the dict; clause and substitution are turned into text and a dict
// by calling their own methods, so whatever objects the fields hold must provide to_string and
// to_dict.
py::dict step_dict(const PyStep& s) {
  py::dict d;
  d["id"] = s.id;
  d["rule"] = s.rule_name;
  d["premises"] = common::list_back(s.premise_ids);
  d["clause"] = call_method_back(s.clause, "to_string");
  d["substitution"] = call_method_back(s.substitution, "to_dict");
  return d;
}

void bind_step(py::module_& m) {
  py::class_<PyStep> cls(m, "PrefixedResolutionStep", "One step of a prefixed resolution derivation.");
  common::bind_record(cls, common::RecordStyle{},
                      common::constructor([](py::object id, py::object rule_name, py::object premise_ids,
                                             py::object clause, py::object substitution, py::object parent_literals) {
                        // A None substitution becomes an empty PrefixSubstitution, which gives
                        // step_dict's to_dict call an object to work on.
                        if (substitution.is_none()) substitution = py::cast(PrefixSubstitution());
                        return PyStep{std::move(id),     std::move(rule_name),    std::move(premise_ids),
                                      std::move(clause), std::move(substitution), std::move(parent_literals)};
                      }),
                      common::field("id", &PyStep::id), common::field("rule_name", &PyStep::rule_name),
                      common::field("premise_ids", &PyStep::premise_ids), common::field("clause", &PyStep::clause),
                      common::field("substitution", &PyStep::substitution, py::none()),
                      common::field("parent_literals", &PyStep::parent_literals, py::none()));
  cls.def("to_dict", &step_dict);
}

// Seven caller-held fields; equality compares all of them, and bind_mutable below lets each one be
// reassigned.
struct PyProofResult {
  py::object is_valid, target, premises, steps, empty_clause_id, substitution, multiplicity;
  bool operator==(const PyProofResult& o) const;
};
using ProofResultRecord =
    common::ObjectRecord<PyProofResult, &PyProofResult::is_valid, &PyProofResult::target, &PyProofResult::premises,
                         &PyProofResult::steps, &PyProofResult::empty_clause_id, &PyProofResult::substitution,
                         &PyProofResult::multiplicity>;
bool PyProofResult::operator==(const PyProofResult& o) const { return ProofResultRecord::equal(*this, o); }

// Target and premises are reported as text, while each step is converted through its own to_dict
// method, so a replaced step object works as long as it provides that method.
py::dict proof_dict(const PyProofResult& r) {
  py::dict d;
  d["is_valid"] = r.is_valid;
  d["target"] = text_of(r.target);
  d["premises"] = texts_of(r.premises);
  d["multiplicity"] = r.multiplicity;
  d["empty_clause_id"] = r.empty_clause_id;
  d["substitution"] = call_method_back(r.substitution, "to_dict");
  py::list steps;
  common::for_each_back(r.steps, [&](py::handle s) { steps.append(call_method_back(s, "to_dict")); });
  d["steps"] = steps;
  return d;
}

// A text that a report joins: TypeError when it is not a string.
std::string text_part(py::handle value, const char* what) { return common::string_from_py(value, what); }

// Builds the report line by line and joins the lines with newlines, leaving no trailing newline;
// the premises line appears only when there are premises, the steps section only when there are
// steps, and the substitution section only when the mapping is truthy. Each step prints as "  [id]
// clause (rule from p1, p2)", and the " from" part is dropped when a step has no premise ids.
std::string proof_text(const PyProofResult& r) {
  std::vector<std::string> lines{"=== Prefixed Resolution Proof (IPC) ===", "Target: " + text_of(r.target)};
  if (common::length_back(r.premises) > 0) lines.push_back("Premises: " + joined_texts(r.premises));
  lines.push_back(std::string("Status: ") +
                  (truth_of(r.is_valid) ? "VALID (Intuitionistically Proven)" : "UNPROVABLE"));
  lines.push_back("Multiplicity: " + str_of(r.multiplicity));
  if (common::length_back(r.steps) > 0) {
    lines.push_back("Derivation Steps:");
    common::for_each_back(r.steps, [&](py::handle s) {
      std::string line = "  [" + text_part(attribute_back(s, "id"), "a step id") + "] " +
                         text_part(call_method_back(attribute_back(s, "clause"), "to_string"), "a clause text") + " (" +
                         text_part(attribute_back(s, "rule_name"), "a rule name");
      py::object ids = attribute_back(s, "premise_ids");
      if (common::length_back(ids) > 0) {
        line += " from ";
        bool first = true;
        common::for_each_back(ids, [&](py::handle id) {
          if (!first) line += ", ";
          first = false;
          line += text_part(id, "a premise id");
        });
      }
      lines.push_back(line + ")");
    });
  }
  // Each mapping item pairs a prefix variable with a sequence of symbols whose names are joined
  // with "."; for example, a variable V bound to symbols a and b prints as "  sigma(V) = a.b".
  py::object mapping = attribute_back(r.substitution, "mapping");
  if (truth_of(mapping)) {
    lines.push_back("Prefix Substitution:");
    common::for_each_back(call_method_back(mapping, "items"), [&](py::handle item) {
      py::tuple pair = py::reinterpret_borrow<py::tuple>(item);
      std::string names;
      bool first = true;
      common::for_each_back(pair[1], [&](py::handle s) {
        if (!first) names += ".";
        first = false;
        names += text_part(attribute_back(s, "name"), "a prefix symbol name");
      });
      lines.push_back("  sigma(" + text_part(attribute_back(pair[0], "name"), "a prefix variable name") +
                      ") = " + names);
    });
  }
  std::string out;
  // A newline is placed before every line except the first.
  for (std::size_t i = 0; i < lines.size(); ++i) out += (i ? "\n" : "") + lines[i];
  return out;
}

void bind_proof_result(py::module_& m) {
  py::class_<PyProofResult> cls(m, "PrefixedResolutionProofResult", "The outcome of a prefixed resolution proof.");
  // The field names are listed in the same order as the members of ProofResultRecord.
  ProofResultRecord::bind_mutable(
      cls, {"is_valid", "target", "premises", "steps", "empty_clause_id", "substitution", "multiplicity"});
  cls.def("to_dict", &proof_dict).def("to_string", &proof_text).def("__str__", &proof_text);
}

// ---------------------------------------------------------------------------
// Prefixed resolution
// ---------------------------------------------------------------------------
py::object tree_class() { return py::module_::import("constructive.matrix").attr("FormulaTree"); }

// The multiplicity of clausify_prefixed, raised to 1, is passed on to the
// tree as it is; `in_use` is the whole count it stands for (beyond 64 bits
// the largest, which the tree refuses where it would copy).
py::object clausify_multiplicity(py::handle value, std::int64_t& in_use) {
  py::object raised = count_raised_to_one(value);
  in_use = common::count_for_use(raised, "multiplicity");
  return raised;
}

// Normalizes the target, and the premises only when they are given and truthy. It then checks the
// size limits, builds the tree through the FormulaTree class of constructive.matrix (looked up on
// each call), and reads the clauses from that tree's engine. It returns the pair (clauses, tree).
py::tuple clausify(py::handle target, py::handle premises, py::handle multiplicity) {
  core::NodePtr t = normalize_formula(common::to_node(target));
  std::vector<core::NodePtr> given;
  if (!premises.is_none() && truth_of(premises)) given = normalized(common::formulas_from_py(premises));
  std::int64_t m = 1;
  py::object passed = clausify_multiplicity(multiplicity, m);
  // a matrix too large to list is refused before its tree is built
  const std::uint64_t leaves = leaf_count(t, given);
  // The leaf count is taken at multiplicity 1, so an oversized matrix is refused whatever
  // multiplicity was asked for.
  if (leaves > kMaxPathLeaves)
    throw core::ValueError("the matrix has too many leaves to list its paths (" + std::to_string(leaves) +
                           " leaves at multiplicity 1; the limit is " + std::to_string(kMaxPathLeaves) +
                           " leaves on all paths)");
  // The higher multiplicity's path limits are checked only when the multiplicity-1 tree has
  // copies, as reported by has_copies.
  if (m > 1) {
    FormulaTree base(t, given, 1);
    if (has_copies(base)) check_path_limits(paths_at_multiplicity(base, m));
  }
  py::object tree = common::call_back_keywords(
      tree_class(),
      py::dict(py::arg("target") = t, py::arg("premises") = node_list(given), py::arg("multiplicity") = passed));
  // The cast requires the object built by FormulaTree to be a PyFormulaTree; any other class makes
  // the cast throw.
  const auto& engine = *tree.cast<const formula_tree::PyFormulaTree&>().engine;
  py::list clauses;
  for (auto& c : clauses_of(engine)) clauses.append(py::cast(std::move(c)));
  return py::make_tuple(clauses, tree);
}

// Turns an engine refutation into Python records: ids become strings, and parents becomes a pair,
// or None when there are none. is_valid is set to True here because only a found refutation
// reaches this function.
py::object make_proof_result(PrefixedRefutation r, const core::NodePtr& target,
                             const std::vector<core::NodePtr>& premises, py::object multiplicity) {
  py::tuple steps(r.steps.size());
  for (std::size_t i = 0; i < r.steps.size(); ++i) {
    auto& s = r.steps[i];
    py::tuple ids(s.premise_ids.size());
    for (std::size_t k = 0; k < s.premise_ids.size(); ++k) ids[k] = py::str(s.premise_ids[k]);
    py::object parents = s.parents ? py::object(py::make_tuple(s.parents->first, s.parents->second)) : py::none();
    steps[i] = py::cast(PyStep{py::str(s.id), py::str(s.rule), ids, py::cast(std::move(s.clause)),
                               py::cast(std::move(s.subst)), parents});
  }
  return py::cast(PyProofResult{py::bool_(true), py::cast(target), node_tuple(premises), steps,
                                py::str(r.empty_clause_id), py::cast(std::move(r.subst)), std::move(multiplicity)});
}

// The constructor passes both settings through count_raised_to_one, but def_readwrite lets a
// caller assign any object later; max_multiplicity is checked again by count_for_use when prove
// runs.
struct PrefixedProver {
  py::object max_multiplicity;
  py::object max_steps;  // kept for the caller; the prefixed search does not read it
};

// Python conversion and the max_multiplicity check happen while the interpreter lock is held;
// normalization and the search run with the lock released. t and given are replaced by their
// normalized forms, so the result reports the normalized target and premises.
py::object prove_prefixed_from_py(const PrefixedProver& p, py::handle target, py::handle premises) {
  core::NodePtr t = common::formula_from_py(target, "target");
  std::vector<core::NodePtr> given = common::premises_from_py(premises);
  const std::int64_t max_multiplicity = common::count_for_use(p.max_multiplicity, "max_multiplicity");
  std::optional<PrefixedProof> found;
  {
    common::InterpreterLockReleased released;
    t = normalize_formula(t);
    given = normalized(given);
    found = prove_prefixed(t, given, max_multiplicity, PrefixedSearchLimits{});
  }
  // None when no multiplicity up to the bound yields a refutation.
  if (!found) return py::none();
  return make_proof_result(std::move(found->refutation), t, given, py::int_(found->multiplicity));
}

// Searches the given initial clauses under the symbol order read from the tree, at the one
// multiplicity the caller names. The premises are converted only once a refutation has been found,
// and the multiplicity is reported exactly as it was passed.
py::object search_from_py(const PrefixedProver&, py::handle target, py::handle premises, py::handle clauses,
                          py::handle tree, py::handle multiplicity) {
  std::vector<PrefixedClause> initial;
  common::for_each_back(clauses, [&](py::handle c) { initial.push_back(clause_of(c, "an initial clause")); });
  SymbolOrder order = order_from_py(tree);
  std::optional<PrefixedRefutation> found;
  {
    common::InterpreterLockReleased released;
    found = search_refutation(initial, order, PrefixedSearchLimits{});
  }
  if (!found) return py::none();
  std::vector<core::NodePtr> given = common::formulas_or_none_from_py(premises);
  return make_proof_result(std::move(*found), common::to_node(target), given,
                           py::reinterpret_borrow<py::object>(multiplicity));
}

// Each inference becomes the 4-tuple (clause, unifier, first literal, second literal), as the
// docstrings of the two inference functions below describe.
py::list inferences_to_py(std::vector<Inference> items) {
  py::list out;
  for (auto& i : items)
    out.append(py::make_tuple(py::cast(std::move(i.clause)), py::cast(std::move(i.unifier)), i.first, i.second));
  return out;
}

// None stands for the empty substitution.
PrefixSubstitution start_of(py::handle subst) { return subst.is_none() ? PrefixSubstitution() : subst_from_py(subst); }

// Without a tree there is no symbol order, and the inference functions receive a null pointer in
// its place.
std::optional<SymbolOrder> order_or_none(py::handle tree) {
  if (tree.is_none()) return std::nullopt;
  return order_from_py(tree);
}

void bind_prefixed(py::module_& m) {
  m.def("clausify_prefixed", &clausify, py::arg("target"), py::arg("premises") = py::none(),
        py::arg("multiplicity") = 1, "The prefixed clauses of the matrix paths, with the formula tree they come from.");
  m.def(
      "resolve_prefixed_clauses",
      [](py::handle c1, py::handle c2, py::handle subst, py::handle tree) {
        auto order = order_or_none(tree);
        return inferences_to_py(
            resolve_clauses(clause_of(c1, "c1"), clause_of(c2, "c2"), start_of(subst), order ? &*order : nullptr));
      },
      py::arg("c1"), py::arg("c2"), py::arg("subst") = py::none(), py::arg("tree") = py::none(),
      "Every resolvent of the two clauses: (clause, unifier, literal of c1, literal of c2).");
  m.def(
      "factor_prefixed_clause",
      [](py::handle clause, py::handle subst, py::handle tree) {
        auto order = order_or_none(tree);
        return inferences_to_py(factor_clause(clause_of(clause), start_of(subst), order ? &*order : nullptr));
      },
      py::arg("clause"), py::arg("subst") = py::none(), py::arg("tree") = py::none(),
      "Every factor of the clause: (clause, unifier, first literal, second literal).");

  py::class_<PrefixedProver> cls(m, "PrefixedResolutionProver",
                                 "Prefixed resolution over the matrix paths, with rising multiplicity.");
  cls.def(py::init([](py::handle max_multiplicity, py::handle max_steps) {
            return PrefixedProver{count_raised_to_one(max_multiplicity), count_raised_to_one(max_steps)};
          }),
          py::arg("max_multiplicity") = config::kMaxMultiplicity, py::arg("max_steps") = config::kMaxSteps)
      .def_readwrite("max_multiplicity", &PrefixedProver::max_multiplicity)
      .def_readwrite("max_steps", &PrefixedProver::max_steps)
      .def("prove", &prove_prefixed_from_py, py::arg("target"), py::arg("premises") = py::none(),
           "A PrefixedResolutionProofResult, or None when no multiplicity up to the bound gives a refutation.")
      .def("_search_refutation", &search_from_py, py::arg("target"), py::arg("premises"), py::arg("initial_clauses"),
           py::arg("tree"), py::arg("multiplicity"));
  common::bind_rebuilt_from(cls, {"max_multiplicity", "max_steps"});
  // The prover is built by its class name through prove_with_class, so a class that a caller has
  // put in place under that name in the module is the one used.
  m.def(
      "prove_prefixed_resolution",
      [](py::handle formula, py::handle premises, py::handle max_multiplicity, py::handle max_steps) {
        return prove_with_class(
            "PrefixedResolutionProver",
            py::dict(py::arg("max_multiplicity") = max_multiplicity, py::arg("max_steps") = max_steps), formula,
            premises);
      },
      py::arg("formula"), py::arg("premises") = py::none(), py::arg("max_multiplicity") = config::kMaxMultiplicity,
      py::arg("max_steps") = config::kMaxSteps);
}
}  // namespace

PYBIND11_MODULE(resolution, m) {
  m.doc() = "Intuitionistic resolution: prefixed resolution, the relational translation, and both in turn.";
  common::refuse_bare_new();
  // The module pointer is stored before anything is bound, so that later lookups of names in the
  // module's globals find this module.
  g_module = m.ptr();
  // These imports are unconditional: an ImportError from any of them fails this module's import,
  // unlike the engine modules in the loop below.
  py::module_::import("core.ast");
  py::module_::import("core.parser");
  py::module_::import("core.sorts");
  py::module_::import("constructive.common");
  py::module_::import("constructive.prefix");
  py::module_::import("constructive.matrix");
  // The classical engine's modules; each name is looked up again when a proof
  // runs, so a module that is missing here is only needed then.
  for (auto [name, home] : {std::pair{"Signature", "core.signature"}, std::pair{"SolverConfig", "config"},
                            std::pair{"TheoremProver", "prover.engine"}, std::pair{"ProofDAG", "prover.proof"}}) {
    // Only an ImportError or an AttributeError is swallowed, leaving that name unset until a proof
    // looks it up again; any other error propagates and fails the import.
    try {
      m.attr(name) = py::module_::import(home).attr(name);
    } catch (py::error_already_set& e) {
      if (!e.matches(PyExc_ImportError) && !e.matches(PyExc_AttributeError)) throw;
    }
  }
  // The order of these calls sets the order in which names and classes appear;
  // register_translation binds the translation half and the combined prover last.
  bind_literal(m);
  bind_clause(m);
  bind_step(m);
  bind_proof_result(m);
  bind_prefixed(m);
  register_translation(m);
  py::list names;
  // __all__ holds sixteen public names; the underscored _search_refutation method and the
  // _extract_predicate_names function are not among them.
  for (const char* name :
       {"PrefixedLiteral", "PrefixedClause", "PrefixedResolutionStep", "PrefixedResolutionProofResult",
        "clausify_prefixed", "resolve_prefixed_clauses", "factor_prefixed_clause", "PrefixedResolutionProver",
        "prove_prefixed_resolution", "translate_ipc_to_fol", "get_frame_axioms", "TranslationResolutionResult",
        "TranslationResolutionProver", "prove_translation_resolution", "ConstructiveResolutionProver",
        "prove_resolution"})
    names.append(name);
  m.attr("__all__") = names;
  // Both calls run last, after every class and function has been bound.
  common::refuse_none_self(m);
  common::pickle_by_reference(m);
}
