// Contraction of the given clause against the active clauses when it is
// selected, and the retiring of active clauses that leave the active set.
//
// A selected clause is first rewritten to normal form and checked for
// subsumption (engine_loop.cpp); it is deleted if an equation of it holds
// modulo the AC symbols among the active units (engine_ac.hpp); then each
// of its literals L is tried:
//   * s ≠ s is false: L is deleted (an equality resolution step);
//   * an active unit clause of the other sign whose atom matches onto L's
//     cuts L (a resolution step, whose conclusion is the clause without L);
//   * an active unit equation l = r with lσ and rσ the two sides of an
//     equation L, or the only subterms where they differ (s = C[lσ],
//     t = C[rσ]): a positive L makes the clause redundant (equational
//     subsumption); a negative L is deleted (a demodulation step turns it
//     into t ≠ t, an equality resolution step drops that).
// The unit's ordering plays no part: each of these holds in every model of
// the unit.  A simplified clause enters as a new passive clause (with the
// checks of `keep`) in the selected one's place, which turns Dead; being
// lighter it is mostly the next one picked.
//
// A clause is cut by the active units already when it is kept (forward, at
// generation): the cut is cheap, an index lookup per literal, and a clause
// it shortens to a unit may end the search at once.
//
// Backward, a unit equation that turns active does the same to the active
// clauses with an instance of one of its sides (the equations in them): a
// clause it makes redundant or simplifies leaves the active set, its
// simplified form joins the passive clauses.
#include <algorithm>
#include <utility>
#include <vector>

#include "core/limits.hpp"
#include "prover/engine_loop.hpp"

namespace prover {

using namespace engine_parts;

namespace {

std::vector<Lit> without(const std::vector<Lit>& lits, std::size_t drop) {
  std::vector<Lit> out;
  for (std::size_t k = 0; k < lits.size(); ++k)
    if (k != drop) out.push_back(lits[k]);
  return out;
}

bool reflexive(const Terms& terms, const Lit& l) {
  return is_equation(terms, l) && terms.arg(l.atom, 0) == terms.arg(l.atom, 1);
}

}  // namespace

bool Refutation::State::simplified_at_selection(std::uint32_t id) {
  const std::vector<Lit> lits = clauses[id].lits;  // keep() may move the clauses
  if (ac.trivial(lits)) {
    clauses[id].state = ClauseState::Dead;
    ++stats.subsumed;
    return true;
  }
  for (std::uint32_t i = 0; i < lits.size(); ++i) {
    poller.poll();
    const Lit& l = lits[i];
    if (!l.positive && reflexive(terms, l)) {
      replace_simplified(id, without(lits, i), Rule::EqualityResolution, id, kNone);
      return true;
    }
    const std::uint32_t unit = unit_against(l);
    if (unit != kNone) {
      replace_simplified(id, without(lits, i), Rule::Resolution, id, unit);
      return true;
    }
    if (reflected(id, lits, i)) return true;
  }
  return false;
}

// A clause just kept loses a literal that an active unit clause cuts at
// once, not only at its selection: the shorter clause is the stronger, and
// a unit it becomes may end the search (refute_by_contradicting_unit) long
// before the longer one would be picked.  The kept clause stays, dead, as
// the step's premise.
bool Refutation::State::cut_by_active_unit(std::uint32_t id) {
  const std::vector<Lit> lits = clauses[id].lits;  // keep() may move the clauses
  for (std::uint32_t i = 0; i < lits.size(); ++i) {
    const std::uint32_t unit = unit_against(lits[i]);
    if (unit == kNone) continue;
    replace_simplified(id, without(lits, i), Rule::Resolution, id, unit);
    return true;
  }
  return false;
}

bool Refutation::State::reflected(std::uint32_t id, const std::vector<Lit>& lits, std::uint32_t i) {
  const Lit& l = lits[i];
  if (!has_equality() || demodulator.empty() || !is_equation(terms, l) ||
      terms.symbol_count(l.atom) > core::limits::kMaxIndexedTermWeight)  // never rewritten
    return false;
  RewriteStep step;
  if (!equated_sides(l.atom, step, id)) return false;
  clauses[id].state = ClauseState::Dead;
  if (l.positive) {
    ++stats.subsumed;
    return true;
  }
  step.lit = i;
  reflect(id, lits, step);
  return true;
}

void Refutation::State::contract_active_with(std::uint32_t unit) {
  // A clause the unit simplifies holds instances of both its sides: those
  // of a side that is no variable (every term is an instance of a variable).
  std::vector<TermId> sides;
  for (std::uint32_t s = 0; s < 2; ++s)
    if (!terms.is_var(terms.arg(clauses[unit].lits[0].atom, s)))
      sides.push_back(terms.arg(clauses[unit].lits[0].atom, s));
  for (std::uint32_t id : clauses_with_instances(sides)) {
    if (refuted()) break;
    poller.poll();
    if (id == unit || clauses[id].state != ClauseState::Active) continue;
    const std::vector<Lit> lits = clauses[id].lits;  // keep() may move the clauses
    for (std::uint32_t i = 0; i < lits.size(); ++i)
      if (reflected(id, lits, i)) break;
  }
  retire_dead_active();
}

std::uint32_t Refutation::State::unit_against(const Lit& l) {
  std::uint32_t found = kNone;
  active.find_units_against(l, [&](std::uint32_t u) {
    poller.poll();
    if (clauses[u].state != ClauseState::Active) return false;
    const std::size_t mark = unifier.mark();
    const bool cuts = unifier.match(clauses[u].lits[0].atom, l.atom);
    unifier.undo(mark);
    if (cuts) found = u;
    return cuts;
  });
  return found;
}

// Walks down the two sides of `equation` while they differ in one argument
// only, asking at each pair whether an active unit equation equates it.
bool Refutation::State::equated_sides(TermId equation, RewriteStep& step, std::uint32_t except) {
  TermId s = terms.arg(equation, 0), t = terms.arg(equation, 1);
  std::uint32_t at_s = 1, at_t = 1 + terms.positions(s);
  while (s != t) {
    if (demodulator.equates(s, t, step, except)) {
      step.position = at_s;
      return true;
    }
    if (demodulator.equates(t, s, step, except)) {
      step.position = at_t;
      return true;
    }
    if (terms.is_var(s) || terms.is_var(t) || terms.sym(s) != terms.sym(t) || terms.arity(s) != terms.arity(t))
      return false;
    std::uint32_t differing = kNone, offset_s = 1, offset_t = 1;
    for (std::uint32_t j = 0, n = terms.arity(s); j < n; ++j) {
      if (terms.arg(s, j) != terms.arg(t, j)) {
        if (differing != kNone) return false;
        differing = j;
      }
      if (differing == kNone) {
        offset_s += terms.positions(terms.arg(s, j));
        offset_t += terms.positions(terms.arg(t, j));
      }
    }
    at_s += offset_s;
    at_t += offset_t;
    s = terms.arg(s, differing);
    t = terms.arg(t, differing);
  }
  return false;
}

// The dead clause `id` with its negative literal s ≠ t, which the rewrite
// `step` turns into t ≠ t: the rewritten clause is stored (dead, a step of
// the proof) and the clause without t ≠ t enters.
void Refutation::State::reflect(std::uint32_t id, const std::vector<Lit>& lits, const RewriteStep& step) {
  std::vector<Lit> rewritten = lits;
  replay_rewrite(terms, unifier, rewritten, step, clauses[step.equation].lits[0].atom);
  renumber(rewritten);
  RewriteLog log;
  log.origin = id;
  log.steps.push_back(step);
  ++stats.rewritten;
  const std::uint32_t mid = store(rewritten, Rule::Demodulation, id, kNone, &log);
  clauses[mid].state = ClauseState::Dead;
  const auto same = std::find_if(rewritten.begin(), rewritten.end(),
                                 [&](const Lit& l) { return !l.positive && reflexive(terms, l); });
  replace_simplified(mid, without(rewritten, static_cast<std::size_t>(same - rewritten.begin())),
                     Rule::EqualityResolution, mid, kNone);
}

void Refutation::State::replace_simplified(std::uint32_t id, std::vector<Lit> lits, Rule rule, std::uint32_t p1,
                                           std::uint32_t p2) {
  clauses[id].state = ClauseState::Dead;
  renumber(lits);
  keep(std::move(lits), rule, p1, p2, nullptr);
}

void Refutation::State::retire_dead_active() {
  std::erase_if(active_ids, [&](std::uint32_t id) {
    if (clauses[id].state == ClauseState::Active) return false;
    poller.poll();
    active.remove(id, clauses[id], has_equality());
    if (has_equality() && demodulator.is_unit_equation(clauses[id])) demodulator.remove_unit(id);
    return true;
  });
}

}  // namespace prover
