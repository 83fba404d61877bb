/*
 * Computes a fixed-length feature vector per clause and stores clause ids in a trie keyed by it.
 * The features are literal counts by sign, predicate occurrences by slot and sign, and
 * function-symbol occurrences and deepest depth by slot and sign. packed squeezes each feature
 * into a byte, several to a 64-bit word, and insert walks one trie level per word, with the last
 * node holding a leaf list of ids. Clauses over the weight limit skip the trie and go to heavy_.
 * unlink hands freed nodes and leaves to free lists that new_node and insert reuse.
 */
#include "prover/engine_feature_index.hpp"

#include <algorithm>

#include "core/limits.hpp"

namespace prover::engine_parts {
namespace {

// Layout of Features: literal counts by sign, then predicate slots for each sign, then function
// occurrence slots, then function depth slots. Example: a positive predicate in slot 3 lands at
// kPredicates + kPredicateSlots + 3.
constexpr std::uint32_t kPerKind = 2;  // the two signs
constexpr std::uint32_t kLiterals = 0;
constexpr std::uint32_t kPredicates = kLiterals + kPerKind;
constexpr std::uint32_t kOccurrences = kPredicates + kPerKind * FeatureIndex::kPredicateSlots;
constexpr std::uint32_t kDepths = kOccurrences + kPerKind * FeatureIndex::kFunctionSlots;
static_assert(kDepths + kPerKind * FeatureIndex::kFunctionSlots == FeatureIndex::kFeatures);

}  // namespace

std::uint32_t FeatureIndex::slot(std::unordered_map<SymId, std::uint32_t>& slots, SymId sym, std::uint32_t count) {
  auto [it, added] = slots.try_emplace(sym, 0);
  // The map's size already includes the new entry, so the first symbols take slots 0, 1, ... Once
  // all count slots are taken, later symbols share slots by sym % count: with count 4, a fifth
  // symbol 10 gets slot 2.
  if (added) it->second = slots.size() <= count ? static_cast<std::uint32_t>(slots.size() - 1) : sym % count;
  return it->second;
}

void FeatureIndex::add_literal(const Lit& l, Features& out) {
  const std::uint32_t sign = l.positive ? 1 : 0;
  ++out[kLiterals + sign];
  ++out[kPredicates + sign * kPredicateSlots + slot(predicate_slots_, terms_.sym(l.atom), kPredicateSlots)];
  walk_.clear();
  // The atom's symbol counts as the predicate; its arguments start at depth 1, so a function
  // directly under the predicate records depth 2. Variables are skipped and add nothing.
  for (std::uint32_t i = 0; i < terms_.arity(l.atom); ++i) walk_.emplace_back(terms_.arg(l.atom, i), 1);
  while (!walk_.empty()) {
    poller_.poll();
    const auto [t, depth] = walk_.back();
    walk_.pop_back();
    if (terms_.is_var(t)) continue;
    const std::uint32_t s = slot(function_slots_, terms_.sym(t), kFunctionSlots);
    ++out[kOccurrences + sign * kFunctionSlots + s];
    std::uint32_t& deepest = out[kDepths + sign * kFunctionSlots + s];
    deepest = std::max(deepest, depth + 1);
    for (std::uint32_t i = 0; i < terms_.arity(t); ++i) walk_.emplace_back(terms_.arg(t, i), depth + 1);
  }
}

const FeatureIndex::Features& FeatureIndex::features(const std::vector<Lit>& lits) {
  // scratch_ is reused, so the returned reference changes with the next call.
  scratch_.fill(0);
  for (const Lit& l : lits) add_literal(l, scratch_);
  return scratch_;
}

bool FeatureIndex::too_heavy(const std::vector<Lit>& lits) const {
  std::uint64_t weight = 0;
  for (const Lit& l : lits) weight += terms_.symbol_count(l.atom);
  return weight > core::limits::kMaxIndexedTermWeight;
}

FeatureIndex::Packed FeatureIndex::packed(const std::vector<Lit>& lits) {
  const Features& f = features(lits);
  Packed out{};
  for (std::uint32_t k = 0; k < kFeatures; ++k)
    out[k / kLanes] |= static_cast<std::uint64_t>(std::min<std::uint32_t>(f[k], 127)) << (8 * (k % kLanes));
  return out;
}

std::uint32_t FeatureIndex::new_node(std::uint64_t value) {
  if (free_nodes_.empty()) {
    nodes_.push_back(Node{value});
    return static_cast<std::uint32_t>(nodes_.size() - 1);
  }
  const std::uint32_t n = free_nodes_.back();
  free_nodes_.pop_back();
  nodes_[n] = Node{value};
  return n;
}

// previous is child's predecessor among node's children, or kNone when child comes first. At the
// last level, child's leaf slot is also freed.
void FeatureIndex::unlink(std::uint32_t node, std::uint32_t previous, std::uint32_t child, std::uint32_t level) {
  (previous == kNone ? nodes_[node].first_child : nodes_[previous].next_sibling) = nodes_[child].next_sibling;
  if (level == kWords) free_leaves_.push_back(nodes_[child].leaf);
  free_nodes_.push_back(child);
}

void FeatureIndex::insert(std::uint32_t id, const std::vector<Lit>& lits) {
  if (too_heavy(lits)) {
    heavy_.push_back(id);
    return;
  }
  const Packed words = packed(lits);
  std::uint32_t node = 0;
  for (std::uint32_t level = 0; level < kWords; ++level) {
    std::uint32_t child = nodes_[node].first_child;
    while (child != kNone && nodes_[child].value != words[level]) child = nodes_[child].next_sibling;
    if (child == kNone) {
      child = new_node(words[level]);
      nodes_[child].next_sibling = nodes_[node].first_child;
      nodes_[node].first_child = child;
    }
    node = child;
  }
  // A leaf list is attached only at the last level, on first use, and a freed one is taken before
  // growing leaves_.
  if (nodes_[node].leaf == kNone) {
    if (free_leaves_.empty()) {
      nodes_[node].leaf = static_cast<std::uint32_t>(leaves_.size());
      leaves_.emplace_back();
    } else {
      nodes_[node].leaf = free_leaves_.back();
      free_leaves_.pop_back();
    }
  }
  leaves_[nodes_[node].leaf].push_back(id);
}

}  // namespace prover::engine_parts
