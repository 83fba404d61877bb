// The engine's indexes over active clauses, and the keys and top-symbol
// samples that index and filter literals.
//
// A literal's key is its predicate (or the equality symbol) and its sign;
// key_bit spreads a key over the 64 bits of a clause's key mask, so that
// `(d.key_mask & ~c.key_mask) != 0` proves that d has a key c lacks.
// TopSymbols samples the top symbols at six fixed positions of an atom (or
// of a term); two atoms whose samples disagree at a position where both
// have a symbol cannot unify (may_unify is a sound filter, never a test).
//
// ActiveIndex holds, for the eligible literals of active clauses only:
//   * by key: the literals that are not equations, each with its
//     top symbols; resolution looks a literal's partners up under the
//     complementary key (complement_key);
//   * by top symbol: the non-variable subterms paramodulation may rewrite
//     (into), addressed by their pre-order position in the atom, each with
//     the top symbols of its arguments (a filter before unification);
//   * by top symbol of the side: the positive equations of clauses without a
//     selected literal, in each orientation that may rewrite (from); sides
//     that are variables in a list of their own, since they unify with
//     anything.
//   * in a discrimination tree of each sign: the atoms of unit clauses,
//     where a literal finds the units of the other sign that cut it;
//   * in a discrimination tree: every non-variable subterm below the atoms
//     (each once per clause), where backward demodulation finds the active
//     clauses holding an instance of a new unit equation's side.
// Entries are added when a clause is activated and removed when it leaves
// the active set (subsumed, or replaced by a simplified form), so lookups
// meet active clauses only.  Inferences add no active clause and remove
// none: a reader may walk a list while it draws conclusions.  One index per
// search, on the search's thread.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "core/hash_mix.hpp"
#include "core/interrupt.hpp"
#include "core/limits.hpp"
#include "core/stack_guard.hpp"
#include "prover/engine_clauses.hpp"
#include "prover/engine_ordering.hpp"
#include "prover/engine_term_index.hpp"

namespace prover::engine_parts {

inline std::uint64_t lit_key(const Terms& terms, const Lit& l) {
  return (static_cast<std::uint64_t>(terms.sym(l.atom)) << 1) | (l.positive ? 1u : 0u);
}
// The key of the literals that resolve with `l`: its predicate, the other sign.
inline std::uint64_t complement_key(const Terms& terms, const Lit& l) {
  return (static_cast<std::uint64_t>(terms.sym(l.atom)) << 1) | (l.positive ? 0u : 1u);
}
inline std::uint64_t key_bit(std::uint64_t key) { return 1ull << (core::hash_of(key) >> 58); }

// Top symbols at a few argument positions of an atom: 0 a variable at the
// position, 1 below a variable, 2 no such position, otherwise the symbol plus 3.
struct TopSymbols {
  static constexpr int kSize = 6;
  std::uint32_t at[kSize];
};

TopSymbols top_symbols(const Terms& terms, TermId atom);

inline bool may_unify(const TopSymbols& a, const TopSymbols& b) {
  for (int k = 0; k < TopSymbols::kSize; ++k) {
    std::uint32_t x = a.at[k], y = b.at[k];
    if (x <= 1 || y <= 1) continue;
    if (x != y) return false;
  }
  return true;
}

struct LitRef {
  std::uint32_t clause;
  std::uint32_t lit;
  TopSymbols tops;
};
struct SubtermRef {
  std::uint32_t clause;
  std::uint32_t lit;
  std::uint32_t position;  // pre-order index inside the atom (the atom is 0)
  TermId term;
  TopSymbols tops;  // of the subterm's arguments: a filter before unifying
};
struct SideRef {
  std::uint32_t clause;
  std::uint32_t lit;
  std::uint32_t side;  // 0: left side rewrites to the right one; 1: the reverse
  bool oriented;       // the ordering orients the equation so: every instance too
};

// Whether a renaming θ has θ(a) = b and θ(b) = a (the two sides of
// commutativity, say).  Then a unit equation a = b draws from its side b
// the conclusions it draws from its side a, and rewrites by b what it
// rewrites by a, to the same result: only side a is used.
bool swapped_by_renaming(const Terms& terms, TermId a, TermId b);

// The number of subterms of t, t itself and its variables included.
std::uint32_t subterm_count(const Terms& terms, TermId t);

// Calls f(position, subterm) for every non-variable subterm of t, numbering
// positions in pre-order from `counter` on.
template <typename F>
void walk_subterms(const Terms& terms, TermId t, std::uint32_t& counter, F& f) {
  core::RecursionGuard guard;  // terms nested too deep for the stack raise RecursionDepthError
  std::uint32_t here = counter++;
  if (terms.is_var(t)) return;
  f(here, t);
  for (std::uint32_t i = 0, n = terms.arity(t); i < n; ++i) walk_subterms(terms, terms.arg(t, i), counter, f);
}

// Calls f(position, subterm) for every non-variable subterm of a literal
// that paramodulation may rewrite: below the atom, and in an equation only
// in a side not smaller than the other.
template <typename F>
void for_each_rewritable(const Terms& terms, Ordering& ordering, const Lit& l, F&& f) {
  std::uint32_t counter = 1;
  if (is_equation(terms, l)) {
    TermId s = terms.arg(l.atom, 0), t = terms.arg(l.atom, 1);
    Order o = ordering.compare(s, t);
    std::uint32_t start_t = counter + subterm_count(terms, s);
    if (o != Order::Less) walk_subterms(terms, s, counter, f);
    counter = start_t;
    if (o != Order::Greater) walk_subterms(terms, t, counter, f);
  } else {
    for (std::uint32_t i = 0, n = terms.arity(l.atom); i < n; ++i)
      walk_subterms(terms, terms.arg(l.atom, i), counter, f);
  }
}

class ActiveIndex {
 public:
  ActiveIndex(const Terms& terms, Ordering& ordering)
      : terms_(terms),
        ordering_(ordering),
        units_{GeneralisationIndex(terms), GeneralisationIndex(terms)},
        occurrences_(terms) {}

  // Indexes the eligible literals of the clause `id` (eligibility marked);
  // the paramodulation and occurrence indexes only when the problem has equations.
  void insert(std::uint32_t id, const StoredClause& c, bool with_equality);
  // Removes what insert filed for the clause (unchanged since).
  void remove(std::uint32_t id, const StoredClause& c, bool with_equality);

  // Calls visit(id) for the active unit clauses of the other sign than `l`
  // whose atom may match onto l's, until visit returns true.
  template <typename Visit>
  bool find_units_against(const Lit& l, Visit&& visit) {
    if (terms_.symbol_count(l.atom) > core::limits::kMaxIndexedTermWeight) return false;
    return units_[l.positive ? 0 : 1].find_generalisations(l.atom, visit);
  }
  // The active clauses with a subterm (below an atom) that `pattern` may
  // match onto, in order of id, into `out`.
  void clauses_with_instances(TermId pattern, std::vector<std::uint32_t>& out);

  // The literals that may resolve with `l` (null when there are none).
  const std::vector<LitRef>* resolution_partners(const Lit& l) const;
  // The rewritable subterms whose top symbol is `top` (null when none).
  const std::vector<SubtermRef>* subterms_with_top(SymId top) const;
  // Every rewritable subterm: what a variable side may rewrite.
  std::vector<SubtermRef> all_subterms() const;
  // The equation sides that may rewrite `t`: variable sides, then those with
  // t's top symbol (the two lists; the second may be null).
  std::pair<const std::vector<SideRef>*, const std::vector<SideRef>*> sides_that_may_rewrite(TermId t) const;

 private:
  void insert_sides(std::uint32_t id, std::uint32_t lit, TermId equation, bool unit);
  // Whether the clause is a unit clause light enough for the unit trees.
  bool indexed_unit(const StoredClause& c) const;
  // The distinct non-variable subterms below the clause's atoms, into subterms_.
  void collect_subterms(const StoredClause& c);

  const Terms& terms_;
  Ordering& ordering_;
  std::unordered_map<std::uint64_t, std::vector<LitRef>> resolution_;
  std::unordered_map<SymId, std::vector<SubtermRef>> into_;
  std::unordered_map<SymId, std::vector<SideRef>> from_;
  std::vector<SideRef> from_variable_sides_;
  GeneralisationIndex units_[2];     // unit clauses by atom: negative ones, positive ones
  GeneralisationIndex occurrences_;  // subterms, values clause ids
  std::vector<TermId> subterms_;     // scratch of collect_subterms
};

}  // namespace prover::engine_parts
