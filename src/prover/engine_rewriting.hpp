// Demodulation: rewriting clauses with the active positive unit equations.
//
// A unit equation l = r rewrites a subterm s of a clause when l matches s
// (s = lσ, the clause's variables left as they are) and lσ > rσ in the
// term ordering: s becomes rσ.  An equation the ordering orients (l > r)
// rewrites in that direction only, and every instance is ordered too; an
// unorientable one rewrites in either direction, wherever its instance is
// ordered.  A rewrite at the top of a side of a positive equation s = t
// needs s to be a proper instance of l, or t > rσ, so that the clause it
// replaces is larger than the equation's instance (in the ordering that
// compares first by the instance relation: otherwise a unit could rewrite
// its own variants away).  The rewritten clause follows from the old one and the equation,
// and makes the old one redundant.
//
// Each rewrite is a step of the proof: rule "Demodulation", parents the
// clause before the rewrite and the unit equation.  A clause that was
// rewritten keeps its RewriteLog (what it was before and the steps), from
// which the proof replays the intermediate clauses (replay_rewrite, the
// same code the search ran).
//
// Positions are pre-order indexes within an atom, the atom itself 0 and
// variables counted (as the paramodulation indexes number them).
//
// One Demodulator per search, on the search's thread; it reads the search's
// clauses and uses its unifier, leaving no binding behind.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/interrupt.hpp"
#include "core/unify.hpp"
#include "prover/engine_clauses.hpp"
#include "prover/engine_instances.hpp"
#include "prover/engine_ordering.hpp"
#include "prover/engine_term_index.hpp"

namespace prover::engine_parts {

// One rewrite: the subterm at `position` of literal `lit` rewritten by the
// unit equation clause `equation`, its side `side` matched.
struct RewriteStep {
  std::uint32_t equation;
  std::uint32_t side;
  std::uint32_t lit;
  std::uint32_t position;
};

// How a rewritten clause came about.  Either it replaces a kept clause
// (`origin`, rewritten when a new equation came, or when it was selected)
// or it is a new conclusion, `before` its literals as the inference drew
// them (the stored clause's rule and parents are that inference's).
struct RewriteLog {
  std::uint32_t origin = kNone;
  std::vector<Lit> before;
  std::vector<RewriteStep> steps;
};

// The subterm of t at pre-order position `position`.
TermId subterm_at(const Terms& terms, TermId t, std::uint32_t position);
// t with its subterm at pre-order position `position` replaced.
TermId replace_at(Terms& terms, TermId t, std::uint32_t position, TermId replacement);
// Removes the later copies of repeated literals.
void merge_duplicates(std::vector<Lit>& lits);
// The literals after one recorded rewrite step; `equation` is the atom of the unit.
void replay_rewrite(Terms& terms, core::Unifier& unifier, std::vector<Lit>& lits, const RewriteStep& step,
                    TermId equation);

class Demodulator {
 public:
  Demodulator(Terms& terms, core::Unifier& unifier, Ordering& ordering, const std::vector<StoredClause>& clauses,
              core::InterruptPoller& poller)
      : terms_(terms),
        unifier_(unifier),
        ordering_(ordering),
        clauses_(clauses),
        poller_(poller),
        instances_(terms, unifier, ordering),
        index_(terms) {}

  // Whether the clause is a positive unit equation.
  bool is_unit_equation(const StoredClause& c) const;
  // Files the active positive unit equation `id` in the orientations that may rewrite.
  void add_unit(std::uint32_t id);
  // Takes the unit `id` out of the index: it left the active set.
  void remove_unit(std::uint32_t id);
  // The sides of the unit `id` that add_unit filed (none when it filed none).
  std::vector<TermId> filed_sides(std::uint32_t id) const;
  bool empty() const { return index_.empty(); }

  // Whether a filed side l of an active unit equation l = r has lσ = s and
  // rσ = t for a matching σ (t's variables, like s's, left as they are):
  // then `step` (its lit and position left to the caller) rewrites s into t.
  // The unit's ordering plays no part: a literal s ≠ t it so refutes is
  // false wherever the unit holds, whichever side is larger.  The unit
  // `except` (a clause asking about itself) is not used.
  bool equates(TermId s, TermId t, RewriteStep& step, std::uint32_t except = kNone);

  // Rewrites `lits` to normal form with the active unit equations, appending
  // the steps; before the first rewrite the literals are copied to `before`
  // (when not null).  Duplicate literals that rewriting makes are merged.
  void normalise(std::vector<Lit>& lits, std::vector<RewriteStep>& steps, std::vector<Lit>* before);
  // Whether the unit equation `unit`, the last one added, rewrites a subterm of `lits`.
  bool rewrites_some(std::uint32_t unit, const std::vector<Lit>& lits);

 private:
  struct Side {
    std::uint32_t clause;
    std::uint32_t side;
    bool oriented;                    // the whole equation is ordered this way round
    bool occurrences_within = false;  // unorientable, no variable more often in the other side
    // Of an unorientable equation: the variables whose occurrences differ
    // between the sides, sides_excess_[excess_begin, excess_end).
    std::uint32_t excess_begin = 0, excess_end = 0;
    // Of an unorientable equation: the variable occurrences of the other
    // side, sides_vars_[vars_begin, vars_end), to weigh its instance.
    std::uint32_t vars_begin = 0, vars_end = 0;
  };
  void tally_variables(const FlatTerm& flat, int delta, VariableBalance& balance) const;
  bool add_excess(TermId to, TermId from);
  bool instance_occurrences_within(const Side& s);
  // Whether the variables of `to` all occur in `from`.
  bool vars_within(TermId to, TermId from);
  // The weight of `t` under the current matching, its variable occurrences given.
  std::uint64_t instance_weight(TermId t, const Side& s) const;
  // The rewritten subterm when side `s` rewrites `subterm` at `position` of `lit`, else kNone.
  TermId try_side(const Side& s, const Lit& lit, std::uint32_t position, TermId subterm);
  // The first rewrite of literal `lit` (position and result) with any active unit, if any.
  bool rewrite_literal(const Lit& lit, RewriteStep& step, TermId& result);
  bool top_of_positive_side(const Lit& lit, std::uint32_t position, TermId& other) const;
  bool proper_instance(TermId subterm, TermId pattern) const;
  bool known_irreducible(TermId t) const { return t < irreducible_at_.size() && irreducible_at_[t] == units_; }
  void mark_irreducible(const Lit& lit);

  Terms& terms_;
  core::Unifier& unifier_;
  Ordering& ordering_;
  const std::vector<StoredClause>& clauses_;
  core::InterruptPoller& poller_;
  InstanceOrder instances_;
  std::vector<Side> sides_;
  std::vector<TermId> sides_vars_;
  std::vector<std::pair<TermId, int>> sides_excess_;  // by Side::excess_begin
  VariableBalance balance_;                           // scratch of instance_occurrences_within
  FlatTerm flat_vars_;                                // scratch of instance_occurrences_within
  GeneralisationIndex index_;                         // side terms, values index sides_
  FlatTerm flat_;                                     // the literal being rewritten
  // Terms found in normal form: irreducible_at_[t] is the number of units
  // filed when t and all its subterms were found irreducible (a term stays
  // so until the next unit comes).  The tops of positive equations' sides
  // are never marked: there the literal decides too.
  std::vector<std::uint32_t> irreducible_at_;
  std::uint32_t units_ = 0;
  std::unordered_map<std::uint32_t, std::uint32_t> first_side_;  // unit clause -> its first entry in sides_
};

}  // namespace prover::engine_parts
