// Intuitionistic resolution: prefixed clauses over the paths of the formula
// tree, searched for a refutation at rising multiplicity, and the relational
// translation of IPC into classical first-order logic.
//
// The module's files, one concern each: resolution_search.hpp (the clauses
// of a tree and their refutation search), resolution_rules.hpp (resolution
// and factoring of single clauses), translation.hpp (the relational
// translation, its frame axioms and the classical problem); this file's
// resolution.cpp holds the rising multiplicity, prove_prefixed.
//
// Threading: every function belongs to the thread that calls it, polls for
// interrupts (core/interrupt.hpp) where it may run long, and touches no
// Python object.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "constructive/matrix.hpp"
#include "constructive/resolution_rules.hpp"
#include "constructive/resolution_search.hpp"
#include "constructive/translation.hpp"
#include "core/ast.hpp"

namespace constructive {

// The paths, and leaves on them, of the tree that the problem of `base` has at
// multiplicity m, counted from `base` without building that tree: the copies
// of a PHI position are alike, so its pair of sides counts m times.
// Saturates at 2^64 - 1.
paths_detail::Count paths_at_multiplicity(const FormulaTree& base, std::int64_t m);

// The leaves of the formula trees of the target and the premises at
// multiplicity 1 (a shared subformula counted at every occurrence; saturates).
std::uint64_t leaf_count(const core::NodePtr& target, const std::vector<core::NodePtr>& premises);

// Whether the tree has a PHI position: without one, every multiplicity gives
// the same tree.
bool has_copies(const FormulaTree& tree);

// Prefixed resolution of a normalised problem: the multiplicities 1, 2, ...
// up to `max_multiplicity`, each searched within `per_level`, until one
// gives a refutation.  The levels end early only where memory ends them:
// when raising the multiplicity cannot add a copy, and at the first level
// whose matrix is too large to hold (more than kMaxPaths paths or
// kMaxPathLeaves leaves, or a tree of more than kMaxPositions positions),
// which is never built.
struct PrefixedProof {
  PrefixedRefutation refutation;
  std::int64_t multiplicity;
};
std::optional<PrefixedProof> prove_prefixed(const core::NodePtr& target, const std::vector<core::NodePtr>& premises,
                                            std::int64_t max_multiplicity, const PrefixedSearchLimits& per_level);

}  // namespace constructive
