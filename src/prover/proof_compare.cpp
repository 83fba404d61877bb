#include "prover/proof_compare.hpp"

#include "core/limits.hpp"
#include "core/sorts.hpp"
#include "core/substitutions.hpp"

namespace prover::proof_check {

using core::as;
using core::Node;
using core::NodeKind;

// ---------------------------------------------------------------------------
// Renaming
// ---------------------------------------------------------------------------
bool Renaming::pair(const core::Variable& left, const Node& right) {
  if (right.kind() != NodeKind::Variable) return false;
  const auto& var = as<core::Variable>(right);
  if (var.var_kind() != left.var_kind() || !core::same_sort(var.sort(), left.sort())) return false;
  if (identity_) return same_node(left, right);
  if (auto known = forward_.find(&left); known != forward_.end()) return same_node(*known->second, var);
  if (backward_.count(&var)) return false;
  forward_.emplace(&left, &var);
  backward_.emplace(&var, &left);
  trail_.push_back(&left);
  return true;
}

void Renaming::undo(Mark mark) {
  while (trail_.size() > mark) {
    auto known = forward_.find(trail_.back());
    backward_.erase(known->second);
    forward_.erase(known);
    trail_.pop_back();
  }
}

// ---------------------------------------------------------------------------
// Comparison
// ---------------------------------------------------------------------------
bool Comparison::same_literal(const LiteralView& left, const Literal& right, bool crosswise, const Node* at_path) {
  const Node& a = *left.literal->atom();
  const Node& b = *right.atom();
  if (left.literal->positive() != right.positive() || a.kind() != b.kind() || !core::same_own_fields(a, b))
    return false;
  if (crosswise && a.kind() != NodeKind::Equality) return false;
  rewrite_ = left.rewrite;
  at_path_ = rewrite_ ? at_path : nullptr;
  chosen_.clear();
  work_.clear();
  met_.clear();
  steps_ = 0;
  if (rewrite_) {
    push_children(a, b, Side::OnPath, crosswise, rewrite_->path[0], 1);
    if (at_path_) work_.push_back({&rewrite_->replacement, at_path_, Side::Replacement, 0});
  } else if (crosswise) {
    push_children(a, b, Side::Plain, true, ~0u, 0);
  } else {
    work_.push_back({&a, &b, Side::Plain, 0});
  }
  while (!work_.empty()) {
    poller_.poll();
    const Pair pair = work_.back();
    work_.pop_back();
    if (!step(pair)) return false;
  }
  return true;
}

bool Comparison::step(const Pair& pair) {
  switch (pair.side) {
    case Side::Plain: return plain(*pair.left, *pair.right);
    case Side::OnPath: return on_path(pair);
    default: return replacement(*pair.left, *pair.right);
  }
}

// Two nodes of the two clauses.  A pair met again is skipped: its first
// meeting pushed everything it asks, and the walk fails or checks it all.
bool Comparison::plain(const Node& left, const Node& right) {
  if (renaming_.identity() || ground(left) || ground(right)) return same_node(left, right);
  if (left.kind() == NodeKind::Variable) return renaming_.pair(as<core::Variable>(left), right);
  if (left.kind() != right.kind() || !core::same_own_fields(left, right)) return false;
  if (child_count(left) == 0) return same_node(left, right);
  if (++steps_ > core::limits::kPlainComparisonSteps && !met_.emplace(&left, &right).second) return true;
  push_children(left, right, Side::Plain, false, ~0u, 0);
  return true;
}

// A node of the rewritten literal above the rewritten position, or at it.
bool Comparison::on_path(const Pair& pair) {
  const Path& path = rewrite_->path;
  if (pair.depth == path.size()) {
    if (pair.right != at_path_) work_.push_back({&rewrite_->replacement, pair.right, Side::Replacement, 0});
    return true;
  }
  const Node& left = *pair.left;
  const Node& right = *pair.right;
  if (left.kind() != right.kind() || !core::same_own_fields(left, right)) return false;
  push_children(left, right, Side::OnPath, false, path[pair.depth], pair.depth + 1);
  return true;
}

// A node of the replacement side: its variables bound by the match stand
// for subterms of the clause; each other one stands for the term it meets
// first, and for that term wherever else it occurs.
bool Comparison::replacement(const Node& left, const Node& right) {
  if (left.kind() == NodeKind::Variable) {
    const auto& var = as<core::Variable>(left);
    auto bound = rewrite_->binding.find(&var);
    if (bound == rewrite_->binding.end()) return same_choice(var, right);
    work_.push_back({bound->second, &right, Side::Plain, 0});
    return true;
  }
  if (ground(left)) return same_node(left, right);
  if (left.kind() != right.kind() || !core::same_own_fields(left, right)) return false;
  if (child_count(left) == 0) return same_node(left, right);
  push_children(left, right, Side::Replacement, false, ~0u, 0);
  return true;
}

bool Comparison::same_choice(const core::Variable& var, const Node& right) {
  if (!right.is_term() || !core::same_sort(var.sort(), core::sort_of_term(right))) return false;
  auto [chosen, added] = chosen_.try_emplace(&var, &right);
  return added || same_node(*chosen->second, right);
}

void Comparison::push_children(const Node& left, const Node& right, Side side, bool crosswise, std::uint32_t path_child,
                               std::uint32_t depth) {
  const std::uint32_t n = child_count(left);
  for (std::uint32_t k = n; k-- > 0;) {
    const Node& other = child(right, crosswise ? 1 - k : k);
    if (k == path_child)
      work_.push_back({&child(left, k), &other, Side::OnPath, depth});
    else
      work_.push_back({&child(left, k), &other, side == Side::OnPath ? Side::Plain : side, 0});
  }
}

// ---------------------------------------------------------------------------
// Clauses
// ---------------------------------------------------------------------------
namespace {

// The literals of `left` after the rewrite, the rewritten one first (it is
// the one that pairs with the fewest).
std::vector<LiteralView> literals_after(const Clause& left, const Rewrite& rewrite) {
  const auto& lits = left.literals();
  std::vector<LiteralView> out{LiteralView{&lits[rewrite.literal], &rewrite}};
  for (std::size_t k = 0; k < lits.size(); ++k)
    if (k != rewrite.literal) out.push_back(LiteralView{&lits[k]});
  return out;
}

// Whether the replacement has variables that the match left unbound.
bool leaves_choice(const Rewrite& rewrite) {
  const Node& r = rewrite.replacement;
  if (r.kind() == NodeKind::Variable) return !rewrite.binding.count(&as<core::Variable>(r));
  if (r.kind() != NodeKind::FunctionApp) return false;
  for (const core::VariablePtr& v : *core::as_application(r)->free_vars())
    if (!rewrite.binding.count(v.get())) return true;
  return false;
}

// Whether the rewritten literal can equal another literal of the clause.
bool merges(const Clause& left, const Rewrite& rewrite, core::InterruptPoller& poller) {
  const auto& lits = left.literals();
  Renaming identity(true);
  Comparison exact(identity, poller);
  for (std::size_t k = 0; k < lits.size(); ++k)
    if (k != rewrite.literal && exact.same_literal(LiteralView{&lits[rewrite.literal], &rewrite}, lits[k], false))
      return true;
  return false;
}

// Pairs the literals of `left` one to one with those of `right` under one
// renaming, trying for each literal in turn every unused literal of
// `right` (an equation both ways round), and going back on a dead end; the
// first literal only with `partner`, if given.
bool pair_all(const std::vector<LiteralView>& left, const Clause& right, const Partner* partner,
              core::InterruptPoller& poller) {
  const auto& rights = right.literals();
  Renaming renaming;
  Comparison comparison(renaming, poller);
  std::vector<char> used(rights.size(), 0);
  struct Level {
    std::size_t tried, end;  // the candidates, tried and past the last: literal index * 2 + crosswise
    Renaming::Mark mark;
  };
  const std::size_t pinned = partner ? 2 * partner->index + partner->crosswise : 0;
  std::vector<Level> levels{{pinned, partner ? pinned + 1 : 2 * rights.size(), renaming.mark()}};
  while (levels.size() <= left.size()) {
    Level& level = levels.back();
    const LiteralView& literal = left[levels.size() - 1];
    const core::Node* at_path = partner && levels.size() == 1 ? partner->at_path : nullptr;
    bool placed = false;
    while (!placed && level.tried < level.end) {
      poller.poll();
      const std::size_t j = level.tried / 2;
      const bool crosswise = level.tried++ % 2;
      if (used[j]) continue;
      renaming.undo(level.mark);
      placed = comparison.same_literal(literal, rights[j], crosswise, at_path);
      if (placed) used[j] = 1;
    }
    if (placed) {
      levels.push_back({0, 2 * rights.size(), renaming.mark()});
      continue;
    }
    renaming.undo(level.mark);
    levels.pop_back();
    if (levels.empty()) return false;
    used[(levels.back().tried - 1) / 2] = 0;
  }
  return true;
}

}  // namespace

bool same_clause_after(const Clause& left, const Rewrite& rewrite, const Clause& right, const Partner* partner,
                       core::InterruptPoller& poller) {
  std::vector<LiteralView> literals = literals_after(left, rewrite);
  const bool merged = merges(left, rewrite, poller);
  // A rewrite whose replacement is wholly bound merges whenever it can; one
  // that leaves variables to choose may also choose not to.
  if (right.size() == literals.size() && (!merged || leaves_choice(rewrite)))
    return pair_all(literals, right, partner, poller);
  if (!merged || right.size() + 1 != literals.size()) return false;
  literals.erase(literals.begin());
  return pair_all(literals, right, nullptr, poller);
}

bool same_clause(const Clause& left, const Clause& right, core::InterruptPoller& poller) {
  if (left.size() != right.size()) return false;
  std::vector<LiteralView> literals;
  literals.reserve(left.size());
  for (const Literal& l : left.literals()) literals.push_back(LiteralView{&l});
  return pair_all(literals, right, nullptr, poller);
}

}  // namespace prover::proof_check
