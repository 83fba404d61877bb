// Equality modulo associativity and commutativity, for deleting the clauses
// that it makes trivial.
//
// A binary function symbol f is taken to be AC once unit equations stating
// f(x, y) = f(y, x), f(f(x, y), z) = f(x, f(y, z)) (either way round) and
// f(x, f(y, z)) = f(y, f(x, z)) have turned active.  Two terms are AC-equal
// when their AC normal forms are the same term: below an AC symbol, the
// nest of f-applications is flattened into its arguments (each in normal
// form), which are sorted (by term id) and nested to the right again.  A
// clause with a positive equation whose sides are AC-equal is deleted; no
// proof step records a deletion.  The three units rewrite any two AC-equal
// ground terms to one normal form (ordered rewriting with them is ground
// convergent modulo AC), so such an equation is ground joinable and the
// deletion keeps the search complete; without the third, a goal whose two
// sides are AC-equal could never be joined.  A symbol once found AC stays so.
//
// One per search, on the search's thread.
#pragma once

#include <cstdint>
#include <vector>

#include "prover/engine_clauses.hpp"

namespace prover::engine_parts {

class AcTheory {
 public:
  explicit AcTheory(Terms& terms) : terms_(terms) {}

  // Notes the active unit equation `equation` if it states commutativity or
  // associativity of a binary function symbol.
  void note_unit(TermId equation);
  bool any() const { return !ac_.empty(); }
  // Whether some positive equation of the clause has AC-equal sides.
  bool trivial(const std::vector<Lit>& lits);

 private:
  bool is_ac(SymId f) const;
  TermId normal(TermId t);
  void flatten(SymId f, TermId t, std::vector<TermId>& into) const;

  Terms& terms_;
  std::vector<SymId> commutative_, associative_, left_commutative_, ac_;
  std::vector<TermId> memo_;  // normal forms by term, kNone when not known
};

}  // namespace prover::engine_parts
