#include "prover/engine_ordering.hpp"

#include <algorithm>
#include <utility>
#include <vector>

#include "core/interrupt.hpp"
#include "core/stack_guard.hpp"

namespace prover::engine_parts {

Order Ordering::compare(TermId s, TermId t) {
  core::RecursionGuard guard;  // terms nested too deep for the stack raise RecursionDepthError
  if (s == t) return Order::Equal;
  if (terms_.is_var(s)) return occurs(s, t) ? Order::Less : Order::Incomparable;
  if (terms_.is_var(t)) return occurs(t, s) ? Order::Greater : Order::Incomparable;
  // Whether s has a variable occurrence t lacks, and the reverse; a ground
  // side settles it without counting.
  bool s_more = false, t_more = false;
  const bool s_ground = terms_.ground(s), t_ground = terms_.ground(t);
  if (s_ground || t_ground) {
    s_more = !s_ground;
    t_more = !t_ground;
  } else {
    balance_.clear();
    count_vars(s, 1);
    count_vars(t, -1);
    s_more = balance_.any_positive();
    t_more = balance_.any_negative();
  }
  auto greater = [&] { return t_more ? Order::Incomparable : Order::Greater; };
  auto less = [&] { return s_more ? Order::Incomparable : Order::Less; };
  std::uint32_t ws = terms_.kbo_weight(s), wt = terms_.kbo_weight(t);
  if (ws > wt) return greater();
  if (ws < wt) return less();
  auto ps = precedence(s), pt = precedence(t);
  if (ps > pt) return greater();
  if (ps < pt) return less();
  for (std::uint32_t i = 0, n = terms_.arity(s); i < n; ++i) {
    Order o = compare(terms_.arg(s, i), terms_.arg(t, i));
    if (o == Order::Equal) continue;
    if (o == Order::Greater) return greater();
    if (o == Order::Less) return less();
    return Order::Incomparable;
  }
  return Order::Equal;
}

std::uint64_t Ordering::precedence(TermId t) const {
  const SymId s = terms_.sym(t);
  std::uint64_t rank = terms_.arity(t);
  if (s < function_rank_.size() && function_rank_[s] != kNone && terms_.is_function(t)) rank = function_rank_[s];
  return (static_cast<std::uint64_t>(terms_.is_predicate(t)) << 62) |
         (static_cast<std::uint64_t>(terms_.is_zero_weight(t)) << 61) | (rank << 32) | s;
}

void generate_kbo(Terms& terms, Ordering& ordering, const std::vector<StoredClause>& clauses) {
  struct Symbol {
    SymId sym;
    std::uint32_t arity;
    std::uint64_t count = 0;
  };
  std::vector<Symbol> symbols;
  std::vector<std::uint32_t> slot;  // by SymId: the place in `symbols`
  std::vector<TermId> walk;
  std::vector<bool> seen;  // by term: each distinct term counts once, however shared
  for (const StoredClause& c : clauses)
    for (const Lit& l : c.lits) {
      walk.push_back(l.atom);
      while (!walk.empty()) {
        const TermId t = walk.back();
        walk.pop_back();
        if (t >= seen.size()) seen.resize(std::max<std::size_t>(t + 1, seen.size() * 2), false);
        if (seen[t] || terms.is_var(t)) continue;
        seen[t] = true;
        if (terms.is_function(t)) {
          const SymId s = terms.sym(t);
          if (s >= slot.size()) slot.resize(s + 1, kNone);
          if (slot[s] == kNone) {
            slot[s] = static_cast<std::uint32_t>(symbols.size());
            symbols.push_back({s, terms.arity(t)});
          }
          ++symbols[slot[s]].count;
        }
        for (std::uint32_t i = 0, n = terms.arity(t); i < n; ++i) walk.push_back(terms.arg(t, i));
      }
    }
  // Lowest first: constants (ranked by the order the bank saw them, as
  // before: measured, by frequency they lengthened searches without
  // equations), then the more frequent, then by arity and symbol.
  std::sort(symbols.begin(), symbols.end(), [](const Symbol& a, const Symbol& b) {
    if ((a.arity > 0) != (b.arity > 0)) return a.arity == 0;
    if (a.count != b.count) return a.count > b.count;
    if (a.arity != b.arity) return a.arity < b.arity;
    return a.sym < b.sym;
  });
  std::vector<std::uint32_t> ranks(slot.size(), kNone);
  SymId zero = kNone;
  for (std::uint32_t k = 0; k < symbols.size(); ++k) {
    if (symbols[k].arity > 0) ranks[symbols[k].sym] = k + 1;
    if (symbols[k].arity == 1) zero = symbols[k].sym;
  }
  ordering.set_function_ranks(std::move(ranks));
  terms.set_zero_weight_symbol(zero);
}

bool Ordering::occurs(TermId v, TermId t) {
  walk_.clear();
  walk_.push_back(t);
  while (!walk_.empty()) {
    TermId u = walk_.back();
    walk_.pop_back();
    if (u == v) return true;
    if (terms_.is_var(u) || terms_.ground(u)) continue;
    for (std::uint32_t i = 0, n = terms_.arity(u); i < n; ++i) walk_.push_back(terms_.arg(u, i));
  }
  return false;
}

// Adds `delta` to the balance of each variable occurrence of t (ground
// subterms skipped), with an explicit stack.
void Ordering::count_vars(TermId t, int delta) {
  walk_.clear();
  walk_.push_back(t);
  while (!walk_.empty()) {
    TermId u = walk_.back();
    walk_.pop_back();
    if (terms_.is_var(u)) {
      balance_.add(u, delta);
      continue;
    }
    if (terms_.ground(u)) continue;
    for (std::uint32_t i = 0, n = terms_.arity(u); i < n; ++i) walk_.push_back(terms_.arg(u, i));
  }
}

// The terms of a literal's multiset, at most four; returns how many.
int Ordering::literal_multiset(const Lit& l, TermId out[4]) const {
  int n = 0;
  const int copies = l.positive ? 1 : 2;
  for (int k = 0; k < copies; ++k) {
    if (is_equation(terms_, l)) {
      out[n++] = terms_.arg(l.atom, 0);
      out[n++] = terms_.arg(l.atom, 1);
    } else {
      out[n++] = l.atom;
    }
  }
  return n;
}

// Multiset extension of the term ordering: a > b.  The elements the two
// have in common cancel; then every element left of b must be below some
// element left of a.
bool Ordering::multiset_greater(const TermId* a, int na, const TermId* b, int nb) {
  bool a_left[4], b_left[4];
  for (int j = 0; j < nb; ++j) b_left[j] = true;
  bool any_a = false;
  for (int i = 0; i < na; ++i) {
    a_left[i] = true;
    for (int j = 0; j < nb; ++j)
      if (b_left[j] && b[j] == a[i]) {
        b_left[j] = false;
        a_left[i] = false;
        break;
      }
    any_a = any_a || a_left[i];
  }
  if (!any_a) return false;
  for (int j = 0; j < nb; ++j) {
    if (!b_left[j]) continue;
    bool dominated = false;
    for (int i = 0; i < na && !dominated; ++i)
      if (a_left[i] && greater(a[i], b[j])) dominated = true;
    if (!dominated) return false;
  }
  return true;
}

bool Ordering::literal_greater(const Lit& a, const Lit& b) {
  // Two literals that are not equations are the multisets {A} or {A, A}: the
  // atoms decide, and between equal atoms the negative literal is larger.
  if (!is_equation(terms_, a) && !is_equation(terms_, b)) {
    if (a.atom == b.atom) return !a.positive && b.positive;
    return greater(a.atom, b.atom);
  }
  TermId ma[4], mb[4];
  const int na = literal_multiset(a, ma), nb = literal_multiset(b, mb);
  return multiset_greater(ma, na, mb, nb);
}

void Ordering::mark_eligible(StoredClause& c) {
  const std::size_t n = c.lits.size();
  std::size_t best = n;  // the heaviest negative literal
  bool ground = true;
  for (std::size_t i = 0; i < n; ++i) {
    ground = ground && terms_.ground(c.lits[i].atom);
    if (c.lits[i].positive) continue;
    if (best == n || terms_.symbol_count(c.lits[i].atom) > terms_.symbol_count(c.lits[best].atom)) best = i;
  }
  c.has_selection = false;
  // A clause with variables whose one maximal literal is positive selects
  // none: that literal alone is eligible.  Selecting a smaller negative
  // literal there (¬P(x) beside P(f(x)), as in a definition's "if" half)
  // would resolve it with every positive P-literal, where the maximal one
  // meets only the few literals it unifies with.  A ground clause keeps its
  // selection: its atoms are ordered by the precedence alone, which says
  // nothing of how many partners each meets.
  if (best == n || !ground) {
    mark_maximal(c);
    if (best == n || one_positive_maximal(c)) return;
  }
  c.eligible.assign(n, false);
  c.eligible[best] = true;
  c.has_selection = true;
}

bool Ordering::one_positive_maximal(const StoredClause& c) {
  std::size_t top = c.lits.size(), count = 0;
  for (std::size_t i = 0; i < c.lits.size(); ++i)
    if (c.eligible[i]) {
      top = i;
      ++count;
    }
  return count == 1 && c.lits[top].positive;
}

// Marks eligible the literals that no other literal of the clause exceeds.
void Ordering::mark_maximal(StoredClause& c) {
  const std::size_t n = c.lits.size();
  c.eligible.assign(n, false);
  for (std::size_t i = 0; i < n; ++i) {
    bool dominated = false;
    for (std::size_t j = 0; j < n && !dominated; ++j)
      if (j != i && literal_greater(c.lits[j], c.lits[i])) dominated = true;
    c.eligible[i] = !dominated;
  }
}

void Ordering::usable_sides(TermId equation, bool out[2]) {
  Order o = compare(terms_.arg(equation, 0), terms_.arg(equation, 1));
  out[0] = o != Order::Less;
  out[1] = o != Order::Greater && o != Order::Equal;
}

}  // namespace prover::engine_parts
