// The choice of the given clause: several orders of the passive clauses,
// taken in a fixed weighted turn.
//
// Every passive clause enters each queue; a queue skips, when it comes to
// them, the clauses that are no longer passive (picked through another
// queue, subsumed, replaced by their rewritten form).  The queues:
//
//   * Age: the oldest passive clause first, so that every clause is picked
//     in the end.
//   * GoalFirst: goal-derived clauses (StoredClause::goal: those of the
//     negated target and every conclusion with a goal-derived parent)
//     before all others, each group by goal-relative weight, in which a
//     symbol of the goal weighs half as much as another symbol or a
//     variable.  It works from the goal outward, as a set of support would,
//     without giving up completeness.
//   * Symbols: the plain symbol count (StoredClause::weight).
//   * Maximal: a weight that charges the maximal terms more: the larger
//     side of an equation, both sides of one the ordering cannot orient,
//     and the heaviest literal weigh half as much again.  An equation that
//     cannot rewrite (commutativity and its many consequences) waits
//     behind oriented ones of its size.
//
// The turn (kTurn) gives each queue one pick in four; a queue with no
// passive clause left passes its pick on.  Age has that large a share
// because the passive clauses hold no redundant ones (a conclusion is
// checked for subsumption when kept): every pick is a clause that draws
// inferences.  Where the lemmas a theory breeds are lighter than the clause
// that closes the proof (sets by membership axioms: the many names of the
// empty set), the weighted queues take lemma after lemma, each draws
// inferences with all the active ones before it, and the needed clause,
// kept early, waits for Age: with 1 pick in 9 it took 1430 given clauses
// and 348 000 conclusions, with 1 in 4 it takes 263 and 7 500.  Equational
// problems, which live on the weighted queues, take about as many given
// clauses either way.  Weights are integers, ties go to the older clause:
// the order of selection is deterministic.
#pragma once

#include <cstdint>
#include <functional>
#include <queue>
#include <vector>

#include "prover/engine_clauses.hpp"
#include "prover/engine_ordering.hpp"

namespace prover::engine_parts {

class ClauseSelector {
 public:
  enum class Queue : std::uint8_t { Age, GoalFirst, Symbols, Maximal };
  static constexpr std::uint32_t kQueues = 4;

  ClauseSelector(const Terms& terms, Ordering& ordering, const std::vector<StoredClause>& clauses)
      : terms_(terms), ordering_(ordering), clauses_(clauses) {}

  // Takes the goal's symbols from the stored clauses of the negated target
  // and weighs the passive clauses again (the input is read before the
  // goal is known, and before the ordering is set).
  void learn_goal();
  // A new passive clause.
  void add(std::uint32_t id);
  // The next given clause, or kNone when no clause is passive.
  std::uint32_t next();

 private:
  // Entries are (rank << 32 | id): the lowest rank first, then the oldest.
  using Heap = std::priority_queue<std::uint64_t, std::vector<std::uint64_t>, std::greater<>>;

  std::uint32_t pick(Queue queue);
  std::uint32_t oldest();
  std::uint32_t lightest(Heap& heap);
  // The clause's weight in the GoalFirst queue (goal_relative) or the
  // Maximal one.
  std::uint64_t weight(const StoredClause& c, bool goal_relative);
  std::uint64_t literal_weight(const Lit& l, bool goal_relative);
  std::uint64_t term_weight(TermId t, bool goal_relative);

  const Terms& terms_;
  Ordering& ordering_;
  const std::vector<StoredClause>& clauses_;
  Heap goal_first_, symbols_, maximal_;
  std::uint32_t age_cursor_ = 0;
  std::uint64_t turn_ = 0;

  std::vector<bool> goal_symbols_;      // by symbol id
  std::vector<std::uint32_t> weights_;  // goal-relative weight by term id; kNone: not weighed yet
  std::vector<TermId> walk_;            // scratch
};

}  // namespace prover::engine_parts
