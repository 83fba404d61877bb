#include "prover/proof_demodulation.hpp"

#include <optional>
#include <utility>
#include <vector>

#include "core/limits.hpp"
#include "core/sorts.hpp"
#include "core/substitutions.hpp"
#include "prover/proof_compare.hpp"

namespace prover::proof_check {
namespace {

using core::as;
using core::Node;
using core::NodeKind;

// Whether the tree of `atom`, shared subterms counted at every occurrence,
// has at most `limit` nodes; the walk stops past the limit.
bool within_nodes(const Node& atom, std::uint64_t limit) {
  std::vector<const Node*> stack{&atom};
  std::uint64_t count = 0;
  while (!stack.empty()) {
    const Node* n = stack.back();
    stack.pop_back();
    if (++count > limit) return false;
    core::for_each_child(*n, [&](const auto& c) { stack.push_back(c.get()); });
  }
  return true;
}

// One-way matching: extends `binding` so that `pattern` (a side of the unit
// equation) under it is `subject` (a term of the clause), whose variables
// stay as they are, also where the two share names.
bool match(const Node& pattern, const Node& subject, Binding& binding, core::InterruptPoller& poller) {
  std::vector<std::pair<const Node*, const Node*>> work{{&pattern, &subject}};
  while (!work.empty()) {
    poller.poll();
    const auto [p, s] = work.back();
    work.pop_back();
    if (p->kind() == NodeKind::Variable) {
      const auto& var = as<core::Variable>(*p);
      if (auto bound = binding.find(&var); bound != binding.end()) {
        if (!same_node(*bound->second, *s)) return false;
      } else {
        if (!s->is_term() || !core::same_sort(var.sort(), core::sort_of_term(*s))) return false;
        binding.emplace(&var, s);
      }
      continue;
    }
    if (ground(*p) || child_count(*p) == 0) {
      if (!same_node(*p, *s)) return false;
      continue;
    }
    if (p->kind() != s->kind() || !core::same_own_fields(*p, *s)) return false;
    for (std::uint32_t k = child_count(*p); k-- > 0;) work.emplace_back(&child(*p, k), &child(*s, k));
  }
  return true;
}

// How two nodes compare when the names of variables do not count.
enum class Shape : std::uint8_t { Same, Differ, Open };

Shape compare_heads(const Node& s, const Node& t) {
  if (ground(s) || ground(t)) {
    if (same_node(s, t)) return Shape::Same;
  } else if (s.kind() == NodeKind::Variable && t.kind() == NodeKind::Variable) {
    const auto& x = as<core::Variable>(s);
    const auto& y = as<core::Variable>(t);
    return x.var_kind() == y.var_kind() && core::same_sort(x.sort(), y.sort()) ? Shape::Same : Shape::Differ;
  }
  if (s.kind() != t.kind() || s.kind() == NodeKind::Variable || !core::same_own_fields(s, t)) return Shape::Differ;
  if (child_count(s) == 0) return same_node(s, t) ? Shape::Same : Shape::Differ;
  return Shape::Open;
}

// Where two atoms of one kind and symbol first differ in more than the
// names of variables, in pre-order: the path there and the nodes along it on
// both sides, the atoms first.  Equal ground subterms are passed over whole.
struct Difference {
  Path path;
  std::vector<const Node*> left, right;  // the nodes at depth 0 ... path.size()
};

// The children of two nodes, paired (crosswise: the sides of two equations
// the other way round).
const Node& partner(const Node& t, std::uint32_t k, bool crosswise) { return child(t, crosswise ? 1 - k : k); }

std::optional<Difference> first_difference(const Node& a, const Node& b, bool crosswise,
                                           core::InterruptPoller& poller) {
  struct Item {
    const Node* s;
    const Node* t;
    std::uint32_t depth;
    std::uint32_t index;
  };
  std::vector<Item> work;
  auto push_children = [&](const Node& s, const Node& t, std::uint32_t depth, bool cross) {
    for (std::uint32_t k = child_count(s); k-- > 0;)
      work.push_back({&child(s, k), &partner(t, k, cross), depth + 1, k});
  };
  push_children(a, b, 0, crosswise);
  Difference at{{}, {&a}, {&b}};
  while (!work.empty()) {
    poller.poll();
    const Item item = work.back();
    work.pop_back();
    at.path.resize(item.depth - 1);
    at.path.push_back(item.index);
    at.left.resize(item.depth);
    at.left.push_back(item.s);
    at.right.resize(item.depth);
    at.right.push_back(item.t);
    switch (compare_heads(*item.s, *item.t)) {
      case Shape::Same: break;
      case Shape::Differ: return at;
      case Shape::Open: push_children(*item.s, *item.t, item.depth, false); break;
    }
  }
  return std::nullopt;
}

// Whether two terms are equal up to the names of variables.
bool same_shape(const Node& s, const Node& t, core::InterruptPoller& poller) {
  std::vector<std::pair<const Node*, const Node*>> work{{&s, &t}};
  while (!work.empty()) {
    poller.poll();
    const auto [x, y] = work.back();
    work.pop_back();
    switch (compare_heads(*x, *y)) {
      case Shape::Same: break;
      case Shape::Differ: return false;
      case Shape::Open:
        for (std::uint32_t k = child_count(*x); k-- > 0;) work.emplace_back(&child(*x, k), &child(*y, k));
    }
  }
  return true;
}

// The depth of the lowest node on the path of the first difference whose
// subtree holds every difference: the first node along the path with a
// child to the right of the path that differs (those to the left are
// equal, or the difference would have come first), else the end of the
// path.  A rewrite can only be there or above.
std::size_t lowest_holding_all(const Difference& first, bool crosswise, core::InterruptPoller& poller) {
  for (std::size_t depth = 0; depth < first.path.size(); ++depth) {
    const Node& s = *first.left[depth];
    const Node& t = *first.right[depth];
    for (std::uint32_t k = first.path[depth] + 1; k < child_count(s); ++k)
      if (!same_shape(child(s, k), partner(t, k, crosswise && depth == 0), poller)) return depth;
  }
  return first.path.size();
}

// Literals that could be a literal and its rewritten form (or the literal
// it merged with): one sign, one kind of atom, one predicate.
bool comparable(const Literal& a, const Literal& b, bool crosswise) {
  const Node& x = *a.atom();
  const Node& y = *b.atom();
  return a.positive() == b.positive() && x.kind() == y.kind() && core::same_own_fields(x, y) &&
         (!crosswise || x.kind() == NodeKind::Equality);
}

class DemodulationCheck {
 public:
  DemodulationCheck(const Clause& clause, const core::Equality& equation, const Clause& conclusion,
                    core::InterruptPoller& poller)
      : clause_(clause),
        conclusion_(conclusion),
        sides_{equation.left().get(), equation.right().get()},
        poller_(poller),
        unlocated_(clause.size(), 0) {
    for (const Literal& l : clause.literals())
      rewritable_.push_back(within_nodes(*l.atom(), core::limits::kMaxIndexedTermWeight));
  }

  // Tries the positions that comparing the clause's literals with the
  // conclusion's points at.
  bool located() {
    const auto& lits = clause_.literals();
    for (std::size_t i = 0; i < lits.size(); ++i) {
      if (!rewritable_[i]) continue;
      const auto& targets = conclusion_.literals();
      for (std::size_t j = 0; j < targets.size(); ++j)
        for (bool crosswise : {false, true})
          if (comparable(lits[i], targets[j], crosswise) && located_in(i, j, crosswise)) return true;
    }
    return false;
  }

  // Tries every position of the literals that showed no difference.
  bool anywhere() {
    for (std::size_t i = 0; i < clause_.size(); ++i)
      if (unlocated_[i] && rewritable_[i] && at_any_position(i)) return true;
    return false;
  }

 private:
  // Literal i rewritten into literal j of the conclusion.
  bool located_in(std::size_t i, std::size_t j, bool crosswise) {
    const Node& target = *conclusion_.literals()[j].atom();
    std::optional<Difference> first = first_difference(*clause_.literals()[i].atom(), target, crosswise, poller_);
    if (!first) {
      unlocated_[i] = 1;
      return false;
    }
    first->path.resize(lowest_holding_all(*first, crosswise, poller_));
    return at_or_above(i, *first, Partner{j, crosswise, nullptr});
  }

  // The position where the differences lie and those above it, lowest first.
  bool at_or_above(std::size_t i, Difference& at, Partner partner) {
    for (Path& path = at.path; !path.empty(); path.pop_back()) {
      partner.at_path = at.right[path.size()];
      if (rewrites_at(i, path, *at.left[path.size()], &partner)) return true;
    }
    return false;
  }

  // Every position of literal i, in pre-order.
  bool at_any_position(std::size_t i) {
    struct Item {
      const Node* n;
      std::uint32_t depth;
      std::uint32_t index;
    };
    std::vector<Item> work;
    auto push_children = [&](const Node& n, std::uint32_t depth) {
      for (std::uint32_t k = child_count(n); k-- > 0;) work.push_back({&child(n, k), depth + 1, k});
    };
    push_children(*clause_.literals()[i].atom(), 0);
    Path path;
    while (!work.empty()) {
      poller_.poll();
      const Item item = work.back();
      work.pop_back();
      path.resize(item.depth - 1);
      path.push_back(item.index);
      if (rewrites_at(i, path, *item.n, nullptr)) return true;
      push_children(*item.n, item.depth);
    }
    return false;
  }

  // Whether a side of the equation matches the subterm `at` (at `path` in
  // literal i) and the rewrite by the other side gives the conclusion, the
  // rewritten literal as `partner` (if given).
  bool rewrites_at(std::size_t i, const Path& path, const Node& at, const Partner* partner) {
    if (at.kind() == NodeKind::Variable || !at.is_term()) return false;
    for (int side = 0; side < 2; ++side) {
      Binding binding;
      if (!match(*sides_[side], at, binding, poller_)) continue;
      const Rewrite rewrite{i, path, *sides_[1 - side], binding};
      if (same_clause_after(clause_, rewrite, conclusion_, partner, poller_)) return true;
    }
    return false;
  }

  const Clause& clause_;
  const Clause& conclusion_;
  const Node* sides_[2];
  core::InterruptPoller& poller_;
  std::vector<bool> rewritable_;
  std::vector<char> unlocated_;  // by literal: it showed no difference with some literal
};

}  // namespace

bool follows_by_demodulation(const Clause& clause, const Clause& unit, const Clause& conclusion,
                             core::InterruptPoller& poller) {
  if (!unit.is_unit()) return false;
  const Literal& equation = unit.literals()[0];
  if (!equation.positive() || equation.atom()->kind() != NodeKind::Equality) return false;
  DemodulationCheck check(clause, as<core::Equality>(*equation.atom()), conclusion, poller);
  return check.located() || check.anywhere();
}

}  // namespace prover::proof_check
