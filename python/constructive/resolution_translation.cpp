// The relational translation of constructive.resolution as Python sees it:
// translate_ipc_to_fol, the frame axioms, TranslationResolutionResult and
// TranslationResolutionProver, and the combined ConstructiveResolutionProver
// with prove_resolution.  A companion file of the module
// (python/constructive/resolution.cpp), whose init binds them through
// register_translation (resolution_parts.hpp).
//
// The translation prover hands its classical problem to the names
// TheoremProver, Signature, SolverConfig and ProofDAG, and the combined
// prover builds PrefixedResolutionProver and TranslationResolutionProver,
// all looked up in the module's globals when a proof starts, so that callers
// may replace them.  What a proof builds in the engine is let go of in the
// background once its deadline has passed.

#include <chrono>
#include <string>
#include <vector>

#include "python/constructive/resolution_parts.hpp"

#include "python/common/bindings.hpp"
#include "python/common/call_back.hpp"
#include "python/common/settings.hpp"
#include "config/defaults.hpp"
#include "python/constructive/resolution_values.hpp"
#include "constructive/translation.hpp"
#include "core/interrupt.hpp"
#include "core/release.hpp"
#include "core/signature.hpp"
#include "core/sorts.hpp"
#include "python/prover/engine_call.hpp"
using namespace bindings;

namespace bindings::resolution_bindings {

using namespace constructive;

namespace {

struct PyTranslationResult {
  py::object is_valid, target_ipc, premises_ipc, target_fol, premises_fol, frame_axioms, proof_dag;
  bool operator==(const PyTranslationResult& o) const;
};
using TranslationResultRecord =
    common::ObjectRecord<PyTranslationResult, &PyTranslationResult::is_valid, &PyTranslationResult::target_ipc,
                         &PyTranslationResult::premises_ipc, &PyTranslationResult::target_fol,
                         &PyTranslationResult::premises_fol, &PyTranslationResult::frame_axioms,
                         &PyTranslationResult::proof_dag>;
bool PyTranslationResult::operator==(const PyTranslationResult& o) const {
  return TranslationResultRecord::equal(*this, o);
}

py::dict translation_dict(const PyTranslationResult& r) {
  py::dict d;
  d["is_valid"] = r.is_valid;
  d["target_ipc"] = text_of(r.target_ipc);
  d["premises_ipc"] = texts_of(r.premises_ipc);
  d["target_fol"] = text_of(r.target_fol);
  d["premises_fol"] = texts_of(r.premises_fol);
  d["frame_axioms"] = texts_of(r.frame_axioms);
  d["has_proof_dag"] = !r.proof_dag.is_none();
  return d;
}

// (The record's fields are the caller's values: common/call_back.hpp.)
std::string translation_text(const PyTranslationResult& r) {
  std::string out =
      "=== Relational Translation Resolution Proof (IPC -> FOL) ===\nTarget (IPC): " + text_of(r.target_ipc);
  if (common::length_back(r.premises_ipc) > 0) out += "\nPremises (IPC): " + joined_texts(r.premises_ipc);
  out += "\nTarget (FOL): " + text_of(r.target_fol);
  out += std::string("\nStatus: ") +
         (truth_of(r.is_valid) ? "VALID (Proven via FOL Superposition/Resolution)" : "UNPROVABLE");
  out += "\nFrame Axioms Count: " + std::to_string(common::length_back(r.frame_axioms));
  if (!r.proof_dag.is_none())
    out += "\nReconstructed Proof Steps: " +
           std::to_string(common::length_back(common::attribute_back(r.proof_dag, "steps")));
  return out;
}

void bind_translation_result(py::module_& m) {
  py::class_<PyTranslationResult> cls(m, "TranslationResolutionResult",
                                      "The outcome of a proof by the relational translation.");
  TranslationResultRecord::bind_mutable(
      cls, {"is_valid", "target_ipc", "premises_ipc", "target_fol", "premises_fol", "frame_axioms", "proof_dag"});
  cls.def("to_dict", &translation_dict).def("to_string", &translation_text).def("__str__", &translation_text);
}

// ---------------------------------------------------------------------------
// Relational translation
// ---------------------------------------------------------------------------
py::object translate_from_py(py::handle formula, py::handle world_term, py::handle var_counter) {
  core::NodePtr f = common::to_node(formula);
  core::NodePtr world = world_term.is_none() ? root_world() : common::to_node(world_term);
  if (var_counter.is_none()) {
    std::int64_t counter = 1;
    return py::cast(common::without_interpreter_lock([&] { return translate_ipc_to_fol(f, world, counter); }));
  }
  if (!py::isinstance<py::list>(var_counter) || common::length_back(var_counter) == 0)
    throw core::TypeError("var_counter must be a list holding the next variable id, got " +
                          common::class_text(var_counter));
  py::list counter_list = py::reinterpret_borrow<py::list>(var_counter);
  std::int64_t counter = common::int64_from_py(counter_list[0], "the variable counter");
  const std::int64_t before = counter;
  try {
    core::NodePtr out = common::without_interpreter_lock([&] { return translate_ipc_to_fol(f, world, counter); });
    counter_list[0] = py::int_(counter);
    return py::cast(out);
  } catch (...) {
    if (counter != before) counter_list[0] = py::int_(counter);
    throw;
  }
}

py::set names_from_py(py::handle formula) {
  py::set out;
  for (const auto& name : predicate_names(common::to_node(formula))) common::add_to_set(out, py::str(name));
  return out;
}

py::list axioms_from_py(py::handle names) {
  std::vector<std::string> items;
  common::for_each_back(names, [&](py::handle n) {
    if (!py::isinstance<py::str>(n))
      throw core::TypeError("atom names must be strings to be sorted, got " + common::class_text(n));
    items.push_back(common::string_from_py(n, "an atom name"));
  });
  py::list out;
  for (const auto& a : frame_axioms(std::move(items))) out.append(py::cast(a));
  return out;
}

struct TranslationProver {
  py::object max_steps;
  py::object timeout_sec;
};

// The bounds handed to the classical engine: the settings as the whole count
// and the seconds they stand for, so that the engine is never given a value
// it cannot use (a float count, a bool, an int beyond 64 bits).
struct EngineBounds {
  py::int_ max_steps;
  py::float_ timeout_sec;
};

EngineBounds engine_bounds(const TranslationProver& p) {
  return {py::int_(common::count_for_use(p.max_steps, "max_steps")),
          py::float_(common::seconds_for_use(p.timeout_sec, "timeout_sec"))};
}

// The engine's answer to the translated problem.  The engine of
// prover.engine is called directly with the problem's nodes, and its errors
// (each an Exception in Python: no proof, or a failure) give None; another
// engine is called through its prove method, with the premises as a list.
py::object engine_proof(py::handle engine, const core::NodePtr& target, const std::vector<core::NodePtr>& premises,
                        const EngineBounds& p) {
  if (py::isinstance<prover::TheoremProver>(engine)) {
    const auto start = core::ScopedDeadline::Clock::now();
    try {
      return py::cast(engine_call::prove(engine.cast<const prover::TheoremProver&>(), target, premises, p.max_steps,
                                         p.timeout_sec, start));
    } catch (py::error_already_set&) {
      throw;  // the caller's to judge, as another engine's
    } catch (const core::Interrupted&) {
      throw;
    } catch (const std::exception&) {
      return py::none();
    }
  }
  return common::call_back_keywords(
      common::attribute_back(engine, "prove"),
      py::dict(py::arg("target") = target, py::arg("premises") = node_list(premises),
               py::arg("max_steps") = p.max_steps, py::arg("timeout_sec") = p.timeout_sec));
}

// The signature of the translated problem: "R", each atom name and the
// world "w0".  Registering many names takes a while: the time limit is polled.
py::object translation_signature(const std::vector<std::string>& atom_names) {
  core::InterruptPoller poller;
  py::object ind = py::module_::import("core.sorts").attr("Ind");
  py::object signature = common::call_back(global("Signature", "core.signature"));
  py::object register_predicate = common::attribute_back(signature, "register_predicate");
  common::call_back(register_predicate, "R", 2, py::make_tuple(ind, ind));
  for (const auto& n : atom_names) {
    poller.poll();
    common::call_back(register_predicate, n, 1, py::make_tuple(ind));
  }
  common::call_method_back(signature, "register_constant", "w0", ind);
  return signature;
}

// The problem is the engine's (constructive/translation.hpp); the signature,
// the configuration and the classical engine are the classes this module
// holds when the proof starts.  What the proof builds in the engine (the
// problem, the signature's tables) is freed in the background once its
// deadline has passed.
py::object translate_and_prove(const TranslationProver& p, py::handle target, py::handle premises) {
  const core::NodePtr goal = common::formula_from_py(target, "target");
  const std::vector<core::NodePtr> given = common::premises_from_py(premises);
  core::ReleaseOnUnwind<TranslationProblem> problem(
      common::without_interpreter_lock([&] { return normalized_problem(goal, given); }));
  core::ReleaseOnUnwind<std::shared_ptr<core::Signature>> signature_tables;
  py::object signature = translation_signature(problem->atom_names);
  if (py::isinstance<core::Signature>(signature))
    *signature_tables = signature.cast<std::shared_ptr<core::Signature>>();

  common::without_interpreter_lock([&] { translate_problem(*problem); });
  core::ReleaseOnUnwind<std::vector<core::NodePtr>> engine_premises(problem->engine_premises());

  const EngineBounds bounds = engine_bounds(p);
  py::object config = common::call_back_keywords(
      global("SolverConfig", "config"),
      py::dict(py::arg("prover_max_steps") = bounds.max_steps, py::arg("prover_timeout_sec") = bounds.timeout_sec));
  py::object engine = common::call_back_keywords(
      global("TheoremProver", "prover.engine"), py::dict(py::arg("signature") = signature, py::arg("config") = config));
  py::object proof_class = global("ProofDAG", "prover.proof");
  try {
    py::object proof = engine_proof(engine, problem->target_fol, *engine_premises, bounds);
    // Only the engine's proof record counts as a proof.
    if (!common::is_instance_back(proof, proof_class)) return py::none();
    return py::cast(PyTranslationResult{py::bool_(true), py::cast(problem->target_ipc),
                                        node_tuple(problem->premises_ipc), py::cast(problem->target_fol),
                                        node_tuple(*engine_premises), node_tuple(problem->frame_axioms), proof});
  } catch (py::error_already_set& e) {
    if (e.matches(PyExc_Exception)) return py::none();
    throw;
  }
}

// The time limit covers the whole proof, the translation as well as the
// engine's search: a deadline that passes in either gives no proof.
py::object prove_translation(const TranslationProver& p, py::handle target, py::handle premises) {
  try {
    const double seconds = common::seconds_for_use(p.timeout_sec, "timeout_sec");
    core::ScopedDeadline deadline(core::ScopedDeadline::after(seconds));
    return translate_and_prove(p, target, premises);
  } catch (const core::DeadlineExceeded&) {
    return py::none();
  }
}

void bind_translation(py::module_& m) {
  m.def("translate_ipc_to_fol", &translate_from_py, py::arg("formula"), py::arg("world_term") = py::none(),
        py::arg("var_counter") = py::none(), "The relational translation of a propositional formula at a world.");
  m.def("_extract_predicate_names", &names_from_py, py::arg("formula"), "The names of the atoms of a formula.");
  m.def("get_frame_axioms", &axioms_from_py, py::arg("atomic_predicates"),
        "Reflexivity and transitivity of R, and monotonicity of each atom name.");

  py::class_<TranslationProver> cls(m, "TranslationResolutionProver",
                                    "Proves IPC formulas through their relational translation into classical logic.");
  cls.def(py::init([](py::handle max_steps, py::handle timeout_sec) {
            return TranslationProver{count_raised_to_one(max_steps), seconds_raised(timeout_sec)};
          }),
          py::arg("max_steps") = config::kMaxSteps, py::arg("timeout_sec") = config::kTimeoutSec)
      .def_readwrite("max_steps", &TranslationProver::max_steps)
      .def_readwrite("timeout_sec", &TranslationProver::timeout_sec)
      .def("prove", &prove_translation, py::arg("target"), py::arg("premises") = py::none(),
           "A TranslationResolutionResult, or None when the classical engine finds no proof.");
  common::bind_rebuilt_from(cls, {"max_steps", "timeout_sec"});
  m.def(
      "prove_translation_resolution",
      [](py::handle formula, py::handle premises, py::handle max_steps, py::handle timeout_sec) {
        return prove_with_class("TranslationResolutionProver",
                                py::dict(py::arg("max_steps") = max_steps, py::arg("timeout_sec") = timeout_sec),
                                formula, premises);
      },
      py::arg("formula"), py::arg("premises") = py::none(), py::arg("max_steps") = config::kMaxSteps,
      py::arg("timeout_sec") = config::kTimeoutSec);
}

// ---------------------------------------------------------------------------
// Combined prover
// ---------------------------------------------------------------------------
struct CombinedProver {
  py::object method;
  py::object max_multiplicity;
  py::object max_steps;
  py::object timeout_sec;
};

// Under "auto" the prefixed attempt runs to its end; the time bound is the
// translation's alone.
py::object build_prefixed(const CombinedProver& c) {
  return common::call_back_keywords(
      global("PrefixedResolutionProver", "constructive.resolution"),
      py::dict(py::arg("max_multiplicity") = c.max_multiplicity, py::arg("max_steps") = c.max_steps));
}

py::object build_translation(const CombinedProver& c) {
  return common::call_back_keywords(
      global("TranslationResolutionProver", "constructive.resolution"),
      py::dict(py::arg("max_steps") = c.max_steps, py::arg("timeout_sec") = c.timeout_sec));
}

py::object prove_combined(const CombinedProver& c, py::handle target, py::handle premises) {
  auto is = [&](const char* name) { return common::equal_back(c.method, py::str(name)); };
  auto run = [&](py::object prover) { return common::call_prove(prover, target, premises); };
  if (is("prefixed")) return run(build_prefixed(c));
  if (is("translation")) return run(build_translation(c));
  if (is("auto")) {
    py::object found = run(build_prefixed(c));
    if (!found.is_none()) return found;
    return run(build_translation(c));
  }
  throw core::ValueError("Unknown constructive resolution method: " + str_of(c.method));
}

py::object lower_method(py::handle method) {
  if (!py::isinstance<py::str>(method))
    throw core::TypeError("method must be a string, got " + common::class_text(method));
  return common::call_method_back(method, "lower");
}

void bind_combined(py::module_& m) {
  py::class_<CombinedProver> cls(m, "ConstructiveResolutionProver",
                                 "Prefixed resolution, the relational translation, or the first and then the second.");
  cls.def(py::init([](py::handle method, py::handle max_multiplicity, py::handle max_steps, py::handle timeout_sec) {
            return CombinedProver{lower_method(method), count_raised_to_one(max_multiplicity),
                                  count_raised_to_one(max_steps), seconds_raised(timeout_sec)};
          }),
          py::arg("method") = "prefixed", py::arg("max_multiplicity") = config::kMaxMultiplicity,
          py::arg("max_steps") = config::kMaxSteps, py::arg("timeout_sec") = config::kTimeoutSec)
      .def_readwrite("method", &CombinedProver::method)
      .def_readwrite("max_multiplicity", &CombinedProver::max_multiplicity)
      .def_readwrite("max_steps", &CombinedProver::max_steps)
      .def_readwrite("timeout_sec", &CombinedProver::timeout_sec)
      .def("prove", &prove_combined, py::arg("target"), py::arg("premises") = py::none());
  common::bind_rebuilt_from(cls, {"method", "max_multiplicity", "max_steps", "timeout_sec"});
  m.def(
      "prove_resolution",
      [](py::handle formula, py::handle premises, py::handle method, py::handle max_multiplicity, py::handle max_steps,
         py::handle timeout_sec) {
        return prove_with_class("ConstructiveResolutionProver",
                                py::dict(py::arg("method") = method, py::arg("max_multiplicity") = max_multiplicity,
                                         py::arg("max_steps") = max_steps, py::arg("timeout_sec") = timeout_sec),
                                formula, premises);
      },
      py::arg("formula"), py::arg("premises") = py::none(), py::arg("method") = "prefixed",
      py::arg("max_multiplicity") = config::kMaxMultiplicity, py::arg("max_steps") = config::kMaxSteps,
      py::arg("timeout_sec") = config::kTimeoutSec);
}

}  // namespace

void register_translation(py::module_& m) {
  bind_translation(m);
  bind_translation_result(m);
  bind_combined(m);
}

}  // namespace bindings::resolution_bindings
