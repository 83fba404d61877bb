// The search state of one refutation: the clause store and the given-clause
// loop (engine_loop.cpp), the inferences it draws and the building of their
// conclusions (engine_inferences.cpp), the input read in and the proof read
// back (engine_syntax.cpp).
//
// Every clause the search keeps has an id, its place in `clauses`; a parent
// id is always smaller than its child's.  A clause enters as Passive (after
// the checks of `add_to_passive`: rewritten by the active unit equations, no
// tautology, not too heavy, not subsumed), turns Active when it is picked
// as the given clause (unless the active clauses simplify it then), and
// Dead when a given clause subsumes it, a unit equation rewrites it or, at
// its selection, the active unit clauses simplify it (its simplified form
// then enters as a new clause, whose first parent it is).  An active clause
// that dies leaves the indexes.  `empty_clause` is the id of the empty clause
// once derived; from then on nothing is kept and the loop ends.
//
// The state belongs to one Refutation and so to one thread; run() builds no
// syntax-tree node, load() and proof() do.
#pragma once

#include <cstdint>
#include <functional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/interrupt.hpp"
#include "core/unify.hpp"
#include "prover/engine.hpp"
#include "prover/engine_ac.hpp"
#include "prover/engine_clauses.hpp"
#include "prover/engine_index.hpp"
#include "prover/engine_instances.hpp"
#include "prover/engine_ordering.hpp"
#include "prover/engine_rewriting.hpp"
#include "prover/engine_selection.hpp"
#include "prover/engine_subsumption.hpp"

namespace prover {

struct Refutation::State {
  using Lit = engine_parts::Lit;
  using Rule = engine_parts::Rule;
  using TermId = engine_parts::TermId;

  void load(const std::vector<InputClause>& input);
  void run(const SearchLimits& limits);
  ProofDAG proof();
  bool refuted() const { return empty_clause != engine_parts::kNone; }

  SearchStats stats;

 private:
  engine_parts::Terms terms;
  core::Unifier unifier{terms.bank()};
  engine_parts::Ordering ordering{terms};
  engine_parts::InstanceOrder instances{terms, unifier, ordering};  // the inferences' checks after unification
  engine_parts::ClauseReader reader{terms};
  std::vector<engine_parts::StoredClause> clauses;
  std::uint32_t empty_clause = engine_parts::kNone;
  bool dropped = false;  // a clause was too heavy to keep

  // Interrupts and the time limit (core::ScopedDeadline), polled in every
  // loop that may run long: loading, inferences, subsumption, the proof.
  core::InterruptPoller poller;
  std::uint32_t emitted_since_clock = 0;

  engine_parts::ActiveIndex active{terms, ordering};
  engine_parts::SubsumptionIndex kept{terms, unifier, clauses, poller};
  engine_parts::Demodulator demodulator{terms, unifier, ordering, clauses, poller};
  std::vector<engine_parts::RewriteLog> rewrite_logs;  // by StoredClause::rewrites
  std::vector<std::uint32_t> active_ids;               // in order of activation
  engine_parts::AcTheory ac{terms};                    // the AC symbols among the active units

  engine_parts::ClauseSelector selector{terms, ordering, clauses};  // the passive clauses' turn

  // The conclusion being built, and the renaming of its variables.
  std::vector<Lit> conclusion;
  std::vector<std::uint32_t> rename_low, rename_high;
  std::vector<std::uint32_t> renamed_vars;
  std::uint32_t next_var = 0;
  std::vector<TermId> args_scratch;

  bool has_equality() const { return reader.saw_equality(); }
  // Calls visit(side, lhs, rhs) for each side of the equation that the
  // ordering lets rewrite: lhs is that side, rhs the other.
  template <typename Visit>
  void for_each_usable_side(TermId equation, Visit visit) {
    bool sides[2];
    ordering.usable_sides(equation, sides);
    for (std::uint32_t s = 0; s < 2; ++s)
      if (sides[s]) visit(s, terms.arg(equation, s), terms.arg(equation, 1 - s));
  }
  bool unify(TermId a, TermId b);
  void check_limits();
  // Whether a clause of the rule and parents is goal-derived (StoredClause::goal).
  bool goal_derived(Rule rule, std::uint32_t p1, std::uint32_t p2) const;

  // The loop.
  void activate(std::uint32_t id);
  // Whether a kept clause (kept after the passive clause `id`, which was
  // checked when kept) subsumes it: `id` then turns Dead.
  bool subsumed_at_selection(std::uint32_t id);
  void generate_inferences(std::uint32_t given);
  void add_to_passive(std::vector<Lit> lits, Rule rule, std::uint32_t p1, std::uint32_t p2);
  // Keeps a clause (its checks passed), with its rewrite log when rewritten.
  void keep(std::vector<Lit> lits, Rule rule, std::uint32_t p1, std::uint32_t p2, engine_parts::RewriteLog* log);
  // Stores a clause as it is, without the checks; returns its id.
  std::uint32_t store(std::vector<Lit> lits, Rule rule, std::uint32_t p1, std::uint32_t p2,
                      engine_parts::RewriteLog* log);
  // Derives the empty clause at once when the kept unit clause `id` is an
  // equation s ≠ t whose sides unify, or contradicts another kept unit
  // clause (SubsumptionIndex::contradicting_unit).
  void refute_by_contradicting_unit(std::uint32_t id);
  // Replaces the kept clause `id` by its normal form under the active unit
  // equations, if that differs: `id` turns Dead and the normal form enters
  // as a new clause.  Returns whether it did.
  bool replace_by_normal_form(std::uint32_t id);
  // The active clauses with a subterm that one of `patterns` matches onto, in order of id.
  std::vector<std::uint32_t> clauses_with_instances(const std::vector<TermId>& patterns);
  // The active clauses a new active unit equation rewrites are replaced.
  void rewrite_active_with(std::uint32_t unit);
  // Takes the active clauses that died out of active_ids and the indexes.
  void retire_dead_active();

  // Contraction at selection (engine_contraction.cpp): whether the selected
  // clause `id` was simplified (its simplified form kept in its place) or
  // found redundant by the active unit clauses; `id` then turns Dead.
  bool simplified_at_selection(std::uint32_t id);
  // An active unit clause that cuts the literal `l`, kNone if none.
  std::uint32_t unit_against(const Lit& l);
  // Replaces the clause `id`, just kept, by itself without a literal that an
  // active unit clause cuts, if one does; returns whether it did.
  bool cut_by_active_unit(std::uint32_t id);
  // Whether an active unit equation other than `except` equates the sides of
  // `equation` (or the one pair of subterms where they differ): `step`
  // rewrites one into the other.
  bool equated_sides(TermId equation, engine_parts::RewriteStep& step, std::uint32_t except);
  // Whether the active unit equations make the clause `id` redundant by its
  // literal lits[i] or delete that literal (`id` then turns Dead).
  bool reflected(std::uint32_t id, const std::vector<Lit>& lits, std::uint32_t i);
  void reflect(std::uint32_t id, const std::vector<Lit>& lits, const engine_parts::RewriteStep& step);
  // `id` turns Dead and `lits`, drawn from it by `rule`, enters in its place.
  void replace_simplified(std::uint32_t id, std::vector<Lit> lits, Rule rule, std::uint32_t p1, std::uint32_t p2);
  // The active clauses the new active unit equation `unit` simplifies.
  void contract_active_with(std::uint32_t unit);
  // The proof's steps of a rewritten clause: its form before (a step of its
  // own rule, unless it replaces a kept clause) and one step per rewrite.
  void add_rewrite_steps(ProofDAG& dag, const engine_parts::StoredClause& c,
                         const std::unordered_map<std::uint32_t, std::size_t>& step_of);
  Clause clause_of(const std::vector<Lit>& lits);

  // Building conclusions.
  TermId build(TermId t);
  void begin_conclusion();
  void renumber(std::vector<Lit>& lits);
  void add_literal(TermId atom, bool positive) { conclusion.push_back({build(atom), positive}); }
  void add_literals_except(const std::vector<Lit>& lits, std::uint32_t left_out);
  void finish_conclusion(Rule rule, std::uint32_t p1, std::uint32_t p2, std::size_t mark);
  std::vector<Lit> shifted_literals(const std::vector<Lit>& lits);
  TermId shift_term(TermId t);

  // The inferences with the given clause.
  void resolve_with_active(std::uint32_t gid, const std::vector<Lit>& g, std::uint32_t i);
  void factoring(std::uint32_t gid, const std::vector<Lit>& c, std::uint32_t i, const std::vector<bool>& eligible);
  void equality_resolution(std::uint32_t gid, const std::vector<Lit>& c, std::uint32_t i);
  void equality_factoring(std::uint32_t gid, const std::vector<Lit>& c, std::uint32_t i);
  void emit_paramodulant(const std::vector<Lit>& from, std::uint32_t eq_lit, std::uint32_t side,
                         const std::vector<Lit>& into, std::uint32_t into_lit, std::uint32_t position,
                         std::uint32_t from_id, std::uint32_t into_id, std::size_t mark);
  void paramodulate_from_given(std::uint32_t gid, const std::vector<Lit>& g, std::uint32_t i);
  void paramodulate_into_given(std::uint32_t gid, const std::vector<Lit>& g, std::uint32_t i);
};

}  // namespace prover
