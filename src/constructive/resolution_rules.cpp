/*
 * Builds resolvents and factors of prefixed clauses: each pair of literals with equal atoms
 * (opposite polarities across two clauses, equal ones within one) yields one Inference per unifier
 * that unify_prefixes gives for their prefixes from `start`, skipping inadmissible ones when an
 * order is given. The remaining literals, under that unifier, form the new clause through
 * instance_without.
 */
#include "constructive/resolution_rules.hpp"

#include <algorithm>

namespace constructive {

namespace {

// Drops every literal equal to one in `drop` (compared by value, not by address), then applies `u`
// to the rest through PrefixedClause::of.
PrefixedClause instance_without(const std::vector<PrefixedLiteral>& lits,
                                const std::vector<const PrefixedLiteral*>& drop, const PrefixSubstitution& u) {
  std::vector<PrefixedLiteral> kept;
  for (const auto& l : lits) {
    bool dropped = std::any_of(drop.begin(), drop.end(), [&](const PrefixedLiteral* d) { return *d == l; });
    if (!dropped) kept.push_back(l);
  }
  return PrefixedClause::of(kept, &u);
}

}  // namespace

std::vector<Inference> resolve_clauses(const PrefixedClause& c1, const PrefixedClause& c2,
                                       const PrefixSubstitution& start, const SymbolOrder* order) {
  std::vector<Inference> out;
  const auto lits1 = c1.literals(), lits2 = c2.literals();
  for (const auto& l1 : lits1)
    for (const auto& l2 : lits2) {
      if (!l1.same_atom(l2) || l1.polarity() == l2.polarity()) continue;
      // One resolvent per unifier, so a pair whose prefixes cannot be unified from `start` yields
      // none.
      for (auto& u : unify_prefixes(l1.prefix(), l2.prefix(), start)) {
        if (order && !is_admissible(*order, u)) continue;
        std::vector<PrefixedLiteral> combined;
        for (const auto& l : lits1)
          if (!(l == l1)) combined.push_back(l);
        for (const auto& l : lits2)
          if (!(l == l2)) combined.push_back(l);
        PrefixedClause clause = instance_without(combined, {}, u);
        out.push_back(Inference{std::move(clause), std::move(u), l1, l2});
      }
    }
  return out;
}

std::vector<Inference> factor_clause(const PrefixedClause& clause, const PrefixSubstitution& start,
                                     const SymbolOrder* order) {
  std::vector<Inference> out;
  const auto lits = clause.literals();
  for (std::size_t i = 0; i < lits.size(); ++i)
    for (std::size_t j = i + 1; j < lits.size(); ++j) {
      const auto &l1 = lits[i], &l2 = lits[j];
      if (!l1.same_atom(l2) || !(l1.polarity() == l2.polarity())) continue;
      for (auto& u : unify_prefixes(l1.prefix(), l2.prefix(), start)) {
        if (order && !is_admissible(*order, u)) continue;
        // Only l2 is dropped; l1 stays and, under u, stands for both.
        PrefixedClause factor = instance_without(lits, {&l2}, u);
        out.push_back(Inference{std::move(factor), std::move(u), l1, l2});
      }
    }
  return out;
}

}  // namespace constructive
