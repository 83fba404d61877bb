// The engine's term ordering and what the calculus reads from it.
//
// Terms are compared by a Knuth-Bendix ordering (Terms::kbo_weight): every
// symbol and variable weighs 1 but at most one unary function symbol, which
// weighs 0 and is above every other function symbol (what keeps the
// ordering well-founded); predicates are above functions; among the other
// function symbols the precedence generated from the problem (generate_kbo)
// decides, or else the arity, then the order the bank first saw a symbol.
// A variable is below every term that contains it and incomparable to the
// rest.  The
// ordering is total on ground terms and stable under substitution, so a
// literal maximal after an inference was eligible before it.
//
// Literals are compared as multisets of terms (P(..) is {P(..)}, ¬P(..) is
// {P(..), P(..)}, s = t is {s, t}, s ≠ t is {s, s, t, t}) under the
// multiset extension.  On top of that sit the two choices the calculus
// makes per clause: which literals are eligible (mark_eligible) and which
// orientations of an equation may rewrite (usable_sides).
//
// An Ordering reads the search's Terms and keeps scratch space: one per
// search, on the search's thread.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "prover/engine_clauses.hpp"

namespace prover::engine_parts {

enum class Order { Greater, Less, Equal, Incomparable };

class Ordering {
 public:
  explicit Ordering(const Terms& terms) : terms_(terms) {}

  Order compare(TermId s, TermId t);
  bool greater(TermId s, TermId t) { return compare(s, t) == Order::Greater; }
  bool literal_greater(const Lit& a, const Lit& b);
  // The precedence of t's top symbol (t not a variable): predicates above
  // functions, the weight-0 symbol above the other functions, then by rank
  // (set_function_ranks; the arity where none is set), then by the order
  // the bank first saw them.
  std::uint64_t precedence(TermId t) const;
  // The rank of each function symbol (by SymId; kNone: its arity).
  void set_function_ranks(std::vector<std::uint32_t> ranks) { function_rank_ = std::move(ranks); }

  // Selects one negative literal (the heaviest), or else marks the literals
  // that no other literal of the clause exceeds; a clause with variables
  // whose one maximal literal is positive selects none.
  void mark_eligible(StoredClause& c);
  // The orientations of an equation that may rewrite: side 0 rewrites left
  // to right, side 1 right to left; a side never rewrites into a larger one.
  void usable_sides(TermId equation, bool out[2]);

 private:
  void mark_maximal(StoredClause& c);
  // Whether the literals mark_maximal left eligible are one positive literal.
  static bool one_positive_maximal(const StoredClause& c);
  bool occurs(TermId v, TermId t);
  void count_vars(TermId t, int delta);
  int literal_multiset(const Lit& l, TermId out[4]) const;
  bool multiset_greater(const TermId* a, int na, const TermId* b, int nb);

  const Terms& terms_;
  std::vector<std::uint32_t> function_rank_;
  VariableBalance balance_;   // occurrences of each variable in s minus those in t
  std::vector<TermId> walk_;  // scratch: the subterms still to visit
};

// Generates the ordering's parameters from the problem's clauses: function
// symbols of arguments ranked by how many distinct terms they head, the
// rarer above (constants below them all, in the order the bank saw them),
// and the highest ranked unary function symbol, if any, of weight 0.
void generate_kbo(Terms& terms, Ordering& ordering, const std::vector<StoredClause>& clauses);

}  // namespace prover::engine_parts
