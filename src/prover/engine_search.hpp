// The words that the engine's face (engine.hpp) and its search share: the
// clauses handed to a search, its limits, its counts, and the error that
// says why it found no proof.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

#include "config/defaults.hpp"
#include "core/interrupt.hpp"
#include "prover/clause.hpp"

namespace prover {

// No proof within the search's bounds.  The message says why.
class NoProofError : public std::runtime_error {
 public:
  // TooLarge: the problem's clauses cannot be built within the clausifier's limits.
  enum class Reason { Saturated, StepLimit, Timeout, TooLarge };
  NoProofError(Reason reason, const std::string& message) : std::runtime_error(message), reason(reason) {}
  Reason reason;
};

struct SearchLimits {
  std::int64_t max_steps = config::kMaxSteps;  // given-clause selections, at least 1
  double timeout_sec = config::kTimeoutSec;    // wall-clock seconds
};

// Runs `work` with the clock started at `start` (now by default): a deadline
// `timeout_sec` later that passes in any phase of `work` ends it with
// NoProofError (Timeout).
template <typename Work>
auto within_time_limit(double timeout_sec, Work&& work,
                       core::ScopedDeadline::Clock::time_point start = core::ScopedDeadline::Clock::now()) {
  try {
    core::ScopedDeadline deadline(core::ScopedDeadline::after(timeout_sec, start));
    return work();
  } catch (const core::DeadlineExceeded&) {
    throw NoProofError(NoProofError::Reason::Timeout, "no proof: the time limit is exceeded");
  }
}

// A clause handed to the search, as the clausifier's bare literals (the
// search reads them into its term bank; a record's hash and free variables
// would serve nothing).
struct InputClause {
  // A premise's clause ("Axiom"), one of the negated target ("NegatedGoal"),
  // or one of the definition of a name that clausification introduced ("Definition").
  enum class Origin { Premise, NegatedGoal, Definition };
  AtomClause literals;
  Origin origin = Origin::Premise;
};

struct SearchStats {
  std::int64_t given = 0;      // given-clause selections
  std::int64_t generated = 0;  // conclusions of inferences
  std::int64_t kept = 0;       // clauses that survived forward checks
  std::int64_t rewritten = 0;  // clauses rewritten by unit equations (new ones and kept ones)
  std::int64_t subsumed = 0;   // new clauses subsumed, and kept clauses a given clause subsumed
};

}  // namespace prover
