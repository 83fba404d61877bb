// The classical engine's TheoremProver::prove as the bindings call it: the
// limits read from their Python values (None: the engine's configuration),
// the clock started at `start`, and the saturation run without the
// interpreter lock (the problem's clauses are made and the proof is read with
// the lock held: Skolem symbols are registered in a signature that Python
// shares).  prover.engine's TheoremProver.prove is this call, and the
// translation prover of constructive.resolution calls it directly with its
// problem's nodes when its engine is that class, so that no Python list of a
// large problem is made and freed.
#pragma once

#include "python/common/bindings.hpp"
#include "python/common/interpreter_lock.hpp"
#include "python/common/settings.hpp"
#include "core/interrupt.hpp"
#include "prover/engine.hpp"

namespace bindings::engine_call {

namespace py = pybind11;

inline prover::ProofDAG prove(const prover::TheoremProver& engine, const core::NodePtr& goal,
                              const std::vector<core::NodePtr>& premises, py::handle max_steps, py::handle timeout_sec,
                              core::ScopedDeadline::Clock::time_point start) {
  const std::int64_t steps =
      max_steps.is_none() ? engine.config().prover_max_steps : common::count_at_least_one(max_steps, "max_steps");
  const double seconds =
      timeout_sec.is_none() ? engine.config().prover_timeout_sec : common::seconds_in_use(timeout_sec, "timeout_sec");
  return engine.prove(goal, premises, steps, seconds, start, [](const std::function<void()>& search) {
    // The search reads and builds no Python object.
    common::InterpreterLockReleased release;
    search();
  });
}

}  // namespace bindings::engine_call
