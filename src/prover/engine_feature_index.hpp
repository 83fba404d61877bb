// A feature-vector index over clauses: the candidate filter of subsumption
// between clauses of any length.
//
// A clause's features are counts read off its literals, for each sign apart:
// how many literals it has, how many of them have each predicate (equality
// counted as one), and for each function symbol (constants included) how
// often it occurs and one more than the greatest depth at which it occurs
// (0 where it does not; an atom's arguments are at depth 1).  If C subsumes
// D, a substitution σ maps C's literals one to one onto literals of D (an
// equation up to symmetry) keeping their signs: σ leaves every symbol
// occurrence at its depth and only adds occurrences, so every feature of C
// is at most the same feature of D.  A symbol takes a slot of its own when
// first seen (by an insertion or a lookup) while slots are free; later ones
// share slots (their counts add up, their depths take the greatest), which
// weakens the filter but keeps it sound, since a symbol's slot never changes.
//
// The vectors are kept in a trie with one level per word of eight features
// (see Packed); a leaf holds the ids of the clauses with that vector.
// for_each_generalisation walks only the branches where every feature is
// at most the query's (the clauses that may subsume it), for_each_instance
// those where every feature is at least the query's (the clauses it may
// subsume).  The visitor answers for each clause whether to keep it, to
// drop it from the index (its clause is dead) or to stop the walk; a walk
// unlinks the branches it empties.  A clause too heavy to walk occurrence by
// occurrence (a heavily shared term; only an input clause has one) has no
// features: it is in a list that every lookup visits, and such a query
// finds every clause.  One index per search, on its thread.
#pragma once

#include <array>
#include <cstdint>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/interrupt.hpp"
#include "prover/engine_clauses.hpp"

namespace prover::engine_parts {

class FeatureIndex {
 public:
  static constexpr std::uint32_t kPredicateSlots = 4;
  static constexpr std::uint32_t kFunctionSlots = 10;
  // The layout of a vector: per sign (negative, then positive) the count of
  // literals; then per sign and predicate slot the count of literals; then
  // per sign and function slot the count of occurrences; then per sign and
  // function slot the depth.  The coarse counts come first, so that a walk
  // leaves the branches they rule out near the root.
  static constexpr std::uint32_t kFeatures = 2 * (1 + kPredicateSlots + 2 * kFunctionSlots);
  using Features = std::array<std::uint32_t, kFeatures>;
  // The trie reads the features eight at a time, each as 7 bits (a count
  // above 127 taken as 127, which keeps every comparison sound) in a lane of
  // a 64-bit word.
  static constexpr std::uint32_t kLanes = 8;
  static constexpr std::uint32_t kWords = (kFeatures + kLanes - 1) / kLanes;
  using Packed = std::array<std::uint64_t, kWords>;
  static constexpr std::uint64_t kHighBits = 0x8080808080808080ull;
  // Whether every lane of `a` is at most the same lane of `b`: a lane of
  // (b | 0x80) - a keeps its high bit exactly when b's lane is at least a's,
  // and never borrows from the next lane.
  static bool lanes_at_most(std::uint64_t a, std::uint64_t b) {
    return (((b | kHighBits) - a) & kHighBits) == kHighBits;
  }

  enum class Visit : std::uint8_t { Keep, Drop, Stop };

  FeatureIndex(const Terms& terms, core::InterruptPoller& poller) : terms_(terms), poller_(poller) {}

  // Files the clause `id` with these literals.
  void insert(std::uint32_t id, const std::vector<Lit>& lits);

  // Calls visit(id) -> Visit for each filed clause whose every feature is at
  // most (for_each_generalisation) or at least (for_each_instance) that of
  // `lits`, and for each clause too heavy to have features.  Returns whether
  // a visit stopped the walk.
  template <typename F>
  bool for_each_generalisation(const std::vector<Lit>& lits, F&& visit) {
    if (too_heavy(lits))
      query_.fill(~kHighBits);
    else
      query_ = packed(lits);
    return visit_ids(heavy_, visit) || walk<true>(0, 0, visit);
  }
  template <typename F>
  bool for_each_instance(const std::vector<Lit>& lits, F&& visit) {
    if (too_heavy(lits))
      query_.fill(0);
    else
      query_ = packed(lits);
    return visit_ids(heavy_, visit) || walk<false>(0, 0, visit);
  }

 private:
  // The trie in one array, no allocation per node: a node's children are a
  // list of siblings; a node at the last level has a leaf.
  struct Node {
    std::uint64_t value;  // the features' word on the edge from the parent
    std::uint32_t first_child = kNone, next_sibling = kNone, leaf = kNone;
  };

  // The features of a clause with these literals (not too heavy).
  const Features& features(const std::vector<Lit>& lits);
  Packed packed(const std::vector<Lit>& lits);
  std::uint32_t slot(std::unordered_map<SymId, std::uint32_t>& slots, SymId sym, std::uint32_t count);
  void add_literal(const Lit& l, Features& out);
  std::uint32_t new_node(std::uint64_t value);
  // Whether the node at this level has neither children nor clauses.
  bool empty(std::uint32_t node, std::uint32_t level) const {
    return level == kWords ? leaves_[nodes_[node].leaf].empty() : nodes_[node].first_child == kNone;
  }
  // Unlinks the empty `child` of `node` (after `previous`, kNone if first).
  void unlink(std::uint32_t node, std::uint32_t previous, std::uint32_t child, std::uint32_t level);
  template <bool AtMost, typename F>
  bool walk(std::uint32_t node, std::uint32_t level, F& visit);
  template <typename F>
  bool visit_ids(std::vector<std::uint32_t>& ids, F& visit);
  // Whether the clause's terms are too heavy to walk occurrence by
  // occurrence (a heavily shared term; only an input clause has one).
  bool too_heavy(const std::vector<Lit>& lits) const;

  const Terms& terms_;
  core::InterruptPoller& poller_;
  std::vector<Node> nodes_{Node{0}};                     // nodes_[0] is the root
  std::vector<std::vector<std::uint32_t>> leaves_;       // the clauses of each leaf
  std::vector<std::uint32_t> free_nodes_, free_leaves_;  // unlinked, for reuse
  std::vector<std::uint32_t> heavy_;                     // the clauses too heavy to have features
  std::unordered_map<SymId, std::uint32_t> predicate_slots_, function_slots_;
  Features scratch_{};
  Packed query_{};
  std::vector<std::pair<TermId, std::uint32_t>> walk_;  // scratch: terms and their depths
};

template <typename F>
bool FeatureIndex::visit_ids(std::vector<std::uint32_t>& ids, F& visit) {
  for (std::size_t k = 0; k < ids.size();) {
    poller_.poll();
    const Visit v = visit(ids[k]);
    if (v == Visit::Stop) return true;
    if (v == Visit::Drop) {
      ids[k] = ids.back();
      ids.pop_back();
      continue;
    }
    ++k;
  }
  return false;
}

template <bool AtMost, typename F>
bool FeatureIndex::walk(std::uint32_t node, std::uint32_t level, F& visit) {
  if (level == kWords) return visit_ids(leaves_[nodes_[node].leaf], visit);
  poller_.poll();
  const std::uint64_t q = query_[level];
  std::uint32_t previous = kNone;
  for (std::uint32_t child = nodes_[node].first_child; child != kNone;) {
    const std::uint64_t value = nodes_[child].value;
    const std::uint32_t next = nodes_[child].next_sibling;
    if (AtMost ? !lanes_at_most(value, q) : !lanes_at_most(q, value)) {
      previous = child;
      child = next;
      continue;
    }
    const bool stopped = walk<AtMost>(child, level + 1, visit);
    if (empty(child, level + 1))
      unlink(node, previous, child, level + 1);
    else
      previous = child;
    if (stopped) return true;
    child = next;
  }
  return false;
}

}  // namespace prover::engine_parts
