// A discrimination tree over bank terms, for finding generalisations: the
// stored terms that may match onto a query term (pattern σ = query).
//
// A term is filed under its pre-order string of top symbols, every variable
// written as one wildcard.  A lookup walks the query's string and, at each
// position, follows both the edge of the query's symbol and the wildcard edge
// (which skips the query's whole subterm there).  Variables of the query
// only meet wildcards: a stored symbol never matches a query variable.  The
// tree does not tell variables apart, so what it returns are candidates that
// the caller still matches (core::Unifier::match); it never misses one.
//
// It also finds instances: the stored terms that a query pattern matches
// onto (query σ = stored).  There a query variable skips one whole stored
// term, whatever its symbols, and a stored variable meets only a query
// variable; the caller again matches each candidate.
//
// Values are the caller's numbers, filed under a term and removed under the
// same term when what they stand for is gone (a node left without values
// stays, and the links of removed values are reused).  Lookups use scratch
// space of the index and allocate nothing once it has grown.  One index per
// search, on the search's thread.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "prover/engine_clauses.hpp"

namespace prover::engine_parts {

// A term as its pre-order string: entry k is the subterm at pre-order
// position k (variables counted), with its top symbol (kWildcard for a
// variable) and the position after it.
struct FlatTerm {
  static constexpr SymId kWildcard = kNone;
  struct Entry {
    TermId term;
    SymId sym;
    std::uint32_t end;
  };
  std::vector<Entry> entries;
  std::vector<std::pair<TermId, std::uint32_t>> walk;  // scratch: term, its entry while open

  // Flattens t, unless the entries already hold it: a bank term never
  // changes, and a clause's atom is often looked up and then filed.
  void assign(const Terms& terms, TermId t) {
    if (t == flattened_ && !entries.empty()) return;
    flattened_ = t;
    assign_anew(terms, t);
  }

 private:
  TermId flattened_ = kNone;
  void assign_anew(const Terms& terms, TermId t);
  void assign_by_walk(const Terms& terms, TermId t);
};

class GeneralisationIndex {
 public:
  explicit GeneralisationIndex(const Terms& terms) : terms_(terms), nodes_{Node{kWildcard}} {}

  void insert(TermId pattern, std::uint32_t value);
  // Removes one filing of `value` under `pattern`; returns whether there was one.
  bool remove(TermId pattern, std::uint32_t value);
  bool empty() const { return size_ == 0; }
  std::uint32_t size() const { return size_; }

  // Calls visit(value) for the values of every stored pattern that may match
  // onto `query`, until visit returns true; returns whether one did.
  template <typename Visit>
  bool find_generalisations(TermId query, Visit&& visit) {
    if (size_ == 0) return false;
    flat_.assign(terms_, query);
    return find_generalisations(flat_, 0, visit);
  }
  // The same for the subterm at position `begin` of a flattened term.
  template <typename Visit>
  bool find_generalisations(const FlatTerm& flat, std::uint32_t begin, Visit&& visit);

  // Calls visit(value) for the values of every stored term that `query`
  // may match onto, until visit returns true; returns whether one did.
  template <typename Visit>
  bool find_instances(TermId query, Visit&& visit);

 private:
  static constexpr SymId kWildcard = FlatTerm::kWildcard;
  // The tree in two flat arrays, no allocation per node: a node's children
  // are its wildcard child and a list of siblings, its values a list of
  // ValueLinks.
  // The wildcard child apart, so that the lookup finds it at once.
  struct Node {
    SymId sym;  // the edge from the parent (kWildcard for a variable)
    std::uint32_t first_child = kNone, next_sibling = kNone, first_value = kNone, wildcard_child = kNone;
    std::uint32_t arity = 0;  // of the edge's symbol: the stored arguments that follow it
  };
  struct ValueLink {
    std::uint32_t value, next;
  };

  std::uint32_t child(std::uint32_t node, SymId sym) const {
    if (sym == kWildcard) return nodes_[node].wildcard_child;
    for (std::uint32_t c = nodes_[node].first_child; c != kNone; c = nodes_[c].next_sibling)
      if (nodes_[c].sym == sym) return c;
    return kNone;
  }

  const Terms& terms_;
  std::vector<Node> nodes_;  // nodes_[0] is the root
  // The node a term is filed at, kNone if the tree has no such path.
  std::uint32_t leaf_of(const FlatTerm& flat) const;

  std::vector<ValueLink> values_;
  std::uint32_t free_values_ = kNone;  // links of removed values, chained by `next`
  std::uint32_t size_ = 0;
  FlatTerm flat_;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> pending_;  // lookup's stack: node, position
  // find_instances' stack: node, query position, stored terms still to skip
  // for a query variable (0: none, reading the query).
  struct Pending {
    std::uint32_t node, position, skip;
  };
  std::vector<Pending> instance_pending_;
};

template <typename Visit>
bool GeneralisationIndex::find_instances(TermId query, Visit&& visit) {
  if (size_ == 0) return false;
  flat_.assign(terms_, query);
  const auto& entries = flat_.entries;
  const std::uint32_t end = static_cast<std::uint32_t>(entries.size());
  instance_pending_.clear();
  instance_pending_.push_back({0, 0, 0});
  while (!instance_pending_.empty()) {
    const Pending p = instance_pending_.back();
    instance_pending_.pop_back();
    if (p.skip > 0) {  // below a query variable: every edge consumes a stored term
      for (std::uint32_t c = nodes_[p.node].first_child; c != kNone; c = nodes_[c].next_sibling)
        instance_pending_.push_back({c, p.position, p.skip - 1 + nodes_[c].arity});
      if (nodes_[p.node].wildcard_child != kNone)
        instance_pending_.push_back({nodes_[p.node].wildcard_child, p.position, p.skip - 1});
      continue;
    }
    if (p.position == end) {
      for (std::uint32_t v = nodes_[p.node].first_value; v != kNone; v = values_[v].next)
        if (visit(values_[v].value)) return true;
      continue;
    }
    const FlatTerm::Entry& e = entries[p.position];
    if (e.sym == kWildcard) {
      // The query variable takes the next stored term whole.
      const std::uint32_t after = e.end;
      for (std::uint32_t c = nodes_[p.node].first_child; c != kNone; c = nodes_[c].next_sibling)
        instance_pending_.push_back({c, after, nodes_[c].arity});
      if (nodes_[p.node].wildcard_child != kNone)
        instance_pending_.push_back({nodes_[p.node].wildcard_child, after, 0});
      continue;
    }
    const std::uint32_t same = child(p.node, e.sym);
    if (same != kNone) instance_pending_.push_back({same, p.position + 1, 0});
  }
  return false;
}

template <typename Visit>
bool GeneralisationIndex::find_generalisations(const FlatTerm& flat, std::uint32_t begin, Visit&& visit) {
  if (size_ == 0) return false;
  const auto& entries = flat.entries;
  const std::uint32_t end = entries[begin].end;
  pending_.clear();
  pending_.emplace_back(0, begin);
  while (!pending_.empty()) {
    auto [node, pos] = pending_.back();
    pending_.pop_back();
    if (pos == end) {
      for (std::uint32_t v = nodes_[node].first_value; v != kNone; v = values_[v].next)
        if (visit(values_[v].value)) return true;
      continue;
    }
    std::uint32_t wild = nodes_[node].wildcard_child;
    if (wild != kNone) pending_.emplace_back(wild, entries[pos].end);
    if (entries[pos].sym != kWildcard) {
      std::uint32_t same = child(node, entries[pos].sym);
      if (same != kNone) pending_.emplace_back(same, pos + 1);
    }
  }
  return false;
}

}  // namespace prover::engine_parts
