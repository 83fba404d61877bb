// The classical engine's proof search as the bindings run it: the limits read
// from their Python values (None: the engine's configuration), the clock
// started at `start`, the problem's clauses made with the interpreter lock
// held (Skolem symbols are registered in a signature that Python shares) and
// the search run without it.  prover.engine's TheoremProver.prove is this
// call, and the translation prover of constructive.resolution calls it
// directly with its problem's nodes when its engine is that class, so that
// no Python list of a large problem is made and freed.
#pragma once

#include "common/bindings.hpp"
#include "common/interpreter_lock.hpp"
#include "common/settings.hpp"
#include "core/interrupt.hpp"
#include "prover/engine.hpp"

namespace engine_call {

namespace py = pybind11;

inline prover::ProofDAG prove(const prover::TheoremProver& engine, const core::NodePtr& goal,
                              const std::vector<core::NodePtr>& premises, py::handle max_steps,
                              py::handle timeout_sec, core::ScopedDeadline::Clock::time_point start) {
  const std::int64_t steps = max_steps.is_none() ? engine.config().prover_max_steps
                                                 : common::count_at_least_one(max_steps, "max_steps");
  const double seconds = timeout_sec.is_none() ? engine.config().prover_timeout_sec
                                               : common::seconds_in_use(timeout_sec, "timeout_sec");
  prover::SearchLimits limits = prover::TheoremProver::limits(steps, seconds);
  return prover::within_time_limit(limits.timeout_sec, [&] {
    prover::Refutation search;
    engine.prepare(search, goal, premises);
    {
      // The search reads and builds no Python object.
      common::InterpreterLockReleased release;
      search.run(limits);
    }
    return search.proof();
  }, start);
}

}  // namespace engine_call
