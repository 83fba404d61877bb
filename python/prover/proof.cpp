// prover.proof: the derivation the resolution engine returns.
#include "python/common/bindings.hpp"
#include "python/common/pickle_by_reference.hpp"
#include "python/common/records.hpp"
#include "prover/proof.hpp"

#include <string>
#include <unordered_map>

namespace py = pybind11;
using namespace bindings;
using prover::ProofDAG;
using prover::ProofStep;

namespace {

std::vector<std::int64_t> parents_from_py(py::handle obj) {
  if (py::isinstance<py::str>(obj) || !common::is_iterable(obj))
    throw core::TypeError("parents must be a sequence of step indices, got " + common::class_text(obj));
  std::vector<std::int64_t> out;
  common::for_each_back(obj, [&](py::handle item) {
    if (py::isinstance<py::bool_>(item)) throw core::TypeError("a parent must be an integer, got <class 'bool'>");
    out.push_back(common::int64_from_py(item, "a parent"));
  });
  return out;
}

py::tuple parents_to_py(const ProofStep& step) {
  py::tuple out(step.parents.size());
  for (std::size_t i = 0; i < step.parents.size(); ++i) out[i] = py::int_(step.parents[i]);
  return out;
}

py::tuple steps_to_py(const ProofDAG& dag) {
  py::tuple out(dag.steps.size());
  for (std::size_t i = 0; i < dag.steps.size(); ++i) out[i] = py::cast(dag.steps[i]);
  return out;
}

// A derivation pickles flat, as one table that core.ast rebuilds in one
// loop (its _node_from_entries), each entry after those it refers to: first
// the atoms of every step's clause, each distinct subnode once (the steps
// of a derivation share most of their subterms: a rewrite changes one
// position of its parent), then for each step its literals, its clause and
// the step itself, and the derivation last, of the class of the object
// pickled.  A derivation that rewrites a term of depth d step by step is
// written in room linear in d, where pickling its steps one by one would
// write each step's term whole.
class DagPickle {
 public:
  py::tuple reduce(py::handle self) {
    const ProofDAG& dag = common::record_of<ProofDAG>(self);
    py::list atoms;
    for (const ProofStep& step : dag.steps)
      for (const prover::Literal& literal : step.clause.literals()) atoms.append(py::cast(literal.atom()));
    py::tuple written = ast_.attr("_entries_of_nodes")(atoms);
    entries_ = py::list(written[0]);
    const py::tuple atom_numbers = written[1];
    std::size_t next_atom = 0;
    py::tuple steps(dag.steps.size());
    for (std::size_t i = 0; i < dag.steps.size(); ++i) {
      const ProofStep& step = dag.steps[i];
      py::tuple literals(step.clause.size());
      std::size_t k = 0;
      for (const prover::Literal& literal : step.clause.literals())
        literals[k++] = append(py::type::of<prover::Literal>(),
                               py::make_tuple(atom_numbers[next_atom++], py::bool_(literal.positive())));
      py::int_ clause = append(py::type::of<prover::Clause>(), py::make_tuple(literals));
      steps[i] = append(py::type::of<ProofStep>(), py::make_tuple(clause, rule_text(step.rule), parents_to_py(step)));
    }
    append(py::type::handle_of(self), py::make_tuple(steps));
    return py::make_tuple(ast_.attr("_node_from_entries"), py::make_tuple(py::tuple(entries_)));
  }

 private:
  // An entry whose first argument refers to earlier entries.
  py::int_ append(py::handle make, py::tuple args) {
    entries_.append(py::make_tuple(make, args, no_keywords_, first_argument_));
    return py::int_(py::len(entries_) - 1);
  }
  // One string object per rule, which the pickle writes once.
  py::str rule_text(const std::string& rule) {
    auto [known, added] = rules_.try_emplace(rule);
    if (added) known->second = py::str(rule);
    return known->second;
  }

  py::module_ ast_ = py::module_::import("core.ast");
  py::list entries_;
  const py::dict no_keywords_;
  const py::tuple first_argument_ = py::make_tuple(0);
  std::unordered_map<std::string, py::str> rules_;
};

}  // namespace

PYBIND11_MODULE(proof, m) {
  m.doc() = "Proof records of the classical resolution engine.";
  py::module_::import("core.exceptions");
  py::module_::import("prover.clausifier");

  py::class_<ProofStep> step(m, "ProofStep",
                             "One step of a derivation: its clause, the rule that produced it ('Axiom', "
                             "'NegatedGoal', 'Definition', 'BinaryResolution', 'Factoring', 'Paramodulation', "
                             "'EqualityResolution', 'EqualityFactoring', 'Demodulation') and the indices of its "
                             "parent steps.");
  common::bind_record(
      step, common::RecordStyle{}, common::constructor([](py::handle clause, py::handle rule, py::handle parents) {
        return ProofStep{*common::value_from_py<prover::Clause>(clause, "clause"), common::string_from_py(rule, "rule"),
                         parents_from_py(parents)};
      }),
      common::field("clause", [](const ProofStep& s) { return std::make_shared<prover::Clause>(s.clause); }),
      common::field("rule", &ProofStep::rule), common::field("parents", parents_to_py, py::tuple()));

  py::class_<ProofDAG> dag(m, "ProofDAG",
                           "The derivation of the empty clause: the steps the refutation uses, each after its "
                           "parents, the empty clause last.");
  common::bind_record(
      dag, common::RecordStyle{}, common::constructor([](py::handle steps) {
        if (py::isinstance<py::str>(steps) || !common::is_iterable(steps))
          throw core::TypeError("steps must be a sequence of ProofStep, got " + common::class_text(steps));
        ProofDAG out;
        common::for_each_back(steps, [&](py::handle item) {
          if (!py::isinstance<ProofStep>(item))
            throw core::TypeError("a step must be a ProofStep, got " + common::class_text(item));
          out.steps.push_back(common::record_of<ProofStep>(item));
        });
        return out;
      }),
      common::field("steps", steps_to_py, py::tuple()));
  dag.attr("__reduce__") = py::cpp_function([](py::handle self) { return DagPickle().reduce(self); },
                                            py::name("__reduce__"), py::is_method(dag));

  m.def(
      "check_derivation",
      [](const ProofDAG& proof) {
        // The check reads and builds no Python object.
        common::InterpreterLockReleasedLate released;
        return prover::check_derivation(proof);
      },
      py::arg("proof"),
      "Re-derives every step from its parents by its rule: an empty string when the derivation holds and ends in "
      "the empty clause, else the first fault found.");
  common::refuse_none_self(m);
  common::pickle_by_reference(m);
}
