// The inferences with the given clause (resolution, factoring, equality
// resolution and factoring, paramodulation both ways) and the building of
// their conclusions; the ordering checks on instances are InstanceOrder's.
#include "prover/engine_loop.hpp"

#include <algorithm>
#include <utility>
#include <vector>

#include "core/limits.hpp"
#include "core/stack_guard.hpp"

namespace prover {

using namespace engine_parts;

// ---------------------------------------------------------------------------
// Building conclusions
// ---------------------------------------------------------------------------

// Unifies two terms, or two atoms argument by argument.
bool Refutation::State::unify(TermId a, TermId b) {
  if (terms.bank().is_term(a)) return unifier.unify(a, b);
  if (terms.sym(a) != terms.sym(b) || terms.arity(a) != terms.arity(b)) return false;
  return unifier.unify_all(terms.bank().children(a), terms.bank().children(b));
}

// Copies a term with the bindings applied and the variables renumbered
// from 0 in order of first occurrence.
TermId Refutation::State::build(TermId t) {
  core::RecursionGuard guard;  // terms nested too deep for the stack raise RecursionDepthError
  t = unifier.resolve(t);
  if (terms.is_var(t)) {
    std::uint32_t v = terms.var_index(t);
    auto& a = v < kShift ? rename_low : rename_high;
    std::uint32_t i = v < kShift ? v : v - kShift;
    if (i >= a.size()) a.resize(std::max<std::size_t>(i + 1, a.size() * 2), kNone);
    if (a[i] == kNone) {
      a[i] = next_var++;
      renamed_vars.push_back(v);
    }
    return terms.var(a[i], terms.sort_of(t));
  }
  if (terms.ground(t)) return t;
  std::uint32_t n = terms.arity(t);
  std::size_t base = args_scratch.size();
  for (std::uint32_t i = 0; i < n; ++i) {
    TermId a = build(terms.arg(t, i));
    args_scratch.push_back(a);
  }
  TermId out = terms.rebuild(t, args_scratch.data() + base, n);
  args_scratch.resize(base);
  return out;
}

void Refutation::State::begin_conclusion() {
  conclusion.clear();
  for (std::uint32_t v : renamed_vars) (v < kShift ? rename_low[v] : rename_high[v - kShift]) = kNone;
  renamed_vars.clear();
  next_var = 0;
}

// Numbers the variables of rewritten literals from 0 again, in order of
// first occurrence (a rewrite may have removed some).
void Refutation::State::renumber(std::vector<Lit>& lits) {
  begin_conclusion();
  for (Lit& l : lits) l.atom = build(l.atom);
}

void Refutation::State::add_literals_except(const std::vector<Lit>& lits, std::uint32_t left_out) {
  for (std::uint32_t k = 0; k < lits.size(); ++k)
    if (k != left_out) add_literal(lits[k].atom, lits[k].positive);
}

// Undoes the inference's bindings (back to `mark`), removes duplicate
// literals and keeps the conclusion (unless redundant).
void Refutation::State::finish_conclusion(Rule rule, std::uint32_t p1, std::uint32_t p2, std::size_t mark) {
  unifier.undo(mark);
  ++stats.generated;
  std::vector<Lit> lits;
  lits.reserve(conclusion.size());
  for (const Lit& l : conclusion)
    if (std::find(lits.begin(), lits.end(), l) == lits.end()) lits.push_back(l);
  add_to_passive(std::move(lits), rule, p1, p2);
  if (++emitted_since_clock >= core::limits::kConclusionsPerLimitCheck) {
    emitted_since_clock = 0;
    check_limits();
  }
}

// The literals with their variables moved to the range from kShift on.
std::vector<Lit> Refutation::State::shifted_literals(const std::vector<Lit>& lits) {
  std::vector<Lit> shifted;
  for (const Lit& l : lits) shifted.push_back({shift_term(l.atom), l.positive});
  return shifted;
}

TermId Refutation::State::shift_term(TermId t) {
  core::RecursionGuard guard;  // terms nested too deep for the stack raise RecursionDepthError
  if (terms.ground(t)) return t;
  if (terms.is_var(t)) return terms.var(terms.var_index(t) + kShift, terms.sort_of(t));
  std::uint32_t n = terms.arity(t);
  std::vector<TermId> args(n);
  for (std::uint32_t i = 0; i < n; ++i) args[i] = shift_term(terms.arg(t, i));
  return terms.rebuild(t, args.data(), n);
}

// ---------------------------------------------------------------------------
// The inferences with the given clause: `g` is the given clause renamed
// apart, `own` (or `c`) the same with its own variables, for inferences
// within the clause.
// ---------------------------------------------------------------------------

// σ((G \ {L}) ∪ (D \ {M})) with σ = mgu(L, M), M of the other sign, for every
// active partner D.
void Refutation::State::resolve_with_active(std::uint32_t gid, const std::vector<Lit>& g, std::uint32_t i) {
  const Lit& l = g[i];
  const std::vector<LitRef>* partners = active.resolution_partners(l);
  if (!partners) return;
  TopSymbols tops = top_symbols(terms, l.atom);
  // Conclusions enter no active index, so the partners stay as they are.
  std::size_t count = partners->size();
  for (std::size_t k = 0; k < count && !refuted(); ++k) {
    poller.poll();
    LitRef ref = (*partners)[k];
    if (clauses[ref.clause].state != ClauseState::Active || !may_unify(tops, ref.tops)) continue;
    TermId other = clauses[ref.clause].lits[ref.lit].atom;
    std::size_t mark = unifier.mark();
    if (!unify(l.atom, other)) continue;
    if ((!clauses[gid].has_selection && !instances.maximal(g, i, false)) ||
        (!clauses[ref.clause].has_selection && !instances.maximal(clauses[ref.clause].lits, ref.lit, false))) {
      unifier.undo(mark);
      continue;
    }
    begin_conclusion();
    add_literals_except(g, i);
    add_literals_except(clauses[ref.clause].lits, ref.lit);
    finish_conclusion(Rule::Resolution, gid, ref.clause, mark);
  }
}

// σ(C \ {L_j}) with σ = mgu(L_i, L_j), two positive literals of one predicate.
void Refutation::State::factoring(std::uint32_t gid, const std::vector<Lit>& c, std::uint32_t i,
                                  const std::vector<bool>& eligible) {
  for (std::uint32_t j = 0; j < c.size() && !refuted(); ++j) {
    if (j == i || !c[j].positive || is_equation(terms, c[j]) || terms.sym(c[j].atom) != terms.sym(c[i].atom)) continue;
    if (eligible[j] && j < i) continue;  // the pair was tried from j
    std::size_t mark = unifier.mark();
    if (!unify(c[i].atom, c[j].atom)) continue;
    begin_conclusion();
    add_literals_except(c, j);
    finish_conclusion(Rule::Factoring, gid, kNone, mark);
  }
}

// σ(C \ {s ≠ t}) with σ = mgu(s, t).
void Refutation::State::equality_resolution(std::uint32_t gid, const std::vector<Lit>& c, std::uint32_t i) {
  std::size_t mark = unifier.mark();
  if (!unify(terms.arg(c[i].atom, 0), terms.arg(c[i].atom, 1))) return;
  begin_conclusion();
  add_literals_except(c, i);
  finish_conclusion(Rule::EqualityResolution, gid, kNone, mark);
}

// From s = t ∨ u = v ∨ C with σ = mgu(s, u): (t ≠ v ∨ u = v ∨ C)σ.
void Refutation::State::equality_factoring(std::uint32_t gid, const std::vector<Lit>& c, std::uint32_t i) {
  for_each_usable_side(c[i].atom, [&](std::uint32_t, TermId lhs, TermId rhs) {
    for (std::uint32_t j = 0; j < c.size() && !refuted(); ++j) {
      if (j == i || !c[j].positive || !is_equation(terms, c[j])) continue;
      for (std::uint32_t u = 0; u < 2; ++u) {
        TermId ul = terms.arg(c[j].atom, u), ur = terms.arg(c[j].atom, 1 - u);
        std::size_t mark = unifier.mark();
        if (!unify(lhs, ul)) continue;
        begin_conclusion();
        add_literal(terms.equation(rhs, ur), false);
        add_literals_except(c, i);
        finish_conclusion(Rule::EqualityFactoring, gid, kNone, mark);
      }
    }
  });
}

// σ((from \ {l = r}) ∪ (into \ {L}) ∪ {L[p := r]}) with σ = mgu(l, L|p).
void Refutation::State::emit_paramodulant(const std::vector<Lit>& from, std::uint32_t eq_lit, std::uint32_t side,
                                          const std::vector<Lit>& into, std::uint32_t into_lit, std::uint32_t position,
                                          std::uint32_t from_id, std::uint32_t into_id, std::size_t mark) {
  TermId rhs = terms.arg(from[eq_lit].atom, 1 - side);
  begin_conclusion();
  add_literals_except(from, eq_lit);
  for (std::uint32_t k = 0; k < into.size(); ++k) {
    if (k != into_lit) {
      add_literal(into[k].atom, into[k].positive);
      continue;
    }
    add_literal(replace_at(terms, into[k].atom, position, rhs), into[k].positive);
  }
  finish_conclusion(Rule::Paramodulation, from_id, into_id, mark);
}

// The given clause's equation g[i] rewrites subterms of active clauses.
void Refutation::State::paramodulate_from_given(std::uint32_t gid, const std::vector<Lit>& g, std::uint32_t i) {
  bool usable[2];
  ordering.usable_sides(g[i].atom, usable);
  const bool oriented = !(usable[0] && usable[1]);
  const bool swapped =
      !oriented && g.size() == 1 && swapped_by_renaming(terms, terms.arg(g[i].atom, 0), terms.arg(g[i].atom, 1));
  for_each_usable_side(g[i].atom, [&](std::uint32_t s, TermId lhs, TermId) {
    if (s == 1 && swapped) return;  // side 0 draws the same conclusions
    std::vector<SubtermRef> every;
    const std::vector<SubtermRef>* refs;
    if (terms.is_var(lhs)) {
      every = active.all_subterms();
      refs = &every;
    } else {
      refs = active.subterms_with_top(terms.sym(lhs));
      if (!refs) return;
    }
    const TopSymbols tops = top_symbols(terms, lhs);
    // Conclusions enter no active index, so the list stays as it is.
    for (std::size_t k = 0, n = refs->size(); k < n; ++k) {
      if (refuted()) return;
      poller.poll();
      const SubtermRef& ref = (*refs)[k];
      if (clauses[ref.clause].state != ClauseState::Active || !may_unify(tops, ref.tops)) continue;
      std::size_t mark = unifier.mark();
      if (!unify(lhs, ref.term)) continue;
      if ((!oriented && !instances.equation_ordered(g[i].atom, s)) || !instances.maximal(g, i, true) ||
          (!clauses[ref.clause].has_selection && !instances.maximal(clauses[ref.clause].lits, ref.lit, false))) {
        unifier.undo(mark);
        continue;
      }
      const std::vector<Lit> into = clauses[ref.clause].lits;
      emit_paramodulant(g, i, s, into, ref.lit, ref.position, gid, ref.clause, mark);
    }
  });
}

// Equations of active clauses rewrite subterms of the given clause's g[i].
void Refutation::State::paramodulate_into_given(std::uint32_t gid, const std::vector<Lit>& g, std::uint32_t i) {
  std::vector<std::pair<std::uint32_t, TermId>> positions;
  for_each_rewritable(terms, ordering, g[i], [&](std::uint32_t pos, TermId t) { positions.emplace_back(pos, t); });
  for (auto [pos, t] : positions) {
    auto lists = active.sides_that_may_rewrite(t);
    for (const std::vector<SideRef>* list : {lists.first, lists.second}) {
      if (!list) continue;
      for (std::size_t k = 0, n = list->size(); k < n; ++k) {
        if (refuted()) return;
        poller.poll();
        const SideRef ref = (*list)[k];
        if (clauses[ref.clause].state != ClauseState::Active) continue;
        TermId equation = clauses[ref.clause].lits[ref.lit].atom;
        std::size_t mark = unifier.mark();
        if (!unify(terms.arg(equation, ref.side), t)) continue;
        if ((!ref.oriented && !instances.equation_ordered(equation, ref.side)) ||
            !instances.maximal(clauses[ref.clause].lits, ref.lit, true) ||
            (!clauses[gid].has_selection && !instances.maximal(g, i, false))) {
          unifier.undo(mark);
          continue;
        }
        const std::vector<Lit> from = clauses[ref.clause].lits;
        emit_paramodulant(from, ref.lit, ref.side, g, i, pos, ref.clause, gid, mark);
      }
    }
  }
}

}  // namespace prover
