// The classical resolution engine: a given-clause saturation prover.
//
// The engine's files, one concern each: engine_clauses.hpp (the bank view,
// literals, stored clauses, reading clauses from the syntax tree),
// engine_ordering.hpp (the term and literal ordering, eligibility),
// engine_index.hpp (keys, top symbols and the indexes of active clauses),
// engine_subsumption.hpp (subsumption and its index of kept clauses),
// engine_term_index.hpp (the discrimination tree), engine_instances.hpp
// (instances under a substitution weighed and compared, for the inferences
// and demodulation), engine_rewriting.hpp (demodulation),
// engine_selection.hpp (the choice of the given clause), engine_loop.hpp
// (the search state: the given-clause loop in engine_loop.cpp, the
// inferences in engine_inferences.cpp, the input and the proof in
// engine_syntax.cpp), engine_search.hpp (the clauses, limits, counts and
// error of a search); this file's engine.cpp holds the entry points.
//
// The search refutes a set of first-order clauses.  Clauses live in the
// engine's compact form (atoms and terms as ids of the shared term bank,
// core/bank.hpp, unified with its trail unifier, core/unify.hpp; variables
// numbered 0, 1, ... per clause), so that the loop runs without touching the
// syntax tree or the interpreter:
//
//   * calculus: ordered resolution with literal selection (a clause with a
//     negative literal selects one and may only be used through it; other
//     clauses use their maximal literals under a Knuth-Bendix ordering
//     whose weights and precedence come from the problem, engine_ordering.hpp),
//     ordered factoring, and for equations superposition (paramodulation
//     into non-variable subterms), equality resolution and equality
//     factoring.  The ordering restricts the inferences before unification
//     and once more after it: the equation's instance must not be
//     increasing (nor trivial), and the literals resolved upon or
//     paramodulated from (strictly) and into must still be maximal in
//     their clause's instance; these checks read the instances' weights
//     and variable occurrences before building any.  A unit equation whose
//     sides a renaming swaps (commutativity) is used by one side only.
//     Selecting negative literals keeps axioms such as
//     transitivity from resolving with one another: they only fire once
//     positive facts for their selected literal exist.
//   * redundancy: every new clause is rewritten to normal form by the
//     active unit equations (demodulation, engine_rewriting.hpp), and a new
//     active unit equation rewrites the active clauses (backward; the given
//     clause is rewritten once more when it is selected); tautologies are
//     deleted; new clauses are checked against the kept clauses for
//     subsumption (forward, and once more when selected, against the
//     clauses kept since), and each given clause deletes the kept clauses
//     it subsumes (backward).  A kept unit clause that a kept unit of the
//     other sign contradicts outright (the positive one matching onto the
//     negative one) gives the empty clause at once, without waiting for
//     both to be selected.
//   * indexing: eligible literals of active clauses are indexed by predicate,
//     sign and the top symbols of their arguments; subterms and equation sides
//     by their top symbol; kept clauses by the predicate-and-sign keys of their
//     literals, with a bit mask and a length filter before any matching; unit
//     clauses and the sides of active unit equations in discrimination trees
//     (engine_term_index.hpp), for subsumption and rewriting.
//   * selection of the given clause: by weight (symbol count), with every
//     fifth pick by age.
//
// `max_steps` counts given clauses.  The time limit holds for every phase:
// TheoremProver starts the clock when it is called, and clausification,
// taking in the clauses, saturation and reading the proof all poll it
// (core::ScopedDeadline); an interrupt from the host (core::InterruptPoller)
// stops any of them.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "config/config.hpp"
#include "config/defaults.hpp"
#include "core/ast.hpp"
#include "core/interrupt.hpp"
#include "core/signature.hpp"
#include "prover/clause.hpp"
#include "prover/engine_search.hpp"
#include "prover/proof.hpp"

namespace prover {

// One refutation attempt.  load() and proof() build and read syntax-tree
// nodes; run() touches none, so a host may let other threads work while it
// runs.
class Refutation {
 public:
  Refutation();
  ~Refutation();
  Refutation(const Refutation&) = delete;
  Refutation& operator=(const Refutation&) = delete;

  // Converts the clauses into the engine's form.  Atoms named "_bot" and
  // "_top" (no arguments) are false and true.  Raises core::ValueError for a
  // literal the engine cannot represent (a second-order symbol).
  void load(const std::vector<InputClause>& clauses);
  // Saturates; returns when the empty clause is derived, throws NoProofError
  // otherwise, core::Interrupted when the host asks to stop.  The time limit
  // counts from here, or from an enclosing deadline when that is earlier.
  void run(const SearchLimits& limits);
  // The derivation found by run().
  ProofDAG proof() const;
  const SearchStats& stats() const;

  struct State;

 private:
  std::unique_ptr<State> state_;
};

// Refutes the clauses at once (load, run, proof).
ProofDAG refute(const std::vector<InputClause>& clauses, const SearchLimits& limits, SearchStats* stats = nullptr);

// The engine as provers use it: proves a target from premises by refuting
// the premises' clauses together with the clauses of the negated target,
// each formula clausified with definitions (to_definitional_cnf) under
// predicate names "_def<n>" that the problem does not use.  A problem whose
// clauses exceed the clausifier's limits even so raises NoProofError (TooLarge).
// Every formula is clausified on its own, so the variables bound in a
// formula are its own whatever their ids; the Skolem symbols of one problem
// are new: distinct from every symbol of every formula of the problem, from
// the signature's symbols and from one another.  They are registered in the
// signature (a clash there makes the Skolem symbol take the next name).
class TheoremProver {
 public:
  TheoremProver(std::shared_ptr<core::Signature> signature, config::SolverConfig config);

  // The clauses of the problem, loaded into `search`.
  void prepare(Refutation& search, const core::NodePtr& target, const std::vector<core::NodePtr>& premises) const;
  // Limits as used: at least one step and at least core::limits::kMinTimeoutSec (0.1) seconds.
  static SearchLimits limits(std::int64_t max_steps, double timeout_sec);
  // Runs the saturation, the one phase that reads and builds no syntax-tree
  // node: it calls `search` once, and may let other threads work meanwhile
  // (the bindings release the interpreter lock there).
  using AroundSearch = std::function<void(const std::function<void()>& search)>;
  // prepare, run and proof in one call, under limits(max_steps, timeout_sec)
  // with the clock started at `start`; `around_search`, when given, runs the
  // saturation.
  ProofDAG prove(const core::NodePtr& target, const std::vector<core::NodePtr>& premises, std::int64_t max_steps,
                 double timeout_sec, core::ScopedDeadline::Clock::time_point start = core::ScopedDeadline::Clock::now(),
                 const AroundSearch& around_search = nullptr) const;

  const std::shared_ptr<core::Signature>& signature() const { return signature_; }
  const config::SolverConfig& config() const { return config_; }

 private:
  std::shared_ptr<core::Signature> signature_;  // may be null
  config::SolverConfig config_;
};

}  // namespace prover
