/*
 * Files the eligible literals of each activated clause into several lookup structures and takes
 * them out again when the clause leaves. The structures are a map from key to non-equation
 * literals for resolution, maps from top symbol to rewritable subterms and to usable equation
 * sides for paramodulation, two unit trees by sign, and a tree of every subterm for backward
 * demodulation. remove repeats insert's tests (eligibility, equation, sign, selection, weight) so
 * that it reaches every list insert filled. The pointers the lookups return point into these maps
 * and stay valid only until the next insert or remove.
 */
#include "prover/engine_index.hpp"

#include <algorithm>

#include "core/limits.hpp"
#include "core/stack_guard.hpp"

namespace prover::engine_parts {

TopSymbols top_symbols(const Terms& terms, TermId atom) {
  // Each row is an argument path of up to two steps, -1 ending it early. For p(f(a), X): {0,0}
  // reaches a and gives sym(a)+3; {1,0} meets X after one step and gives 1; {2,-1} finds arity 2
  // too small and gives 2.
  static constexpr int kPaths[TopSymbols::kSize][2] = {{0, -1}, {1, -1}, {2, -1}, {0, 0}, {1, 0}, {0, 1}};
  TopSymbols tops;
  for (int k = 0; k < TopSymbols::kSize; ++k) {
    TermId t = atom;
    std::uint32_t value = 0;
    bool done = false;
    for (int step = 0; step < 2 && !done; ++step) {
      int i = kPaths[k][step];
      if (i < 0) break;
      if (terms.is_var(t)) {
        value = 1;
        done = true;
      } else if (static_cast<std::uint32_t>(i) >= terms.arity(t)) {
        value = 2;
        done = true;
      } else {
        t = terms.arg(t, static_cast<std::uint32_t>(i));
      }
    }
    // Reached only when the whole path was followed, so t is the sampled position itself.
    if (!done) value = terms.is_var(t) ? 0 : terms.sym(t) + 3;
    tops.at[k] = value;
  }
  return tops;
}

// for_each_rewritable uses this to start the right side's positions after the left side's. For
// example, f(X, a) gives 3.
std::uint32_t subterm_count(const Terms& terms, TermId t) {
  core::RecursionGuard guard;  // terms nested too deep for the stack raise RecursionDepthError
  if (terms.is_var(t)) return 1;
  std::uint32_t n = 1;
  for (std::uint32_t i = 0; i < terms.arity(t); ++i) n += subterm_count(terms, terms.arg(t, i));
  return n;
}

// The renaming is kept as pairs from variable to variable. maps fails if a variable is already
// sent elsewhere, and both directions are recorded. For f(X, Y) and f(Y, X), it records X→Y and
// Y→X and succeeds.
bool swapped_by_renaming(const Terms& terms, TermId a, TermId b) {
  std::vector<std::pair<TermId, TermId>> renaming, pairs{{a, b}};
  auto maps = [&](TermId from, TermId to) {
    for (const auto& [u, v] : renaming)
      if (u == from) return v == to;
    renaming.emplace_back(from, to);
    return true;
  };
  while (!pairs.empty()) {
    auto [x, y] = pairs.back();
    pairs.pop_back();
    if (terms.is_var(x) || terms.is_var(y)) {
      if (!terms.is_var(x) || !terms.is_var(y) || !maps(x, y) || !maps(y, x)) return false;
      continue;
    }
    // Ground subterms are not walked; they match only as the same TermId.
    if (terms.ground(x) || terms.ground(y)) {
      if (x != y) return false;
      continue;
    }
    if (terms.sym(x) != terms.sym(y) || terms.arity(x) != terms.arity(y) || terms.sort_of(x) != terms.sort_of(y))
      return false;
    for (std::uint32_t i = 0, n = terms.arity(x); i < n; ++i) pairs.emplace_back(terms.arg(x, i), terms.arg(y, i));
  }
  return true;
}

// insert and remove both use this test, so a unit enters and leaves the trees together, under the
// same weight bound find_units_against uses.
bool ActiveIndex::indexed_unit(const StoredClause& c) const {
  return c.lits.size() == 1 && terms_.symbol_count(c.lits[0].atom) <= core::limits::kMaxIndexedTermWeight;
}

// This walks every literal, not only eligible ones. Sorting and removing duplicates files each
// subterm once per clause, so occurrences_ holds one entry per subterm and clause, and remove
// deletes each one once.
void ActiveIndex::collect_subterms(const StoredClause& c) {
  subterms_.clear();
  for (const Lit& l : c.lits) {
    if (terms_.symbol_count(l.atom) > core::limits::kMaxIndexedTermWeight) continue;  // never rewritten
    std::uint32_t counter = 1;
    auto add = [&](std::uint32_t, TermId t) { subterms_.push_back(t); };
    for (std::uint32_t i = 0, n = terms_.arity(l.atom); i < n; ++i)
      walk_subterms(terms_, terms_.arg(l.atom, i), counter, add);
  }
  std::sort(subterms_.begin(), subterms_.end());
  subterms_.erase(std::unique(subterms_.begin(), subterms_.end()), subterms_.end());
}

void ActiveIndex::remove(std::uint32_t id, const StoredClause& c, bool with_equality) {
  // This erases every entry of the clause in a list, so repeated drops on one list, or drops on
  // lists with no entry, do nothing.
  auto drop = [id](auto& list) { std::erase_if(list, [id](const auto& ref) { return ref.clause == id; }); };
  bool variable_side = false;
  for (std::uint32_t i = 0; i < c.lits.size(); ++i) {
    if (!c.eligible[i]) continue;
    const Lit& l = c.lits[i];
    if (!is_equation(terms_, l)) {
      auto it = resolution_.find(lit_key(terms_, l));
      if (it != resolution_.end()) drop(it->second);
    }
    if (!with_equality) continue;
    for_each_rewritable(terms_, ordering_, l, [&](std::uint32_t, TermId t) {
      auto it = into_.find(terms_.sym(t));
      if (it != into_.end()) drop(it->second);
    });
    if (!is_equation(terms_, l) || !l.positive || c.has_selection) continue;
    for (std::uint32_t s = 0; s < 2; ++s) {
      const TermId side = terms_.arg(l.atom, s);
      if (terms_.is_var(side)) {
        variable_side = true;
        continue;
      }
      auto it = from_.find(terms_.sym(side));
      if (it != from_.end()) drop(it->second);
    }
  }
  // Variable sides of all literals share one list, so it is dropped once after the loop.
  if (variable_side) drop(from_variable_sides_);
  if (indexed_unit(c)) units_[c.lits[0].positive ? 1 : 0].remove(c.lits[0].atom, id);
  if (!with_equality) return;
  collect_subterms(c);
  for (TermId t : subterms_) occurrences_.remove(t, id);
}

void ActiveIndex::clauses_with_instances(TermId pattern, std::vector<std::uint32_t>& out) {
  out.clear();
  // Returning false lets the walk continue. A clause matching through several subterms is reported
  // once per subterm, hence the sort and unique below.
  occurrences_.find_instances(pattern, [&](std::uint32_t id) {
    out.push_back(id);
    return false;
  });
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
}

void ActiveIndex::insert(std::uint32_t id, const StoredClause& c, bool with_equality) {
  for (std::uint32_t i = 0; i < c.lits.size(); ++i) {
    if (!c.eligible[i]) continue;
    const Lit& l = c.lits[i];
    if (!is_equation(terms_, l)) resolution_[lit_key(terms_, l)].push_back({id, i, top_symbols(terms_, l.atom)});
    if (!with_equality) continue;
    for_each_rewritable(terms_, ordering_, l, [&](std::uint32_t pos, TermId t) {
      into_[terms_.sym(t)].push_back({id, i, pos, t, top_symbols(terms_, t)});
    });
    // Sides are filed only for positive equations of clauses without a selected literal, the same
    // test remove uses.
    if (is_equation(terms_, l) && l.positive && !c.has_selection) insert_sides(id, i, l.atom, c.lits.size() == 1);
  }
  if (indexed_unit(c)) units_[c.lits[0].positive ? 1 : 0].insert(c.lits[0].atom, id);
  if (!with_equality) return;
  collect_subterms(c);
  for (TermId t : subterms_) occurrences_.insert(t, id);
}

void ActiveIndex::insert_sides(std::uint32_t id, std::uint32_t lit, TermId equation, bool unit) {
  bool sides[2];
  ordering_.usable_sides(equation, sides);
  for (std::uint32_t s = 0; s < 2; ++s) {
    // A unit equation whose sides swap by a renaming files only side 0, matching
    // paramodulate_from_given.
    if (!sides[s] ||
        (s == 1 && sides[0] && unit && swapped_by_renaming(terms_, terms_.arg(equation, 0), terms_.arg(equation, 1))))
      continue;
    TermId from = terms_.arg(equation, s);
    // When both sides are usable, the ordering leaves the equation unoriented, and each instance
    // needs an equation_ordered check.
    const bool oriented = !(sides[0] && sides[1]);
    if (terms_.is_var(from))
      from_variable_sides_.push_back({id, lit, s, oriented});
    else
      from_[terms_.sym(from)].push_back({id, lit, s, oriented});
  }
}

const std::vector<LitRef>* ActiveIndex::resolution_partners(const Lit& l) const {
  auto it = resolution_.find(complement_key(terms_, l));
  return it == resolution_.end() ? nullptr : &it->second;
}

const std::vector<SubtermRef>* ActiveIndex::subterms_with_top(SymId top) const {
  auto it = into_.find(top);
  return it == into_.end() ? nullptr : &it->second;
}

std::vector<SubtermRef> ActiveIndex::all_subterms() const {
  std::vector<SubtermRef> all;
  for (auto& [sym, refs] : into_) all.insert(all.end(), refs.begin(), refs.end());
  return all;
}

std::pair<const std::vector<SideRef>*, const std::vector<SideRef>*> ActiveIndex::sides_that_may_rewrite(
    TermId t) const {
  auto it = from_.find(terms_.sym(t));
  // The first list is never null; the second is null when no side has t's top symbol.
  return {&from_variable_sides_, it == from_.end() ? nullptr : &it->second};
}

}  // namespace prover::engine_parts
