#include "prover/engine_term_index.hpp"

namespace prover::engine_parts {

// The pre-order string of t, each entry's end filled when the walk leaves
// its subterm.
void FlatTerm::assign(const Terms& terms, TermId t) {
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
      nodes_.push_back({f.sym, kNone, nodes_[node].first_child, kNone});
      nodes_[node].first_child = next;
    }
    node = next;
  }
  values_.push_back({value, nodes_[node].first_value});
  nodes_[node].first_value = static_cast<std::uint32_t>(values_.size() - 1);
  ++size_;
}

}  // namespace prover::engine_parts
