#include "prover/engine_term_index.hpp"

#include <limits>

namespace prover::engine_parts {

// The pre-order string of t.  A term's positions are its pre-order entries
// (variables counted), so each entry's end is known, and each child's place
// is its parent's plus one plus the positions of the children before it:
// one pass over the entries writes them, each term put in place by its
// parent.  Only a term whose count saturated is walked the long way, filling each end when the walk leaves its subterm.
void FlatTerm::assign_anew(const Terms& terms, TermId t) {
  const std::uint32_t total = terms.positions(t);
  if (total == std::numeric_limits<std::uint32_t>::max()) {
    assign_by_walk(terms, t);
    return;
  }
  entries.resize(total);
  entries[0].term = t;
  for (std::uint32_t here = 0; here < total; ++here) {
    Entry& e = entries[here];
    if (terms.is_var(e.term)) {
      e.sym = kWildcard;
      e.end = here + 1;
      continue;
    }
    e.sym = terms.sym(e.term);
    e.end = here + terms.positions(e.term);
    std::uint32_t place = here + 1;
    for (TermId c : terms.bank().children(e.term)) {
      entries[place].term = c;
      place += terms.positions(c);
    }
  }
}

void FlatTerm::assign_by_walk(const Terms& terms, TermId t) {
  entries.clear();
  walk.clear();
  walk.emplace_back(t, kNone);
  while (!walk.empty()) {
    auto [term, entry] = walk.back();
    walk.pop_back();
    if (entry != kNone) {  // leaving the subterm
      entries[entry].end = static_cast<std::uint32_t>(entries.size());
      continue;
    }
    std::uint32_t here = static_cast<std::uint32_t>(entries.size());
    if (terms.is_var(term)) {
      entries.push_back({term, kWildcard, here + 1});
      continue;
    }
    entries.push_back({term, terms.sym(term), 0});
    walk.emplace_back(term, here);
    for (std::uint32_t i = terms.arity(term); i-- > 0;) walk.emplace_back(terms.arg(term, i), kNone);
  }
}

void GeneralisationIndex::insert(TermId pattern, std::uint32_t value) {
  flat_.assign(terms_, pattern);
  std::uint32_t node = 0;
  for (const FlatTerm::Entry& f : flat_.entries) {
    std::uint32_t next = child(node, f.sym);
    if (next == kNone) {
      next = static_cast<std::uint32_t>(nodes_.size());
      if (f.sym == kWildcard) {
        nodes_.push_back(Node{kWildcard});
        nodes_[node].wildcard_child = next;
      } else {
        nodes_.push_back({f.sym, kNone, nodes_[node].first_child, kNone, kNone, terms_.arity(f.term)});
        nodes_[node].first_child = next;
      }
    }
    node = next;
  }
  std::uint32_t link = free_values_;
  if (link == kNone) {
    link = static_cast<std::uint32_t>(values_.size());
    values_.push_back({});
  } else {
    free_values_ = values_[link].next;
  }
  values_[link] = {value, nodes_[node].first_value};
  nodes_[node].first_value = link;
  ++size_;
}

std::uint32_t GeneralisationIndex::leaf_of(const FlatTerm& flat) const {
  std::uint32_t node = 0;
  for (const FlatTerm::Entry& f : flat.entries) {
    node = child(node, f.sym);
    if (node == kNone) return kNone;
  }
  return node;
}

bool GeneralisationIndex::remove(TermId pattern, std::uint32_t value) {
  flat_.assign(terms_, pattern);
  const std::uint32_t node = leaf_of(flat_);
  if (node == kNone) return false;
  for (std::uint32_t* at = &nodes_[node].first_value; *at != kNone; at = &values_[*at].next) {
    if (values_[*at].value != value) continue;
    const std::uint32_t link = *at;
    *at = values_[link].next;
    values_[link].next = free_values_;
    free_values_ = link;
    --size_;
    return true;
  }
  return false;
}

}  // namespace prover::engine_parts
