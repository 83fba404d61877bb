#include "prover/engine_loop.hpp"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "core/limits.hpp"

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

// Pick a passive clause as the given clause (ClauseSelector's turn); if the
// active unit equations rewrite it, or the active unit clauses simplify it
// (engine_contraction.cpp), its simplified form joins the passive clauses in
// its place; otherwise delete the kept clauses it subsumes (active ones
// leave the indexes), make it active (a unit equation then rewrites and
// simplifies the active clauses it can), and draw every inference between
// it and the active clauses.  Each conclusion is simplified and checked as
// it is made (finish_conclusion merges duplicate literals; add_to_passive
// rewrites it, drops tautologies, AC-trivial and subsumed clauses) and
// joins the passive clauses.
void Refutation::State::run(const SearchLimits& limits) {
  std::int64_t max_steps = std::max<std::int64_t>(limits.max_steps, 1);
  while (!refuted()) {
    check_limits();
    if (stats.given >= max_steps)
      throw NoProofError(NoProofError::Reason::StepLimit,
                         "no proof: the step limit of " + std::to_string(max_steps) + " given clauses is exhausted");
    std::uint32_t given = selector.next();
    if (given == kNone) {
      if (dropped)
        throw NoProofError(NoProofError::Reason::Saturated,
                           "no proof: no clause is left to select (some clauses were too large to keep)");
      throw NoProofError(NoProofError::Reason::Saturated, "no proof: the clause set is saturated");
    }
    if (replace_by_normal_form(given)) continue;   // a unit equation came since it was kept
    if (subsumed_at_selection(given)) continue;    // a clause kept since subsumes it
    if (simplified_at_selection(given)) continue;  // the active unit clauses simplify it
    ++stats.given;
    const std::int64_t deleted = kept.delete_subsumed_by(given);
    stats.subsumed += deleted;
    if (deleted > 0) retire_dead_active();
    activate(given);
    generate_inferences(given);
  }
}

bool Refutation::State::subsumed_at_selection(std::uint32_t id) {
  clauses[id].state = ClauseState::Dead;  // so that it does not subsume itself
  if (kept.subsumes_new(clauses[id])) {
    ++stats.subsumed;
    return true;
  }
  clauses[id].state = ClauseState::Passive;
  return false;
}

bool Refutation::State::goal_derived(Rule rule, std::uint32_t p1, std::uint32_t p2) const {
  return rule == Rule::NegatedGoal || (p1 != kNone && clauses[p1].goal) || (p2 != kNone && clauses[p2].goal);
}

void Refutation::State::check_limits() {
  poller.poll();
  core::ScopedDeadline::check();
}

void Refutation::State::activate(std::uint32_t id) {
  StoredClause& c = clauses[id];
  c.state = ClauseState::Active;
  ordering.mark_eligible(c);
  active.insert(id, c, has_equality());
  active_ids.push_back(id);
  if (has_equality() && demodulator.is_unit_equation(c)) {
    ac.note_unit(c.lits[0].atom);
    demodulator.add_unit(id);
    rewrite_active_with(id);
    if (clauses[id].state == ClauseState::Active) contract_active_with(id);
  }
}

std::vector<std::uint32_t> Refutation::State::clauses_with_instances(const std::vector<TermId>& patterns) {
  std::vector<std::uint32_t> candidates, found;
  for (TermId pattern : patterns) {
    active.clauses_with_instances(pattern, found);
    candidates.insert(candidates.end(), found.begin(), found.end());
  }
  std::sort(candidates.begin(), candidates.end());
  candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());
  return candidates;
}

// The active subterm index names the clauses that hold an instance of a
// side the unit rewrites with; each is replaced if the unit rewrites it.
void Refutation::State::rewrite_active_with(std::uint32_t unit) {
  for (std::uint32_t id : clauses_with_instances(demodulator.filed_sides(unit))) {
    if (refuted()) break;
    poller.poll();
    if (id == unit || clauses[id].state != ClauseState::Active) continue;
    if (demodulator.rewrites_some(unit, clauses[id].lits)) replace_by_normal_form(id);
  }
  retire_dead_active();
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
  if (ac.trivial(lits)) return;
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
  for (const Lit& l : lits) weight += terms.symbol_count(l.atom);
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
  c.goal = goal_derived(rule, p1, p2);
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
  if (cut_by_active_unit(id)) return;
  kept.insert(id);
  selector.add(id);
  if (clauses[id].lits.size() == 1) refute_by_contradicting_unit(id);
}

std::uint32_t Refutation::State::store(std::vector<Lit> lits, Rule rule, std::uint32_t p1, std::uint32_t p2,
                                       RewriteLog* log) {
  StoredClause c;
  for (const Lit& l : lits) c.weight += terms.symbol_count(l.atom);
  c.lits = std::move(lits);
  c.parents[0] = p1;
  c.parents[1] = p2;
  c.rule = rule;
  c.goal = goal_derived(rule, p1, p2);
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
// to be sound), and t ≠ t resolves by equality resolution.  A unit s ≠ t
// whose sides unify resolves so on its own: demodulation often brings a
// negated goal's sides together long before it would be selected.
void Refutation::State::refute_by_contradicting_unit(std::uint32_t id) {
  const Lit& unit = clauses[id].lits[0];
  if (!unit.positive && is_equation(terms, unit)) {
    const std::size_t mark = unifier.mark();
    const bool unifies = unify(terms.arg(unit.atom, 0), terms.arg(unit.atom, 1));
    unifier.undo(mark);
    if (unifies) {
      empty_clause = store({}, Rule::EqualityResolution, id, kNone, nullptr);
      return;
    }
  }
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
      const bool rewrites = unifier.match(terms.arg(equation, side), target) &&
                            instances.all_variables_bound(other_side) && unifier.substitute(other_side) == rest;
      unifier.undo(mark);
      if (!rewrites) continue;
      RewriteLog log;
      log.origin = neg;
      log.steps.push_back({pos, side, 0, k == 0 ? 1 : 1 + terms.positions(terms.arg(atom, 0))});
      const std::uint32_t same = store({Lit{terms.equation(rest, rest), false}}, Rule::Demodulation, neg, kNone, &log);
      empty_clause = store({}, Rule::EqualityResolution, same, kNone, nullptr);
      return;
    }
  }
}

}  // namespace prover
