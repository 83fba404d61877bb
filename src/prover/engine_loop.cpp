#include "prover/engine_loop.hpp"

#include <algorithm>
#include <string>
#include <unordered_map>

#include "core/limits.hpp"
#include "core/stack_guard.hpp"

namespace prover {

using namespace engine_parts;

namespace {

using core::limits::kMaxClauseWeight;

bool tautology(const Terms& terms, const std::vector<Lit>& lits) {
  for (std::size_t i = 0; i < lits.size(); ++i) {
    const Lit& l = lits[i];
    if (l.positive && is_equation(terms, l) && terms.arg(l.atom, 0) == terms.arg(l.atom, 1)) return true;
    for (std::size_t j = i + 1; j < lits.size(); ++j)
      if (lits[j].atom == l.atom && lits[j].positive != l.positive) return true;
  }
  return false;
}

}  // namespace

// ---------------------------------------------------------------------------
// The given-clause loop
// ---------------------------------------------------------------------------

// Pick the lightest passive clause (every fifth time the oldest) as the
// given clause; if the active unit equations rewrite it, its normal form
// joins the passive clauses in its place; otherwise delete the kept clauses
// it subsumes, make it active, and draw every inference between it and the
// active clauses.  Each conclusion is simplified and checked as it is made
// (finish_conclusion merges duplicate literals; add_to_passive rewrites it,
// drops tautologies and subsumed clauses) and joins the passive clauses.
void Refutation::State::run(const SearchLimits& limits) {
  std::int64_t max_steps = std::max<std::int64_t>(limits.max_steps, 1);
  while (!refuted()) {
    check_limits();
    if (stats.given >= max_steps)
      throw NoProofError(NoProofError::Reason::StepLimit,
                         "no proof: the step limit of " + std::to_string(max_steps) + " given clauses is exhausted");
    std::uint32_t given = pick_given();
    if (given == kNone) {
      if (dropped)
        throw NoProofError(NoProofError::Reason::Saturated,
                           "no proof: no clause is left to select (some clauses were too large to keep)");
      throw NoProofError(NoProofError::Reason::Saturated, "no proof: the clause set is saturated");
    }
    if (replace_by_normal_form(given)) continue;  // a unit equation came since it was kept
    ++stats.given;
    stats.subsumed += kept.delete_subsumed_by(given);
    activate(given);
    generate_inferences(given);
  }
}

void Refutation::State::check_limits() {
  poller.poll();
  core::ScopedDeadline::check();
}

std::uint32_t Refutation::State::pick_given() {
  ++picks;
  if (picks % 5 == 0) {
    std::uint32_t oldest = oldest_passive();
    if (oldest != kNone) return oldest;
  }
  while (!by_weight.empty()) {
    std::uint32_t id = by_weight.top().second;
    by_weight.pop();
    if (clauses[id].state == ClauseState::Passive) return id;
  }
  return oldest_passive();
}

std::uint32_t Refutation::State::oldest_passive() {
  while (age_cursor < clauses.size()) {
    std::uint32_t id = age_cursor++;
    if (clauses[id].state == ClauseState::Passive) return id;
  }
  return kNone;
}

void Refutation::State::activate(std::uint32_t id) {
  StoredClause& c = clauses[id];
  c.state = ClauseState::Active;
  ordering.mark_eligible(c);
  active.insert(id, c, has_equality());
  active_ids.push_back(id);
  if (has_equality() && demodulator.is_unit_equation(c)) {
    demodulator.add_unit(id);
    rewrite_active_with(id);
  }
}

void Refutation::State::rewrite_active_with(std::uint32_t unit) {
  // Conclusions never turn active, so the list only shrinks here: drop the dead.
  std::erase_if(active_ids, [&](std::uint32_t id) { return clauses[id].state != ClauseState::Active; });
  const std::size_t count = active_ids.size();
  for (std::size_t k = 0; k < count && !refuted(); ++k) {
    poller.poll();
    std::uint32_t id = active_ids[k];
    if (id == unit || clauses[id].state != ClauseState::Active) continue;
    if (demodulator.rewrites_some(unit, clauses[id].lits)) replace_by_normal_form(id);
  }
}

bool Refutation::State::replace_by_normal_form(std::uint32_t id) {
  if (!has_equality() || demodulator.empty()) return false;
  std::vector<Lit> lits = clauses[id].lits;
  RewriteLog log;
  log.origin = id;
  demodulator.normalise(lits, log.steps, nullptr);
  if (log.steps.empty()) return false;
  clauses[id].state = ClauseState::Dead;
  ++stats.rewritten;
  if (tautology(terms, lits)) return true;
  renumber(lits);
  keep(std::move(lits), Rule::Demodulation, id, kNone, &log);
  return true;
}

void Refutation::State::generate_inferences(std::uint32_t gid) {
  // Inferences may add clauses (and so move the vector); copy what is read.
  const std::vector<bool> eligible = clauses[gid].eligible;
  const bool selection = clauses[gid].has_selection;
  const std::vector<Lit> own = clauses[gid].lits;
  const std::vector<Lit> g = shifted_literals(own);  // shares no variable with a partner
  for (std::uint32_t i = 0; i < g.size() && !refuted(); ++i) {
    if (!eligible[i]) continue;
    const Lit& l = g[i];
    const bool equation = is_equation(terms, l);
    if (!equation) resolve_with_active(gid, g, i);
    if (equation && !l.positive) equality_resolution(gid, own, i);
    if (!selection && l.positive) {
      if (equation)
        equality_factoring(gid, own, i);
      else
        factoring(gid, own, i, eligible);
    }
    if (has_equality()) {
      paramodulate_into_given(gid, g, i);
      if (l.positive && equation && !selection) paramodulate_from_given(gid, g, i);
    }
  }
}

// A new clause joins the passive ones in its normal form under the active
// unit equations, unless that is a tautology, too heavy (a derived clause
// only) or subsumed by a kept clause.
void Refutation::State::add_to_passive(std::vector<Lit> lits, Rule rule, std::uint32_t p1, std::uint32_t p2) {
  if (refuted()) return;
  if (tautology(terms, lits)) return;
  RewriteLog log;
  if (has_equality()) demodulator.normalise(lits, log.steps, &log.before);
  if (log.steps.empty()) {
    keep(std::move(lits), rule, p1, p2, nullptr);
    return;
  }
  ++stats.rewritten;
  if (tautology(terms, lits)) return;
  renumber(lits);
  keep(std::move(lits), rule, p1, p2, &log);
}

void Refutation::State::keep(std::vector<Lit> lits, Rule rule, std::uint32_t p1, std::uint32_t p2, RewriteLog* log) {
  std::uint64_t weight = 0;
  for (const Lit& l : lits) weight += terms.weight(l.atom);
  if (weight > kMaxClauseWeight && p1 != kNone) {
    dropped = true;
    return;
  }
  StoredClause c;
  c.lits = std::move(lits);
  c.weight = static_cast<std::uint32_t>(weight);
  c.parents[0] = p1;
  c.parents[1] = p2;
  c.rule = rule;
  for (const Lit& l : c.lits) c.key_mask |= key_bit(lit_key(terms, l));
  if (!c.lits.empty() && kept.subsumes_new(c)) {
    ++stats.subsumed;
    return;
  }
  if (log) {
    c.rewrites = static_cast<std::uint32_t>(rewrite_logs.size());
    rewrite_logs.push_back(std::move(*log));
  }
  std::uint32_t id = static_cast<std::uint32_t>(clauses.size());
  clauses.push_back(std::move(c));
  ++stats.kept;
  if (clauses[id].lits.empty()) {
    empty_clause = id;
    return;
  }
  kept.insert(id);
  by_weight.emplace(clauses[id].weight, id);
  if (clauses[id].lits.size() == 1) refute_by_contradicting_unit(id);
}

std::uint32_t Refutation::State::store(std::vector<Lit> lits, Rule rule, std::uint32_t p1, std::uint32_t p2,
                                       RewriteLog* log) {
  StoredClause c;
  for (const Lit& l : lits) c.weight += terms.weight(l.atom);
  c.lits = std::move(lits);
  c.parents[0] = p1;
  c.parents[1] = p2;
  c.rule = rule;
  if (log) {
    c.rewrites = static_cast<std::uint32_t>(rewrite_logs.size());
    rewrite_logs.push_back(std::move(*log));
  }
  clauses.push_back(std::move(c));
  ++stats.generated;
  ++stats.kept;
  return static_cast<std::uint32_t>(clauses.size() - 1);
}

// Two unit clauses that contradict each other end the search as soon as the
// second is kept, not once both have been selected (an equation may wait
// long behind lighter clauses).  P(s) and ¬P(sσ) resolve to the empty
// clause.  From l = r and s ≠ t with s = lσ and t = rσ, the non-variable
// side s is rewritten into t (a demodulation step, which needs no ordering
// to be sound), and t ≠ t resolves by equality resolution.
void Refutation::State::refute_by_contradicting_unit(std::uint32_t id) {
  const std::uint32_t other = kept.contradicting_unit(id);
  if (other == kNone) return;
  const std::uint32_t pos = clauses[id].lits[0].positive ? id : other, neg = pos == id ? other : id;
  if (!is_equation(terms, clauses[pos].lits[0])) {
    empty_clause = store({}, Rule::Resolution, pos, neg, nullptr);
    return;
  }
  const TermId equation = clauses[pos].lits[0].atom, atom = clauses[neg].lits[0].atom;
  for (std::uint32_t k = 0; k < 2; ++k) {
    const TermId target = terms.arg(atom, k), rest = terms.arg(atom, 1 - k);
    if (terms.is_var(target)) continue;  // a rewrite is never at a variable
    for (std::uint32_t side = 0; side < 2; ++side) {
      const std::size_t mark = unifier.mark();
      const TermId other_side = terms.arg(equation, 1 - side);
      const bool rewrites = unifier.match(terms.arg(equation, side), target) && all_variables_bound(other_side) &&
                            unifier.substitute(other_side) == rest;
      unifier.undo(mark);
      if (!rewrites) continue;
      RewriteLog log;
      log.origin = neg;
      log.steps.push_back({pos, side, 0, k == 0 ? 1 : 1 + terms.weight(terms.arg(atom, 0))});
      const std::uint32_t same = store({Lit{terms.equation(rest, rest), false}}, Rule::Demodulation, neg, kNone, &log);
      empty_clause = store({}, Rule::EqualityResolution, same, kNone, nullptr);
      return;
    }
  }
}

bool Refutation::State::all_variables_bound(TermId t) {
  weight_walk.clear();
  weight_walk.push_back(t);
  while (!weight_walk.empty()) {
    const TermId u = weight_walk.back();
    weight_walk.pop_back();
    if (terms.is_var(u)) {
      if (unifier.binding(u) == core::kNoTerm) return false;
      continue;
    }
    if (terms.ground(u)) continue;
    for (std::uint32_t i = 0, n = terms.arity(u); i < n; ++i) weight_walk.push_back(terms.arg(u, i));
  }
  return true;
}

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
    if ((!clauses[gid].has_selection && !maximal_after_unification(g, i, false)) ||
        (!clauses[ref.clause].has_selection && !maximal_after_unification(clauses[ref.clause].lits, ref.lit, false))) {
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

// Whether a paramodulation stays within the ordering once unified: the
// equation's instance σ(l) = σ(r) must have σ(l) ⋠ σ(r).  Before
// unification l and r were compared: an equation they orient has every
// instance ordered alike, so only an unorientable one is checked here.  The
// side rewritten into is not checked again: measured, that cut no search
// short and lengthened some.  The instances' weights and variable
// occurrences, read without building them, settle most cases: σ(l) is
// below σ(r) only if no heavier and without a variable occurring more often;
// as heavy, the first argument where the instances differ decides, and only
// that argument's instances are built.
bool Refutation::State::ordered_after_unification(TermId equation, std::uint32_t side) {
  const TermId l = terms.arg(equation, side), r = terms.arg(equation, 1 - side);
  variable_balance.clear();
  const std::uint64_t wl = read_instance(l, 1), wr = wl == kUnknownWeight ? kUnknownWeight : read_instance(r, -1);
  if (wr != kUnknownWeight) {
    const bool l_more = variable_balance.any_positive();  // a variable occurs more often in σ(l) than in σ(r)
    if (wl != wr || l_more) return wl > wr || l_more;
    if (!terms.is_var(l) && !terms.is_var(r) && terms.sym(l) == terms.sym(r) && terms.arity(l) == terms.arity(r)) {
      std::uint32_t i = 0, n = terms.arity(l);
      int same = 1;
      for (; i < n && (same = equal_instances(terms.arg(l, i), terms.arg(r, i))) == 1; ++i) {
      }
      if (i == n) return false;  // σ(l) = σ(r)
      if (same == 0) {
        Order o = ordering.compare(unifier.apply(terms.arg(l, i)), unifier.apply(terms.arg(r, i)));
        return o != Order::Less && o != Order::Equal;
      }
    }
  }
  Order o = ordering.compare(unifier.apply(l), unifier.apply(r));
  return o != Order::Less && o != Order::Equal;
}

// The weight of t's instance under the unifier's bindings, read without
// building it, each of its variable occurrences adding `delta` to its entry
// in variable_balance; kUnknownWeight when the walk would take too long
// (bindings that share much).
std::uint64_t Refutation::State::read_instance(TermId t, int delta) {
  std::uint64_t weight = 0;
  std::uint32_t steps = 0;
  weight_walk.clear();
  weight_walk.push_back(t);
  while (!weight_walk.empty()) {
    if (++steps > core::limits::kInstanceWeightSteps) return kUnknownWeight;
    TermId u = weight_walk.back();
    weight_walk.pop_back();
    if (terms.is_var(u)) {
      TermId bound = unifier.binding(u);
      if (bound != core::kNoTerm) {
        weight_walk.push_back(bound);
        continue;
      }
      weight += 1;
      variable_balance.add(u, delta);
      continue;
    }
    if (terms.ground(u)) {
      weight += terms.weight(u);
      continue;
    }
    weight += 1;
    for (std::uint32_t i = 0, n = terms.arity(u); i < n; ++i) weight_walk.push_back(terms.arg(u, i));
  }
  return weight;
}

// Whether literal i of a clause without a selected literal is still maximal
// (strictly: no other literal is as large) once the unifier's bindings are
// applied.  Eligibility was decided on the clause itself; an inference whose
// literal an instance of another literal exceeds is redundant.
// A literal above another has a term (its atom, or an equation's side) as
// heavy as every term of the other (a term is never below a lighter one): a
// literal whose instance's heaviest term is lighter than literal i's is
// passed without building either.
bool Refutation::State::maximal_after_unification(const std::vector<Lit>& lits, std::uint32_t i, bool strict) {
  if (lits.size() == 1) return true;
  const bool equation_i = is_equation(terms, lits[i]);
  const std::uint64_t weight_i = heaviest_instance_term(lits[i]);
  Lit li{kNone, lits[i].positive};
  for (std::uint32_t j = 0; j < lits.size(); ++j) {
    if (j == i) continue;
    if (weight_i != kUnknownWeight) {
      const std::uint64_t weight_j = heaviest_instance_term(lits[j]);
      if (weight_j != kUnknownWeight && weight_j < weight_i) continue;
      // Atoms of two predicates, as heavy: the precedence decides, provided
      // no variable occurs more often in literal i's.
      if (weight_j == weight_i && !equation_i && !is_equation(terms, lits[j]) &&
          terms.sym(lits[j].atom) != terms.sym(lits[i].atom)) {
        variable_balance.clear();
        if (read_instance(lits[j].atom, 1) != kUnknownWeight && read_instance(lits[i].atom, -1) != kUnknownWeight) {
          const bool i_more = variable_balance.any_negative();
          if (i_more || ordering.precedence(lits[j].atom) < ordering.precedence(lits[i].atom)) continue;
          return false;
        }
      }
    }
    if (li.atom == kNone) li.atom = unifier.apply(lits[i].atom);
    const Lit lj{unifier.apply(lits[j].atom), lits[j].positive};
    if ((strict && lj == li) || ordering.literal_greater(lj, li)) return false;
  }
  return true;
}

// The weight of the heaviest term of the literal's instance (its atom, or
// the heavier side of an equation), or kUnknownWeight.
std::uint64_t Refutation::State::heaviest_instance_term(const Lit& l) {
  variable_balance.clear();
  if (!is_equation(terms, l)) return read_instance(l.atom, 0);
  const std::uint64_t left = read_instance(terms.arg(l.atom, 0), 0);
  const std::uint64_t right = left == kUnknownWeight ? kUnknownWeight : read_instance(terms.arg(l.atom, 1), 0);
  return right == kUnknownWeight ? kUnknownWeight : std::max(left, right);
}

// Whether a and b have the same instance under the unifier's bindings,
// read without building either: 1 yes, 0 no, -1 not known within
// kInstanceWeightSteps steps.
int Refutation::State::equal_instances(TermId a, TermId b) {
  std::uint32_t steps = 0;
  pair_walk.clear();
  pair_walk.emplace_back(a, b);
  while (!pair_walk.empty()) {
    if (++steps > core::limits::kInstanceWeightSteps) return -1;
    auto [x, y] = pair_walk.back();
    pair_walk.pop_back();
    x = unifier.resolve(x);
    y = unifier.resolve(y);
    if (x == y) continue;
    if (terms.is_var(x) || terms.is_var(y) || (terms.ground(x) && terms.ground(y)) || terms.sym(x) != terms.sym(y) ||
        terms.arity(x) != terms.arity(y) || terms.sort_of(x) != terms.sort_of(y))
      return 0;
    for (std::uint32_t i = 0, n = terms.arity(x); i < n; ++i) pair_walk.emplace_back(terms.arg(x, i), terms.arg(y, i));
  }
  return 1;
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
      if ((!oriented && !ordered_after_unification(g[i].atom, s)) || !maximal_after_unification(g, i, true) ||
          (!clauses[ref.clause].has_selection &&
           !maximal_after_unification(clauses[ref.clause].lits, ref.lit, false))) {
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
        if ((!ref.oriented && !ordered_after_unification(equation, ref.side)) ||
            !maximal_after_unification(clauses[ref.clause].lits, ref.lit, true) ||
            (!clauses[gid].has_selection && !maximal_after_unification(g, i, false))) {
          unifier.undo(mark);
          continue;
        }
        const std::vector<Lit> from = clauses[ref.clause].lits;
        emit_paramodulant(from, ref.lit, ref.side, g, i, pos, ref.clause, gid, mark);
      }
    }
  }
}

// ---------------------------------------------------------------------------
// Reading the input and the proof
// ---------------------------------------------------------------------------

void Refutation::State::load(const std::vector<InputClause>& input) {
  for (const InputClause& ic : input) {
    poller.poll();
    ClauseReader::VarMap vars;
    std::vector<Lit> lits;
    bool true_clause = false;
    for (const SignedAtom& pl : ic.literals) {
      int truth;
      TermId atom = reader.atom_of(pl.atom(), vars, &truth);
      if (atom == kNone) {
        if ((truth == 1) == pl.positive()) true_clause = true;  // _top, or ¬_bot
        continue;                                               // _bot, or ¬_top: a false literal
      }
      Lit l{atom, pl.positive()};
      if (std::find(lits.begin(), lits.end(), l) == lits.end()) lits.push_back(l);
    }
    if (true_clause) continue;
    add_to_passive(std::move(lits), input_rule(ic.origin), kNone, kNone);
    if (refuted()) return;
  }
}

// The clauses the empty clause was derived from, in the order they were
// kept, each step naming its parents by their place in the proof; a
// rewritten clause adds a step per rewrite.
ProofDAG Refutation::State::proof() {
  ProofDAG dag;
  if (!refuted()) return dag;
  std::vector<std::uint32_t> used;
  std::vector<std::uint32_t> stack{empty_clause};
  std::vector<bool> seen(clauses.size(), false);
  while (!stack.empty()) {
    poller.poll();
    std::uint32_t id = stack.back();
    stack.pop_back();
    if (seen[id]) continue;
    seen[id] = true;
    used.push_back(id);
    const StoredClause& c = clauses[id];
    for (std::uint32_t p : c.parents)
      if (p != kNone) stack.push_back(p);
    if (c.rewrites != kNone)
      for (const RewriteStep& r : rewrite_logs[c.rewrites].steps) stack.push_back(r.equation);
  }
  std::sort(used.begin(), used.end());
  std::unordered_map<std::uint32_t, std::size_t> step_of;
  for (std::uint32_t id : used) {
    poller.poll();
    const StoredClause& c = clauses[id];
    if (c.rewrites != kNone) {
      add_rewrite_steps(dag, c, step_of);
    } else {
      ProofStep step;
      step.rule = rule_name(c.rule);
      step.clause = clause_of(c.lits);
      for (std::uint32_t p : c.parents)
        if (p != kNone) step.parents.push_back(static_cast<std::int64_t>(step_of.at(p)));
      dag.steps.push_back(std::move(step));
    }
    step_of.emplace(id, dag.steps.size() - 1);
  }
  return dag;
}

void Refutation::State::add_rewrite_steps(ProofDAG& dag, const StoredClause& c,
                                          const std::unordered_map<std::uint32_t, std::size_t>& step_of) {
  const RewriteLog& log = rewrite_logs[c.rewrites];
  std::vector<Lit> lits;
  std::int64_t previous;
  if (log.origin != kNone) {
    lits = clauses[log.origin].lits;
    previous = static_cast<std::int64_t>(step_of.at(log.origin));
  } else {
    lits = log.before;
    ProofStep step;
    step.rule = rule_name(c.rule);
    step.clause = clause_of(lits);
    for (std::uint32_t p : c.parents)
      if (p != kNone) step.parents.push_back(static_cast<std::int64_t>(step_of.at(p)));
    dag.steps.push_back(std::move(step));
    previous = static_cast<std::int64_t>(dag.steps.size() - 1);
  }
  for (std::size_t k = 0; k < log.steps.size(); ++k) {
    poller.poll();
    const RewriteStep& r = log.steps[k];
    replay_rewrite(terms, unifier, lits, r, clauses[r.equation].lits[0].atom);
    ProofStep step;
    step.rule = rule_name(Rule::Demodulation);
    step.clause = clause_of(k + 1 == log.steps.size() ? c.lits : lits);
    step.parents = {previous, static_cast<std::int64_t>(step_of.at(r.equation))};
    dag.steps.push_back(std::move(step));
    previous = static_cast<std::int64_t>(dag.steps.size() - 1);
  }
}

Clause Refutation::State::clause_of(const std::vector<Lit>& lits) {
  std::vector<Literal> out;
  for (const Lit& l : lits) out.emplace_back(terms.bank().to_node(l.atom), l.positive);
  return Clause(out);
}

}  // namespace prover
