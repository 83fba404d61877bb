#include "prover/engine_rewriting.hpp"

#include <algorithm>
#include <stdexcept>

#include "core/limits.hpp"
#include "prover/engine_index.hpp"

namespace prover::engine_parts {

namespace {

// The child of t that holds pre-order position `position` (> 0), and the
// position within that child.
std::pair<std::uint32_t, std::uint32_t> child_holding(const Terms& terms, TermId t, std::uint32_t position) {
  std::uint32_t offset = 1;
  for (std::uint32_t i = 0, n = terms.arity(t); i < n; ++i) {
    std::uint32_t w = terms.positions(terms.arg(t, i));
    if (position < offset + w) return {i, position - offset};
    offset += w;
  }
  return {kNone, 0};
}

}  // namespace

TermId subterm_at(const Terms& terms, TermId t, std::uint32_t position) {
  while (position != 0) {
    auto [i, rest] = child_holding(terms, t, position);
    if (i == kNone) return kNone;
    t = terms.arg(t, i);
    position = rest;
  }
  return t;
}

TermId replace_at(Terms& terms, TermId t, std::uint32_t position, TermId replacement) {
  // Down to the position, then rebuild each term on the path with its new child.
  std::vector<std::pair<TermId, std::uint32_t>> path;
  while (position != 0) {
    auto [i, rest] = child_holding(terms, t, position);
    if (i == kNone) return t;
    path.emplace_back(t, i);
    t = terms.arg(t, i);
    position = rest;
  }
  TermId result = replacement;
  std::vector<TermId> args;
  for (std::size_t k = path.size(); k-- > 0;) {
    auto [parent, i] = path[k];
    args.assign(terms.bank().children(parent).begin(), terms.bank().children(parent).end());
    args[i] = result;
    result = terms.rebuild(parent, args.data(), static_cast<std::uint32_t>(args.size()));
  }
  return result;
}

void merge_duplicates(std::vector<Lit>& lits) {
  for (std::size_t i = 1; i < lits.size();) {
    if (std::find(lits.begin(), lits.begin() + static_cast<std::ptrdiff_t>(i), lits[i]) !=
        lits.begin() + static_cast<std::ptrdiff_t>(i))
      lits.erase(lits.begin() + static_cast<std::ptrdiff_t>(i));
    else
      ++i;
  }
}

void replay_rewrite(Terms& terms, core::Unifier& unifier, std::vector<Lit>& lits, const RewriteStep& step,
                    TermId equation) {
  Lit& lit = lits.at(step.lit);
  TermId subterm = subterm_at(terms, lit.atom, step.position);
  std::size_t mark = unifier.mark();
  if (subterm == kNone || !unifier.match(terms.arg(equation, step.side), subterm))
    throw std::logic_error("a recorded rewrite does not apply");
  TermId replacement = unifier.substitute(terms.arg(equation, 1 - step.side));
  unifier.undo(mark);
  lit.atom = replace_at(terms, lit.atom, step.position, replacement);
  merge_duplicates(lits);
}

bool Demodulator::is_unit_equation(const StoredClause& c) const {
  return c.lits.size() == 1 && c.lits[0].positive && is_equation(terms_, c.lits[0]);
}

void Demodulator::add_unit(std::uint32_t id) {
  ++units_;  // every normal form known so far may be rewritten now
  TermId eq = clauses_[id].lits[0].atom;
  bool usable[2];
  ordering_.usable_sides(eq, usable);
  bool oriented = !(usable[0] && usable[1]);
  for (std::uint32_t s = 0; s < 2; ++s) {
    TermId from = terms_.arg(eq, s), to = terms_.arg(eq, 1 - s);
    // A variable side would rewrite every term, and a side without all the
    // variables of the other never has an ordered instance: neither rewrites.
    // Nor does an equation too heavy to file.
    if (!usable[s] || terms_.is_var(from) || terms_.symbol_count(eq) > core::limits::kMaxIndexedTermWeight ||
        (!oriented && !vars_within(to, from)))
      continue;
    // When a renaming swaps the two sides (commutativity), the second side
    // rewrites what the first does, to the same result: it is not filed.
    if (s == 1 && !sides_.empty() && sides_.back().clause == id && swapped_by_renaming(terms_, to, from)) continue;
    Side side{id, s, oriented};
    if (!oriented) {
      side.vars_begin = static_cast<std::uint32_t>(sides_vars_.size());
      flat_.assign(terms_, to);
      for (const FlatTerm::Entry& e : flat_.entries)
        if (terms_.is_var(e.term)) sides_vars_.push_back(e.term);
      side.vars_end = static_cast<std::uint32_t>(sides_vars_.size());
      side.excess_begin = static_cast<std::uint32_t>(sides_excess_.size());
      side.occurrences_within = !add_excess(to, from);
      side.excess_end = static_cast<std::uint32_t>(sides_excess_.size());
    }
    if (first_side_.find(id) == first_side_.end()) first_side_.emplace(id, static_cast<std::uint32_t>(sides_.size()));
    index_.insert(from, static_cast<std::uint32_t>(sides_.size()));
    sides_.push_back(side);
  }
}

std::vector<TermId> Demodulator::filed_sides(std::uint32_t id) const {
  std::vector<TermId> out;
  auto it = first_side_.find(id);
  if (it == first_side_.end()) return out;
  const TermId eq = clauses_[id].lits[0].atom;
  for (std::uint32_t k = it->second; k < sides_.size() && sides_[k].clause == id; ++k)
    out.push_back(terms_.arg(eq, sides_[k].side));
  return out;
}

void Demodulator::remove_unit(std::uint32_t id) {
  auto it = first_side_.find(id);
  if (it == first_side_.end()) return;
  const TermId eq = clauses_[id].lits[0].atom;
  for (std::uint32_t k = it->second; k < sides_.size() && sides_[k].clause == id; ++k)
    index_.remove(terms_.arg(eq, sides_[k].side), k);
  first_side_.erase(it);
}

bool Demodulator::equates(TermId s, TermId t, RewriteStep& step, std::uint32_t except) {
  if (terms_.is_var(s) || terms_.symbol_count(s) > core::limits::kMaxIndexedTermWeight) return false;
  return index_.find_generalisations(s, [&](std::uint32_t v) {
    poller_.poll();
    const Side& side = sides_[v];
    const StoredClause& unit = clauses_[side.clause];
    if (unit.state != ClauseState::Active || side.clause == except) return false;
    const TermId eq = unit.lits[0].atom, other = terms_.arg(eq, 1 - side.side);
    const std::size_t mark = unifier_.mark();
    const bool joins = unifier_.match(terms_.arg(eq, side.side), s) && instances_.all_variables_bound(other) &&
                       unifier_.substitute(other) == t;
    unifier_.undo(mark);
    if (!joins) return false;
    step.equation = side.clause;
    step.side = side.side;
    return true;
  });
}

// Adds `delta` to the balance of each variable occurrence of the flat term.
void Demodulator::tally_variables(const FlatTerm& flat, int delta, VariableBalance& balance) const {
  for (const FlatTerm::Entry& e : flat.entries)
    if (terms_.is_var(e.term)) balance.add(e.term, delta);
}

// Appends to sides_excess_ each variable that occurs a different number of
// times in `to` and `from`, with the occurrences in `to` less those in
// `from`; returns whether one occurs more often in `to`.
bool Demodulator::add_excess(TermId to, TermId from) {
  VariableBalance counts;
  flat_.assign(terms_, to);
  tally_variables(flat_, 1, counts);
  flat_.assign(terms_, from);
  tally_variables(flat_, -1, counts);
  bool more = false;
  for (const auto& [v, d] : counts.counts) {
    if (d == 0) continue;
    sides_excess_.emplace_back(v, d);
    if (d > 0) more = true;
  }
  return more;
}

// Whether, under the current matching, no variable occurs more often in the
// instance of side `s`'s other side than in the matched subterm: the sum
// over the sides' variables of their excess times their occurrences in
// their binding.
bool Demodulator::instance_occurrences_within(const Side& s) {
  balance_.clear();
  for (std::uint32_t k = s.excess_begin; k < s.excess_end; ++k) {
    auto [v, d] = sides_excess_[k];
    flat_vars_.assign(terms_, unifier_.binding(v));
    tally_variables(flat_vars_, d, balance_);
  }
  return !balance_.any_positive();
}

bool Demodulator::vars_within(TermId to, TermId from) {
  flat_.assign(terms_, from);
  std::vector<TermId> vars;
  for (const FlatTerm::Entry& e : flat_.entries)
    if (terms_.is_var(e.term)) vars.push_back(e.term);
  flat_.assign(terms_, to);
  for (const FlatTerm::Entry& e : flat_.entries)
    if (terms_.is_var(e.term) && std::find(vars.begin(), vars.end(), e.term) == vars.end()) return false;
  return true;
}

std::uint64_t Demodulator::instance_weight(TermId t, const Side& s) const {
  std::uint64_t w = terms_.kbo_weight(t);
  for (std::uint32_t k = s.vars_begin; k < s.vars_end; ++k)
    w += terms_.kbo_weight(unifier_.binding(sides_vars_[k])) - terms_.variable_weight();
  return w;
}

// Whether `position` is the top of a side of the positive equation `lit`;
// `other` is then the other side.
bool Demodulator::top_of_positive_side(const Lit& lit, std::uint32_t position, TermId& other) const {
  if (!lit.positive || !is_equation(terms_, lit)) return false;
  TermId left = terms_.arg(lit.atom, 0);
  if (position == 1) {
    other = terms_.arg(lit.atom, 1);
    return true;
  }
  if (position == 1 + terms_.positions(left)) {
    other = left;
    return true;
  }
  return false;
}

// Whether `subterm`, which `pattern` matches, is a proper instance of it:
// larger, some variable of the pattern bound to a non-variable.  (A matching
// that binds two variables to one is taken for a renaming: a rewrite is
// then merely left out.)
bool Demodulator::proper_instance(TermId subterm, TermId pattern) const {
  return terms_.positions(subterm) > terms_.positions(pattern);
}

TermId Demodulator::try_side(const Side& s, const Lit& lit, std::uint32_t position, TermId subterm) {
  const StoredClause& unit = clauses_[s.clause];
  if (unit.state != ClauseState::Active) return kNone;
  TermId eq = unit.lits[0].atom;
  std::size_t mark = unifier_.mark();
  if (!unifier_.match(terms_.arg(eq, s.side), subterm)) return kNone;
  // Unorientable: rewrites only where the instance is below the subterm,
  // which is settled before the instance is built (a failed rewrite builds
  // nothing).  A heavier instance is never below it, nor one where some
  // variable occurs more often; otherwise a lighter instance is below it,
  // and one as heavy is when the instances compare so (compare_as_heavy).
  if (!s.oriented) {
    const std::uint64_t weight = instance_weight(terms_.arg(eq, 1 - s.side), s), target = terms_.kbo_weight(subterm);
    if (weight > target || (!s.occurrences_within && !instance_occurrences_within(s)) ||
        (weight == target && instances_.compare_as_heavy(subterm, terms_.arg(eq, 1 - s.side),
                                                         InstanceOrder::Bindings::Matching) != Order::Greater)) {
      unifier_.undo(mark);
      return kNone;
    }
  }
  TermId to = unifier_.substitute(terms_.arg(eq, 1 - s.side));
  unifier_.undo(mark);
  TermId other;
  if (top_of_positive_side(lit, position, other) && !proper_instance(subterm, terms_.arg(eq, s.side)) &&
      (terms_.kbo_weight(other) < terms_.kbo_weight(to) || !ordering_.greater(other, to)))
    return kNone;
  return to;
}

bool Demodulator::rewrite_literal(const Lit& lit, RewriteStep& step, TermId& result) {
  // Positions below the atom: its arguments (an equation's two sides) and their subterms.
  flat_.assign(terms_, lit.atom);
  for (std::uint32_t position = 1; position < flat_.entries.size();) {
    poller_.poll();
    TermId t = flat_.entries[position].term;
    if (known_irreducible(t)) {
      position = flat_.entries[position].end;
      continue;
    }
    if (terms_.is_var(t)) {
      ++position;
      continue;
    }
    bool found = index_.find_generalisations(flat_, position, [&](std::uint32_t v) {
      poller_.poll();
      TermId to = try_side(sides_[v], lit, position, t);
      if (to == kNone) return false;
      step.equation = sides_[v].clause;
      step.side = sides_[v].side;
      step.position = position;
      result = replace_at(terms_, lit.atom, position, to);
      return true;
    });
    if (found) return true;
    ++position;
  }
  mark_irreducible(lit);
  return false;
}

// After a scan of `lit` (in flat_) that found nothing to rewrite.
void Demodulator::mark_irreducible(const Lit& lit) {
  TermId other;
  for (std::uint32_t position = 1; position < flat_.entries.size(); ++position) {
    TermId t = flat_.entries[position].term;
    if (terms_.is_var(t) || top_of_positive_side(lit, position, other)) continue;
    if (t >= irreducible_at_.size())
      irreducible_at_.resize(std::max<std::size_t>(t + 1, irreducible_at_.size() * 2), 0);
    irreducible_at_[t] = units_;
  }
}

void Demodulator::normalise(std::vector<Lit>& lits, std::vector<RewriteStep>& steps, std::vector<Lit>* before) {
  if (index_.empty()) return;
  std::uint64_t weight = 0;
  for (const Lit& l : lits) weight += terms_.symbol_count(l.atom);
  if (weight > core::limits::kMaxIndexedTermWeight) return;  // only an input clause is this heavy
  for (std::uint32_t i = 0; i < lits.size();) {
    poller_.poll();
    RewriteStep step;
    TermId result;
    if (!rewrite_literal(lits[i], step, result)) {
      ++i;
      continue;
    }
    if (before && steps.empty()) *before = lits;
    step.lit = i;
    steps.push_back(step);
    lits[i].atom = result;
    merge_duplicates(lits);  // a literal merged away leaves the next one at i
  }
}

bool Demodulator::rewrites_some(std::uint32_t unit, const std::vector<Lit>& lits) {
  // The unit's sides are the last ones filed (add_unit has just run).
  std::size_t first = sides_.size();
  while (first > 0 && sides_[first - 1].clause == unit) --first;
  if (first == sides_.size()) return false;
  for (const Lit& lit : lits) {
    if (terms_.symbol_count(lit.atom) > core::limits::kMaxIndexedTermWeight) continue;  // never rewritten
    flat_.assign(terms_, lit.atom);
    for (std::uint32_t position = 1; position < flat_.entries.size(); ++position) {
      poller_.poll();
      TermId t = flat_.entries[position].term;
      if (terms_.is_var(t)) continue;
      for (std::size_t k = first; k < sides_.size(); ++k) {
        TermId from = terms_.arg(clauses_[unit].lits[0].atom, sides_[k].side);
        if (terms_.sym(from) != terms_.sym(t)) continue;
        if (try_side(sides_[k], lit, position, t) != kNone) return true;
      }
    }
  }
  return false;
}

}  // namespace prover::engine_parts
