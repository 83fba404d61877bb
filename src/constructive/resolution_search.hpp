// The clauses of a formula tree and the refutation search of prefixed
// resolution over them.
//
// The prefixed literals and clauses are those of constructive/prefixed_clause.hpp.
//
// The refutation search looks for one prefix substitution under which every
// clause is closed: it holds falsum at polarity 1, verum at polarity 0, or
// two literals with the same atom, different polarities and prefixes made
// equal.  It is depth first, closes the clause with the fewest complementary
// pairs first, and accepts only admissible substitutions.  It is bounded by an
// amount of work and, optionally, a deadline; reaching either bound ends the
// search without a refutation.
//
// Threading: a search belongs to the thread that runs it and polls for
// interrupts (core/interrupt.hpp); it touches no Python object.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "constructive/matrix.hpp"
#include "constructive/prefix.hpp"
#include "constructive/prefixed_clause.hpp"
#include "core/limits.hpp"

namespace constructive {

// One clause per path of the tree, in path order.
std::vector<PrefixedClause> clauses_of(const FormulaTree& tree);

struct SearchStep {
  std::string id;
  std::string rule;
  std::vector<std::string> premise_ids;
  PrefixedClause clause;
  PrefixSubstitution subst;
  std::optional<LiteralPair> parents;
};

// The work of a search: one unit for each step into the backtracking
// search, for each clause it tests for closure there and each complementary
// pair of that clause, and for each unifier it tries.
// A search ends without a refutation after kMaxSearchWork units; the bound
// does not depend on any setting.
using core::limits::kMaxSearchWork;
struct PrefixedSearchLimits {
  std::uint64_t max_work = kMaxSearchWork;
  std::optional<std::chrono::steady_clock::time_point> deadline;
};

// A derivation of the empty clause: one "initial" step per clause, the
// resolution steps, and the empty clause's step, under the substitution
// that closes every clause.
struct PrefixedRefutation {
  std::vector<SearchStep> steps;
  std::string empty_clause_id;
  PrefixSubstitution subst;
};

// The refutation of the clauses, or none when there is none within the limits.
std::optional<PrefixedRefutation> search_refutation(const std::vector<PrefixedClause>& clauses,
                                                    const SymbolOrder& order, const PrefixedSearchLimits& limits);

}  // namespace constructive
