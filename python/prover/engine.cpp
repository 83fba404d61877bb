// prover.engine: the classical resolution engine.
#include "python/common/bindings.hpp"
#include "python/common/pickle_by_reference.hpp"
#include "python/common/records.hpp"
#include "python/common/settings.hpp"
#include "config/config.hpp"
#include "core/interrupt.hpp"
#include "prover/engine.hpp"
#include "python/prover/engine_call.hpp"

namespace py = pybind11;
using namespace bindings;
using prover::TheoremProver;

namespace {

// The premises as common::premises_from_py reads them, a string or another
// object that is no sequence refused first as a whole.
std::vector<core::NodePtr> premise_sequence_from_py(py::handle premises) {
  // A str is iterable, yet its characters are no formulas, so it is refused here as a whole. None
  // is not refused at this point and goes on to premises_from_py unchanged.
  if (py::isinstance<py::str>(premises) || (!premises.is_none() && !common::is_iterable(premises)))
    throw core::TypeError("premises must be a sequence of formulas, got " + common::class_text(premises));
  return common::premises_from_py(premises);
}

}  // namespace

PYBIND11_MODULE(engine, m) {
  m.doc() =
      "The classical resolution engine: proves a target from premises by saturating the clauses of the premises "
      "and of the negated target (ordered resolution with literal selection, superposition for equations, "
      "subsumption), in a given-clause loop.";
  // These modules are imported before any class is bound, so that the types this module's calls
  // convert are known when a call first runs: Signature and SolverConfig as arguments, ProofDAG as
  // the result of prove.
  py::module_::import("core.exceptions");
  py::module_::import("core.signature");
  py::module_::import("config");
  py::module_::import("prover.proof");

  // The exception object is static so that it outlives this initialisation. The translator lambda
  // captures nothing and can still reach it. Its base is Exception, so a Python `except Exception`
  // catches it.
  static py::exception<prover::NoProofError> no_proof(m, "NoProofError", PyExc_Exception);
  no_proof.attr("__doc__") =
      "Raised when the engine finds no proof: the clause set is saturated, the step limit is exhausted or the "
      "time limit is exceeded.";
  // Only NoProofError is caught here. Any other exception leaves the try block still thrown, so
  // pybind11 hands it on to its other translators.
  py::register_exception_translator([](std::exception_ptr p) {
    try {
      if (p) std::rethrow_exception(p);
    } catch (const prover::NoProofError& e) {
      PyErr_SetString(no_proof.ptr(), e.what());
    }
  });

  py::class_<TheoremProver>(m, "TheoremProver", py::is_final(),
                            "A resolution prover over a signature (Skolem symbols are registered there) with a "
                            "solver configuration (the default limits of prove).")
      .def(py::init([](py::handle signature, py::handle cfg) {
             // sig stays null when None is given, and the signature property then answers None
             // rather than a Signature.
             std::shared_ptr<core::Signature> sig;
             if (!signature.is_none()) {
               if (!py::isinstance<core::Signature>(signature))
                 throw core::TypeError("signature must be a Signature or None, got " + common::class_text(signature));
               sig = signature.cast<std::shared_ptr<core::Signature>>();
             }
             // A default-constructed configuration is used when None is given. Its
             // prover_max_steps and prover_timeout_sec are the limits that prove falls back on
             // when its own max_steps or timeout_sec is None.
             config::SolverConfig settings;
             if (!cfg.is_none()) {
               if (!py::isinstance<config::SolverConfig>(cfg))
                 throw core::TypeError("config must be a SolverConfig or None, got " + common::class_text(cfg));
               settings = cfg.cast<config::SolverConfig>();
             }
             return TheoremProver(std::move(sig), settings);
           }),
           py::arg("signature") = py::none(), py::arg("config") = py::none())
      .def_property_readonly("signature",
                             [](const TheoremProver& self) -> py::object {
                               return self.signature() ? py::cast(self.signature()) : py::none();
                             })
      .def_property_readonly("config", [](const TheoremProver& self) { return self.config(); })
      .def(
          "prove",
          [](const TheoremProver& self, py::handle target, py::handle premises, py::handle max_steps,
             py::handle timeout_sec) {
            // The clock runs from the call: reading many premises counts too.
            const auto start = core::ScopedDeadline::Clock::now();
            // The target is converted before the premises, so a bad target is reported even when
            // the premises are bad too.
            core::NodePtr goal = common::formula_from_py(target, "target");
            std::vector<core::NodePtr> given = premise_sequence_from_py(premises);
            // engine_call::prove reads the two limits from their Python values and releases the
            // interpreter lock only for the search itself. The proof is built with the lock held,
            // because Skolem symbols go into the Signature that Python shares.
            return engine_call::prove(self, goal, given, max_steps, timeout_sec, start);
          },
          py::arg("target"), py::arg("premises") = py::none(), py::arg("max_steps") = py::none(),
          py::arg("timeout_sec") = py::none(),
          "The derivation (a ProofDAG) of the empty clause from the premises and the negated target; raises "
          "NoProofError when there is none within the limits (None: the configuration's). max_steps counts given "
          "clauses (at least 1); timeout_sec is wall-clock time (at least 0.1).");
  // copy, deepcopy and pickle: a prover is rebuilt from (a copy of) its
  // signature and its configuration.
  auto prover_class = py::reinterpret_borrow<py::class_<TheoremProver>>(m.attr("TheoremProver"));
  common::bind_rebuilt_from(prover_class, {"signature", "config"});
  common::refuse_none_self(m);
  common::pickle_by_reference(m);
}
