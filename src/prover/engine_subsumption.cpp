/*
 * Decides subsumption by backtracking over injective assignments of literals under one matching
 * substitution, and indexes kept clauses to find subsumers and subsumed clauses. insert() files
 * every clause in the feature index. Each unit goes into all_units_ and, when light enough, into
 * the tree of its sign, with an equation filed under both orientations. subsumes_new() asks the
 * unit lookups first and then the feature index for longer clauses. delete_subsumed_by() works in
 * the other direction and marks the clauses it subsumes Dead, and contradicting_unit() looks for a
 * unit of the opposite sign. The checks undo the unifier to the mark they took.
 */
#include "prover/engine_subsumption.hpp"

#include "core/limits.hpp"
#include "prover/engine_index.hpp"

namespace prover::engine_parts {
namespace {

bool match_literal(const Terms& terms, core::Unifier& unifier, const Lit& g, const Lit& s) {
  if (g.positive != s.positive || terms.sym(g.atom) != terms.sym(s.atom)) return false;
  if (unifier.match(g.atom, s.atom)) return true;
  if (terms.sym(g.atom) != terms.equality()) return false;
  // Equations match up to symmetry.
  std::size_t mark = unifier.mark();
  if (unifier.match(terms.arg(g.atom, 0), terms.arg(s.atom, 1))) {
    if (unifier.match(terms.arg(g.atom, 1), terms.arg(s.atom, 0))) return true;
    unifier.undo(mark);
  }
  return false;
}

// Matches general[i..] onto the literals of `specific` not yet used.
bool subsume_from(const Terms& terms, core::Unifier& unifier, const std::vector<Lit>& general, std::size_t i,
                  const std::vector<Lit>& specific, std::vector<char>& used) {
  // Every literal of general has found a distinct partner; an empty general succeeds here at once.
  if (i == general.size()) return true;
  for (std::size_t j = 0; j < specific.size(); ++j) {
    // A specific literal taken by an earlier general literal is skipped, which makes the mapping
    // injective: P(x) ∨ P(y) cannot put both literals on the one P(a) of P(a) ∨ Q(b).
    if (used[j]) continue;
    std::size_t mark = unifier.mark();
    if (!match_literal(terms, unifier, general[i], specific[j])) continue;
    used[j] = 1;
    if (subsume_from(terms, unifier, general, i + 1, specific, used)) return true;
    // Backtracking releases the literal and undoes the bindings made since mark, so the next
    // partner is tried with general[i]'s variables free.
    used[j] = 0;
    unifier.undo(mark);
  }
  return false;
}

}  // namespace

bool subsumes(const Terms& terms, core::Unifier& unifier, const std::vector<Lit>& general,
              const std::vector<Lit>& specific, std::vector<char>& used) {
  // Injectivity needs at least as many specific literals.
  if (general.size() > specific.size()) return false;
  std::size_t mark = unifier.mark();
  used.assign(specific.size(), 0);
  bool ok = subsume_from(terms, unifier, general, 0, specific, used);
  // Bindings are dropped on success too, so callers get only the answer.
  unifier.undo(mark);
  return ok;
}

bool subsumes(const Terms& terms, core::Unifier& unifier, const std::vector<Lit>& general,
              const std::vector<Lit>& specific) {
  std::vector<char> used;
  return subsumes(terms, unifier, general, specific, used);
}

void SubsumptionIndex::insert(std::uint32_t id) {
  const StoredClause& c = clauses_[id];
  by_features_.insert(id, c.lits);
  if (c.lits.size() == 1) {
    const Lit& l = c.lits[0];
    all_units_.push_back(id);
    if (terms_.symbol_count(l.atom) > core::limits::kMaxIndexedTermWeight) {
      heavy_units_.push_back(id);
      return;
    }
    units_[l.positive].insert(l.atom, id);
    if (!l.positive) negative_units_.push_back(id);
    // A reflexive equation reversed is the same atom, so it is filed once.
    if (is_equation(terms_, l) && terms_.arg(l.atom, 0) != terms_.arg(l.atom, 1))
      units_[l.positive].insert(terms_.equation(terms_.arg(l.atom, 1), terms_.arg(l.atom, 0)), id);
  }
}

// Whether the kept unit clause `unit` (not dead) subsumes a clause with the literal `l`.
bool SubsumptionIndex::unit_matches(std::uint32_t unit, const Lit& l) {
  poller_.poll();
  const StoredClause& d = clauses_[unit];
  if (d.state == ClauseState::Dead || d.lits[0].positive != l.positive) return false;
  std::vector<Lit> one{l};
  return subsumes(terms_, unifier_, d.lits, one, used_);
}

// Whether a kept unit clause subsumes a clause with the literal `l`.
bool SubsumptionIndex::unit_subsumes(const Lit& l) {
  // Such a literal cannot be looked up in the trees, so every unit, heavy ones included, is tried
  // one by one.
  if (terms_.symbol_count(l.atom) > core::limits::kMaxIndexedTermWeight) {
    for (std::uint32_t id : all_units_)
      if (unit_matches(id, l)) return true;
    return false;
  }
  return units_[l.positive].find_generalisations(l.atom, [&](std::uint32_t id) {
    poller_.poll();
    const StoredClause& d = clauses_[id];
    // The trees are never purged, so dead units are skipped here.
    if (d.state == ClauseState::Dead) return false;
    std::size_t mark = unifier_.mark();
    bool ok = unifier_.match(d.lits[0].atom, l.atom);
    if (!ok && is_equation(terms_, l))  // the tree holds both orientations, the match tries one
      ok = unifier_.match(terms_.arg(d.lits[0].atom, 0), terms_.arg(l.atom, 1)) &&
           unifier_.match(terms_.arg(d.lits[0].atom, 1), terms_.arg(l.atom, 0));
    unifier_.undo(mark);
    return ok;
  });
}

std::uint32_t SubsumptionIndex::contradicting_unit(std::uint32_t unit) {
  const Lit& l = clauses_[unit].lits[0];
  // A heavy unit is in no tree and not in negative_units_, so nothing is looked for.
  if (terms_.symbol_count(l.atom) > core::limits::kMaxIndexedTermWeight) return kNone;
  // The matching behind the positive unit's filing: the tree holds both
  // orientations of an equation, so one direct match settles a candidate.
  auto matches = [&](const Lit& general, const Lit& specific) {
    std::size_t mark = unifier_.mark();
    bool ok = terms_.sym(general.atom) == terms_.sym(specific.atom) && unifier_.match(general.atom, specific.atom);
    if (!ok && is_equation(terms_, general) && is_equation(terms_, specific)) {
      unifier_.undo(mark);
      ok = unifier_.match(terms_.arg(general.atom, 0), terms_.arg(specific.atom, 1)) &&
           unifier_.match(terms_.arg(general.atom, 1), terms_.arg(specific.atom, 0));
    }
    unifier_.undo(mark);
    return ok;
  };
  std::uint32_t found = kNone;
  // A negative unit such as ¬P(a) asks the positive tree for generalisations such as P(x).
  if (!l.positive) {
    units_[1].find_generalisations(l.atom, [&](std::uint32_t id) {
      poller_.poll();
      if (clauses_[id].state == ClauseState::Dead || !matches(clauses_[id].lits[0], l)) return false;
      found = id;
      return true;
    });
    return found;
  }
  // Negative units are few (a negated goal, mostly): a scan finds the instances.
  for (std::uint32_t id : negative_units_) {
    poller_.poll();
    if (clauses_[id].state != ClauseState::Dead && matches(l, clauses_[id].lits[0])) return id;
  }
  return kNone;
}

bool SubsumptionIndex::subsumes_new(const StoredClause& c) {
  for (const Lit& l : c.lits)
    if (unit_subsumes(l)) return true;
  // A unit clause can be subsumed only by a unit, and the loop above has already asked the units.
  if (c.lits.size() < 2) return false;
  return by_features_.for_each_generalisation(c.lits, [&](std::uint32_t id) {
    const StoredClause& d = clauses_[id];
    if (&d == &c) return Visit::Keep;  // the clause itself, at its selection
    if (d.state == ClauseState::Dead) return Visit::Drop;
    if (d.lits.size() < 2 || d.lits.size() > c.lits.size()) return Visit::Keep;  // units were asked above
    // A subsumer's key bits must lie within c's, and it cannot weigh more, since matching never
    // makes a term lighter.
    if ((d.key_mask & ~c.key_mask) != 0 || d.weight > c.weight) return Visit::Keep;
    return subsumes(terms_, unifier_, d.lits, c.lits, used_) ? Visit::Stop : Visit::Keep;
  });
}

std::int64_t SubsumptionIndex::delete_subsumed_by(std::uint32_t given) {
  const StoredClause& g = clauses_[given];
  std::int64_t deleted = 0;
  by_features_.for_each_instance(g.lits, [&](std::uint32_t id) {
    StoredClause& d = clauses_[id];
    if (id == given) return Visit::Keep;
    if (d.state == ClauseState::Dead) return Visit::Drop;
    // A shorter clause cannot take every literal of given injectively.
    if (d.lits.size() < g.lits.size()) return Visit::Keep;
    if ((g.key_mask & ~d.key_mask) != 0 || g.weight > d.weight) return Visit::Keep;
    if (!subsumes(terms_, unifier_, g.lits, d.lits, used_)) return Visit::Keep;
    // Dead is final: the feature index drops the entry, while the trees keep it and skip it.
    d.state = ClauseState::Dead;
    ++deleted;
    return Visit::Drop;
  });
  return deleted;
}

}  // namespace prover::engine_parts
