// Resolution and factoring of single prefixed clauses: every resolvent of
// two clauses and every factor of one, each under every admissible unifier
// of the prefixes of the two literals it joins.  The refutation search
// (resolution_search.hpp) does not use them; they are the inferences as a
// caller sees them, one at a time.
//
// Threading: plain functions of their arguments.
#pragma once

#include <vector>

#include "constructive/prefix.hpp"
#include "constructive/prefixed_clause.hpp"

namespace constructive {

// Resolvents and factors: (clause, unifier, first literal, second literal).
struct Inference {
  PrefixedClause clause;
  PrefixSubstitution unifier;
  PrefixedLiteral first, second;
};
// The resolvents of c1 and c2 on each pair of literals with the same atom and
// different polarities, c1's literals first; with `order`, admissible
// unifiers only.
std::vector<Inference> resolve_clauses(const PrefixedClause& c1, const PrefixedClause& c2,
                                       const PrefixSubstitution& start, const SymbolOrder* order);
// The factors of the clause on each pair of its literals with the same atom
// and polarity, the second literal dropped; with `order`, admissible
// unifiers only.
std::vector<Inference> factor_clause(const PrefixedClause& clause, const PrefixSubstitution& start,
                                     const SymbolOrder* order);

}  // namespace constructive
