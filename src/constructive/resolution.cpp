#include "constructive/resolution.hpp"

#include <algorithm>
#include <tuple>

#include "core/exceptions.hpp"
#include "core/limits.hpp"
#include "core/release.hpp"
#include "core/stack_guard.hpp"

namespace constructive {

namespace {

// c multiplied with itself m times (m >= 1), by squaring.
paths_detail::Count power(paths_detail::Count c, std::int64_t m) {
  paths_detail::Count out = c;
  for (--m; m > 0; m >>= 1) {
    if (m & 1) out = paths_detail::product(out, c);
    c = paths_detail::product(c, c);
  }
  return out;
}

}  // namespace

paths_detail::Count paths_at_multiplicity(const FormulaTree& base, std::int64_t m) {
  using paths_detail::Count;
  m = std::max<std::int64_t>(m, 1);
  std::vector<Count> counts(base.nodes().size());
  for (auto i : base.positions()) {  // post-order: children first
    const MatrixPosition& p = base.node(i);
    Count c{1, 0};
    switch (p.type) {
      case PositionType::ATOM: c = {1, 1}; break;
      case PositionType::ALPHA:
        if (!p.children.empty()) c = {0, 0};
        for (auto k : p.children) c = paths_detail::sum(c, counts[k]);
        break;
      case PositionType::BETA:
      case PositionType::PSI:
        for (auto k : p.children) c = paths_detail::product(c, counts[k]);
        break;
      case PositionType::PHI:
        if (p.children.size() >= 2) c = power(paths_detail::sum(counts[p.children[0]], counts[p.children[1]]), m);
        break;
    }
    counts[i] = c;
  }
  return counts[base.root()];
}

std::uint64_t leaf_count(const core::NodePtr& f) {
  core::SharedNodeMemo<std::uint64_t> memo;
  auto walk = [&](auto& self, const core::NodePtr& n) -> std::uint64_t {
    core::RecursionGuard guard;
    const auto kind = n->kind();
    if (kind != core::NodeKind::And && kind != core::NodeKind::Or && kind != core::NodeKind::Implies) return 1;
    if (const std::uint64_t* known = memo.find(n)) return *known;
    const auto& bin = core::as<core::BinaryFormula>(*n);
    return memo.store(n, paths_detail::sat_add(self(self, bin.left()), self(self, bin.right())));
  };
  return walk(walk, f);
}

std::uint64_t leaf_count(const core::NodePtr& target, const std::vector<core::NodePtr>& premises) {
  std::uint64_t out = leaf_count(target);
  for (const auto& p : premises) out = paths_detail::sat_add(out, leaf_count(p));
  return out;
}

bool has_copies(const FormulaTree& tree) {
  return std::any_of(tree.nodes().begin(), tree.nodes().end(),
                     [](const MatrixPosition& p) { return p.type == PositionType::PHI; });
}

namespace {

// Whether the problem's matrix at multiplicity m can be listed: within the
// path and leaf caps, and a tree within its position cap.
bool within_caps(const FormulaTree& base, std::int64_t m, const core::NodePtr& target,
                 const std::vector<core::NodePtr>& premises, std::optional<FormulaTree>& tree) {
  paths_detail::Count size = paths_at_multiplicity(base, m);
  if (size.paths > kMaxPaths || size.leaves > kMaxPathLeaves) return false;
  if (m == 1) return true;
  try {
    tree.emplace(target, premises, m);
    return true;
  } catch (const core::ValueError&) {  // the tree's only ValueError: too many positions
    return false;
  }
}

// What an attempt holds: the trees and the clauses of the level at hand.
// Whatever ends a level or the attempt, a large one is let go of in the
// background (core/release.hpp).
struct Attempt {
  std::optional<FormulaTree> base, larger;
  std::vector<PrefixedClause> clauses;

  static constexpr std::size_t kWorthAThread = core::limits::kPrefixedReleaseInBackground;

  // Lets go of the level at hand, a large one in the background, so
  // that neither the next level nor the caller waits for its memory.
  void let_go_of_level() noexcept {
    if ((larger ? larger->nodes().size() : 0) + clauses.size() >= kWorthAThread)
      core::release_in_background(std::make_pair(std::move(larger), std::move(clauses)));
    larger.reset();
    clauses.clear();
  }
  void let_go() noexcept {
    let_go_of_level();
    if (base && base->nodes().size() >= kWorthAThread) core::release_in_background(std::move(base));
    base.reset();
  }
  // An attempt that is given up (an interrupt) lets go of all it holds in
  // the background, whatever its size: a tree of few positions with long
  // prefixes takes long to free too.
  void abandon() noexcept {
    core::release_in_background(std::make_tuple(std::move(base), std::move(larger), std::move(clauses)));
  }
};

std::optional<PrefixedProof> run_levels(Attempt& held, const core::NodePtr& target,
                                        const std::vector<core::NodePtr>& premises, std::int64_t max_multiplicity,
                                        const PrefixedSearchLimits& per_level) {
  try {
    held.base.emplace(target, premises, 1);
  } catch (const core::ValueError&) {
    return std::nullopt;  // too large at every level
  }
  const FormulaTree& base = *held.base;
  const bool copies = has_copies(base);
  for (std::int64_t m = 1; m <= max_multiplicity; ++m) {
    if (m > 1 && !copies) break;  // every higher level is the same tree
    held.let_go_of_level();
    if (!within_caps(base, m, target, premises, held.larger)) break;  // higher levels are larger still
    const FormulaTree& tree = held.larger ? *held.larger : base;
    held.clauses = clauses_of(tree);
    if (held.clauses.empty()) continue;
    if (auto found = search_refutation(held.clauses, tree.tree_order(), per_level))
      return PrefixedProof{std::move(*found), m};
  }
  return std::nullopt;
}

}  // namespace

std::optional<PrefixedProof> prove_prefixed(const core::NodePtr& target, const std::vector<core::NodePtr>& premises,
                                            std::int64_t max_multiplicity, const PrefixedSearchLimits& per_level) {
  if (max_multiplicity < 1) return std::nullopt;
  Attempt held;
  try {
    auto found = run_levels(held, target, premises, max_multiplicity, per_level);
    held.let_go();
    return found;
  } catch (...) {
    held.abandon();
    throw;
  }
}

}  // namespace constructive
