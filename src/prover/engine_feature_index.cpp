#include "prover/engine_feature_index.hpp"

#include "core/limits.hpp"

namespace prover::engine_parts {
namespace {

constexpr std::uint32_t kPerKind = 2;  // the two signs
constexpr std::uint32_t kLiterals = 0;
constexpr std::uint32_t kPredicates = kLiterals + kPerKind;
constexpr std::uint32_t kOccurrences = kPredicates + kPerKind * FeatureIndex::kPredicateSlots;
constexpr std::uint32_t kDepths = kOccurrences + kPerKind * FeatureIndex::kFunctionSlots;
static_assert(kDepths + kPerKind * FeatureIndex::kFunctionSlots == FeatureIndex::kFeatures);

}  // namespace

std::uint32_t FeatureIndex::slot(std::unordered_map<SymId, std::uint32_t>& slots, SymId sym, std::uint32_t count) {
  auto [it, added] = slots.try_emplace(sym, 0);
  if (added) it->second = slots.size() <= count ? static_cast<std::uint32_t>(slots.size() - 1) : sym % count;
  return it->second;
}

void FeatureIndex::add_literal(const Lit& l, Features& out) {
  const std::uint32_t sign = l.positive ? 1 : 0;
  ++out[kLiterals + sign];
  ++out[kPredicates + sign * kPredicateSlots + slot(predicate_slots_, terms_.sym(l.atom), kPredicateSlots)];
  walk_.clear();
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
  scratch_.fill(0);
  for (const Lit& l : lits) add_literal(l, scratch_);
  return scratch_;
}

bool FeatureIndex::too_heavy(const std::vector<Lit>& lits) const {
  std::uint64_t weight = 0;
  for (const Lit& l : lits) weight += terms_.symbol_count(l.atom);
  return weight > core::limits::kMaxIndexedTermWeight;
}

std::uint32_t FeatureIndex::new_node() {
  if (!free_.empty()) {
    const std::uint32_t n = free_.back();
    free_.pop_back();
    return n;
  }
  nodes_.emplace_back();
  return static_cast<std::uint32_t>(nodes_.size() - 1);
}

void FeatureIndex::insert(std::uint32_t id, const std::vector<Lit>& lits) {
  if (too_heavy(lits)) {
    heavy_.push_back(id);
    return;
  }
  const Features& f = features(lits);
  std::uint32_t node = 0;
  for (std::uint32_t level = 0; level < kFeatures; ++level) {
    const std::pair<std::uint32_t, std::uint32_t> probe(f[level], 0);
    auto& children = nodes_[node].children;
    auto it = std::lower_bound(children.begin(), children.end(), probe);
    if (it != children.end() && it->first == f[level]) {
      node = it->second;
      continue;
    }
    const std::ptrdiff_t at = it - children.begin();
    const std::uint32_t child = new_node();  // may move nodes_: `children` is read anew
    nodes_[node].children.emplace(nodes_[node].children.begin() + at, f[level], child);
    node = child;
  }
  nodes_[node].ids.push_back(id);
}

}  // namespace prover::engine_parts
