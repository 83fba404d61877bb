#include "prover/engine_instances.hpp"

#include <algorithm>

#include "core/limits.hpp"

namespace prover::engine_parts {

std::uint64_t InstanceOrder::weight(TermId t, int delta) {
  std::uint64_t weight = 0;
  std::uint32_t steps = 0;
  walk_.clear();
  walk_.push_back(t);
  while (!walk_.empty()) {
    if (++steps > core::limits::kInstanceWeightSteps) return kUnknownWeight;
    TermId u = walk_.back();
    walk_.pop_back();
    if (terms_.is_var(u)) {
      TermId bound = unifier_.binding(u);
      if (bound != core::kNoTerm) {
        walk_.push_back(bound);
        continue;
      }
      weight += terms_.variable_weight();
      balance_.add(u, delta);
      continue;
    }
    if (terms_.ground(u)) {
      weight += terms_.kbo_weight(u);
      continue;
    }
    weight += terms_.symbol_weight(u);
    for (std::uint32_t i = 0, n = terms_.arity(u); i < n; ++i) walk_.push_back(terms_.arg(u, i));
  }
  return weight;
}

bool InstanceOrder::all_variables_bound(TermId t) {
  walk_.clear();
  walk_.push_back(t);
  while (!walk_.empty()) {
    const TermId u = walk_.back();
    walk_.pop_back();
    if (terms_.is_var(u)) {
      if (unifier_.binding(u) == core::kNoTerm) return false;
      continue;
    }
    if (terms_.ground(u)) continue;
    for (std::uint32_t i = 0, n = terms_.arity(u); i < n; ++i) walk_.push_back(terms_.arg(u, i));
  }
  return true;
}

// Under a matching, a pattern variable stands for its binding and a ground
// pattern for itself; the subject is taken as it is.
int InstanceOrder::equal(TermId s, TermId t, Bindings bindings) {
  std::uint32_t steps = 0;
  pairs_.clear();
  pairs_.emplace_back(s, t);
  while (!pairs_.empty()) {
    if (++steps > core::limits::kInstanceWeightSteps) return -1;
    auto [x, y] = pairs_.back();
    pairs_.pop_back();
    if (bindings == Bindings::Unifier) {
      x = unifier_.resolve(x);
      y = unifier_.resolve(y);
      if (x == y) continue;
    } else if (terms_.is_var(y)) {
      if (unifier_.binding(y) != x) return 0;
      continue;
    } else if (terms_.ground(y)) {
      if (x != y) return 0;
      continue;
    }
    if (terms_.is_var(x) || terms_.is_var(y) || (terms_.ground(x) && terms_.ground(y)) ||
        terms_.sym(x) != terms_.sym(y) || terms_.arity(x) != terms_.arity(y) || terms_.sort_of(x) != terms_.sort_of(y))
      return 0;
    for (std::uint32_t i = 0, n = terms_.arity(x); i < n; ++i) pairs_.emplace_back(terms_.arg(x, i), terms_.arg(y, i));
  }
  return 1;
}

TermId InstanceOrder::instance(TermId t, bool pattern, Bindings bindings) {
  if (bindings == Bindings::Unifier) return unifier_.apply(t);
  return pattern ? unifier_.substitute(t) : t;
}

Order InstanceOrder::compare_as_heavy(TermId s, TermId t, Bindings bindings) {
  if (!terms_.is_var(s) && !terms_.is_var(t) && terms_.sym(s) == terms_.sym(t) && terms_.arity(s) == terms_.arity(t)) {
    std::uint32_t i = 0;
    const std::uint32_t n = terms_.arity(s);
    int same = 1;
    for (; i < n && (same = equal(terms_.arg(s, i), terms_.arg(t, i), bindings)) == 1; ++i) {
    }
    if (i == n) return Order::Equal;
    if (same == 0)
      return ordering_.compare(instance(terms_.arg(s, i), false, bindings), instance(terms_.arg(t, i), true, bindings));
  }
  return ordering_.compare(instance(s, false, bindings), instance(t, true, bindings));
}

// Before unification l and r were compared: an equation they orient has
// every instance ordered alike, so only an unorientable one is checked
// here.  The side rewritten into is not checked again: measured, that cut
// no search short and lengthened some.  σ(l) is below σ(r) only if no
// heavier and without a variable occurring more often; as heavy,
// compare_as_heavy decides.
bool InstanceOrder::equation_ordered(TermId equation, std::uint32_t side) {
  const TermId l = terms_.arg(equation, side), r = terms_.arg(equation, 1 - side);
  balance_.clear();
  const std::uint64_t wl = weight(l, 1), wr = wl == kUnknownWeight ? kUnknownWeight : weight(r, -1);
  Order o;
  if (wr != kUnknownWeight) {
    const bool l_more = balance_.any_positive();  // a variable occurs more often in σ(l) than in σ(r)
    if (wl != wr || l_more) return wl > wr || l_more;
    o = compare_as_heavy(l, r, Bindings::Unifier);
  } else {
    o = ordering_.compare(unifier_.apply(l), unifier_.apply(r));
  }
  return o != Order::Less && o != Order::Equal;
}

// Eligibility was decided on the clause itself; an inference whose literal
// an instance of another literal exceeds is redundant.  A literal above
// another has a term (its atom, or an equation's side) as heavy as every
// term of the other (a term is never below a lighter one): a literal whose
// instance's heaviest term is lighter than literal i's is passed without
// building either.
bool InstanceOrder::maximal(const std::vector<Lit>& lits, std::uint32_t i, bool strict) {
  if (lits.size() == 1) return true;
  const bool equation_i = is_equation(terms_, lits[i]);
  const std::uint64_t weight_i = heaviest_term(lits[i]);
  Lit li{kNone, lits[i].positive};
  for (std::uint32_t j = 0; j < lits.size(); ++j) {
    if (j == i) continue;
    if (weight_i != kUnknownWeight) {
      const std::uint64_t weight_j = heaviest_term(lits[j]);
      if (weight_j != kUnknownWeight && weight_j < weight_i) continue;
      // Atoms of two predicates, as heavy: the precedence decides, provided
      // no variable occurs more often in literal i's.
      if (weight_j == weight_i && !equation_i && !is_equation(terms_, lits[j]) &&
          terms_.sym(lits[j].atom) != terms_.sym(lits[i].atom)) {
        balance_.clear();
        if (weight(lits[j].atom, 1) != kUnknownWeight && weight(lits[i].atom, -1) != kUnknownWeight) {
          const bool i_more = balance_.any_negative();
          if (i_more || ordering_.precedence(lits[j].atom) < ordering_.precedence(lits[i].atom)) continue;
          return false;
        }
      }
    }
    if (li.atom == kNone) li.atom = unifier_.apply(lits[i].atom);
    const Lit lj{unifier_.apply(lits[j].atom), lits[j].positive};
    if ((strict && lj == li) || ordering_.literal_greater(lj, li)) return false;
  }
  return true;
}

std::uint64_t InstanceOrder::heaviest_term(const Lit& l) {
  balance_.clear();
  if (!is_equation(terms_, l)) return weight(l.atom, 0);
  const std::uint64_t left = weight(terms_.arg(l.atom, 0), 0);
  const std::uint64_t right = left == kUnknownWeight ? kUnknownWeight : weight(terms_.arg(l.atom, 1), 0);
  return right == kUnknownWeight ? kUnknownWeight : std::max(left, right);
}

}  // namespace prover::engine_parts
