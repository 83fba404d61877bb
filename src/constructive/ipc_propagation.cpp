#include "constructive/ipc_propagation.hpp"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

namespace constructive {

void FlatPropagation::grow(int atoms) {
  const std::size_t size = static_cast<std::size_t>(atoms) + 1;
  if (values_.size() >= size) return;
  values_.resize(size, 0);
  reasons_.resize(size, kAssumed);
  failed_.resize(size, 0);
  seen_.resize(size, 0);
  in_frontier_.resize(size, 0);
  saved_.resize(size, 0);
  trail_at_.resize(size, 0);
  lists_.resize(2 * size);
}

void FlatPropagation::add(std::span<const Literal> literals, bool shortcut) {
  // Clauses are found by their place in literals_, a 32-bit number below the markers.
  if (literals_.size() + literals.size() + 1 >= kChosen) throw std::bad_alloc();
  std::size_t atoms = 0;
  for (Literal lit : literals) atoms = std::max(atoms, atom_of(lit));
  grow(static_cast<int>(atoms));
  // Repeated literals go (a clause of x = a & a repeats a); a clause with a
  // literal and its negation holds anyway.
  const std::uint32_t at = static_cast<std::uint32_t>(literals_.size());
  literals_.push_back(0);
  bool tautology = false;
  for (Literal lit : literals) {
    const std::uint8_t sign = lit > 0 ? 1 : 2;
    std::uint8_t& seen = seen_[atom_of(lit)];
    tautology = tautology || (seen != 0 && seen != sign);
    if (seen != 0) continue;
    seen = sign;
    literals_.push_back(lit);
  }
  for (std::size_t i = at + 1; i < literals_.size(); ++i) seen_[atom_of(literals_[i])] = 0;
  if (tautology) {
    literals_.resize(at);
    return;
  }
  const std::size_t count = literals_.size() - at - 1;
  literals_[at] = static_cast<Literal>(count);
  if (keeps_trail_) note_clause_for_model(at, count);
  if (count == 1) {
    units_.push_back(literals_[at + 1]);
    unit_clauses_.push_back(at);
    if (keeps_trail_) forget_trail();  // the units are propagated first
    return;
  }
  if (keeps_trail_) keep_watching(at);
  watch_new_clause(at, count);
  if (shortcut) shortcuts_.push_back(at);
}

// Watches the clause at `at` (count >= 2 literals).  A longer clause is
// watched by the two literals that the last solve left open or true, or
// else assigned false last (moved to its front): a clause learned from a
// world is false there, and its literals that the next questions make
// false first (the world's atoms in increasing order) would each move the
// watch along the clause, a scan over the literals made false before it;
// watched by the last, it is visited about once per question.  (~~ of n
// excluded middles learns n clauses of up to n literals: scanned from
// their first literals, its questions took time quartic in n.)
void FlatPropagation::watch_new_clause(std::uint32_t at, std::size_t count) {
  Literal* lits = &literals_[at + 1];
  if (count > 2) {
    auto rank = [&](Literal lit) -> std::size_t {  // higher for a better watch
      return value_of(lit) >= 0 ? SIZE_MAX : trail_at_[atom_of(lit)];
    };
    // The two best in one pass: first >= second, each ranked once.
    std::size_t first = 0, second = 1;
    std::size_t first_rank = rank(lits[0]), second_rank = rank(lits[1]);
    if (second_rank > first_rank) {
      std::swap(first, second);
      std::swap(first_rank, second_rank);
    }
    for (std::size_t i = 2; i < count; ++i) {
      const std::size_t r = rank(lits[i]);
      if (r > first_rank) {
        second = first, second_rank = first_rank;
        first = i, first_rank = r;
      } else if (r > second_rank) {
        second = i, second_rank = r;
      }
    }
    std::swap(lits[0], lits[first]);
    if (second == 0) second = first;  // it moved where the first stood
    std::swap(lits[1], lits[second]);
  }
  const bool binary = count == 2;
  watch(code(lits[0]), {at, binary ? lits[1] : 0});
  watch(code(lits[1]), {at, binary ? lits[0] : 0});
}

void FlatPropagation::watch(std::size_t lit_code, Watch watch) {
  WatchList& list = lists_[lit_code];
  if (list.size == list.capacity) relocate(list, list.capacity ? 2 * std::size_t{list.capacity} : 4);
  pool_[list.begin + list.size++] = watch;
}

// Moves the list to the end of the pool with room for `capacity` entries.
void FlatPropagation::relocate(WatchList& list, std::size_t capacity) {
  const std::size_t at = pool_.size();
  if (at + capacity >= UINT32_MAX) throw std::bad_alloc();  // the lists hold 32-bit places and sizes
  pool_.resize(at + capacity);
  std::copy_n(pool_.begin() + list.begin, list.size, pool_.begin() + static_cast<std::ptrdiff_t>(at));
  list.begin = static_cast<std::uint32_t>(at);
  list.capacity = static_cast<std::uint32_t>(capacity);
}

void FlatPropagation::drop_since(const Mark& mark) {
  forget_trail();
  for (WatchList& list : lists_) {
    const auto first = pool_.begin() + list.begin;
    const auto kept =
        std::remove_if(first, first + list.size, [&](const Watch& w) { return w.clause >= mark.literals; });
    list.size = static_cast<std::uint32_t>(kept - first);
  }
  literals_.resize(mark.literals);
  model_valid_ = occurrences_made_ = false;
  occurrences_.clear();
  while (!shortcuts_.empty() && shortcuts_.back() >= mark.literals) shortcuts_.pop_back();
  units_.resize(mark.units);
  unit_clauses_.resize(mark.units);
  std::copy(mark.saved.begin(), mark.saved.end(), saved_.begin());
}

void FlatPropagation::adopt_phases(const FlatPropagation& other) {
  for (const Literal lit : other.trail_) {
    const std::size_t atom = atom_of(lit);
    if (atom < saved_.size()) saved_[atom] = lit > 0;
  }
}

bool FlatPropagation::shortcut(std::uint32_t clause) const {
  return std::binary_search(shortcuts_.begin(), shortcuts_.end(), clause);
}

inline void FlatPropagation::assign(Literal lit, std::uint32_t reason) {
  const std::size_t atom = atom_of(lit);
  values_[atom] = lit > 0 ? 1 : -1;
  reasons_[atom] = reason;
  trail_at_[atom] = static_cast<std::uint32_t>(trail_.size());
  trail_.push_back(lit);
}

void FlatPropagation::undo_to(std::size_t mark) {
  for (std::size_t i = mark; i < trail_.size(); ++i) {
    const std::size_t atom = atom_of(trail_[i]);
    saved_[atom] = values_[atom] > 0;
    values_[atom] = 0;
  }
  trail_.resize(mark);
  propagated_ = std::min(propagated_, mark);
  model_trail_ = std::min(model_trail_, mark);
}

// Visits the clauses of each literal made false since the last call: a
// binary one forces its other literal; a longer one finds another literal
// to watch, or forces its other watched literal; a clause whose literals
// are all false is the clash returned.
std::uint32_t FlatPropagation::propagate() {
  while (propagated_ < trail_.size()) {
    const Literal falsified = -trail_[propagated_++];
    // The list stays where it is while it is read: a watch that moves goes
    // to another literal's list, whose growth may move the pool (so the
    // entries are read by index) but not this list's place in it.
    WatchList& list = lists_[code(falsified)];
    std::uint32_t kept = 0;
    for (std::uint32_t i = 0; i < list.size; ++i) {
      const Watch w = pool_[list.begin + i];
      pool_[list.begin + kept] = w;  // kept, unless it moves to another literal
      Literal forced = w.other;
      if (forced == 0) {
        Literal* lits = &literals_[w.clause + 1];
        const int count = literals_[w.clause];
        if (lits[0] == falsified) std::swap(lits[0], lits[1]);
        // A new watch is looked for from the clause's end: a learned clause
        // lists a world's atoms in increasing order, which the questions
        // assume in that order, so its last literals are made false last
        // and a watch there stays put.  (Looked for from the front, the
        // watch of each clause learned on ~~ of n excluded middles moved
        // along it once for each atom assumed: time quartic in n.)
        if (value_of(lits[0]) <= 0) {
          int other = count - 1;
          while (other >= 2 && value_of(lits[other]) < 0) --other;
          if (other >= 2) {
            std::swap(lits[1], lits[other]);
            watch(code(lits[1]), w);
            continue;
          }
        }
        forced = lits[0];
      }
      ++kept;
      const int value = value_of(forced);
      if (value > 0) continue;
      if (value < 0) {
        while (++i < list.size) pool_[list.begin + kept++] = pool_[list.begin + i];
        list.size = kept;
        return w.clause;
      }
      assign(forced, w.clause);
      if (forced == goal_ && shortcut(w.clause)) {  // the rest of the list is kept for later
        while (++i < list.size) pool_[list.begin + kept++] = pool_[list.begin + i];
        list.size = kept;
        return kGoalGiven;
      }
    }
    list.size = kept;
  }
  return kNoConflict;
}

void FlatPropagation::explain(std::uint32_t clause, int atom) {
  // A literal of the first assumption's propagation used from outside it.
  auto note_frontier = [&](Literal lit) {
    const std::size_t a = atom_of(lit);
    if (values_[a] == 0 || in_frontier_[a]) return;
    const std::size_t at = trail_at_[a];
    if (at < first_begin_ || at >= first_end_) return;
    in_frontier_[a] = 1;
    frontier_.push_back(static_cast<int>(a));
    frontier_negative_ = frontier_negative_ || values_[a] < 0;
  };
  auto mark_clause = [&](std::uint32_t c, bool outside) {
    for (int i = 1; i <= literals_[c]; ++i) {
      seen_[atom_of(literals_[c + i])] = 1;
      if (outside) note_frontier(literals_[c + i]);
    }
  };
  if (clause == kNoConflict || clause == kGoalGiven) {
    seen_[static_cast<std::size_t>(atom)] = 1;
    note_frontier(atom);
  } else {
    mark_clause(clause, true);
  }
  for (std::size_t i = trail_.size(); i-- > 0;) {
    const std::size_t a = atom_of(trail_[i]);
    if (!seen_[a]) continue;
    if (reasons_[a] != kAssumed) mark_clause(reasons_[a], i >= first_end_);  // marks a again, among the others
    seen_[a] = 0;
    if (reasons_[a] == kAssumed && values_[a] > 0) failed_[a] = 1;
  }
  for (int a : frontier_) in_frontier_[static_cast<std::size_t>(a)] = 0;
  // A clash within the first propagation, or one that uses a false atom of
  // it, has no frontier of true atoms.
  if (first_end_ <= first_begin_ || frontier_negative_) frontier_.clear();
}

// Gives each open atom its last value (at first false), or the other where
// that clashes; false when both clash (the solver must search).  The atoms
// go from the last made to the first, and each keeps its last value: so
// the models are those the solver's own decisions give (which matters: the
// procedure's questions follow its models, and models built from the first
// atoms up took thirty times as many questions on some problems).
bool FlatPropagation::complete(int atoms) {
  for (int atom = atoms; atom >= 1; --atom) {
    if (values_[static_cast<std::size_t>(atom)] != 0) continue;
    const std::size_t mark = trail_.size();
    const Literal first = saved_[static_cast<std::size_t>(atom)] ? atom : -atom;
    assign(first, kChosen);
    if (propagate() == kNoConflict) continue;
    undo_to(mark);
    assign(-first, kChosen);
    if (propagate() != kNoConflict) return false;
  }
  return true;
}

FlatPropagation::Result FlatPropagation::solve(std::span<const int> assumptions, int goal, int atoms) {
  from_model_ = false;
  dropped_.clear();
  for (int a : assumptions) atoms = std::max(atoms, a);
  grow(std::max(atoms, goal));
  return keeps_trail_ ? solve_from_kept(assumptions, goal, atoms) : solve_from_scratch(assumptions, goal, atoms);
}

// Assigns the units on the empty assignment, each with its clause as its
// reason, before any propagation: the place in units_ of one found false
// already (its negation is a unit too), or units_.size().
std::size_t FlatPropagation::assign_units() {
  for (std::size_t i = 0; i < units_.size(); ++i) {
    if (value_of(units_[i]) < 0) return i;
    if (value_of(units_[i]) == 0) assign(units_[i], unit_clauses_[i]);
  }
  return units_.size();
}

FlatPropagation::Result FlatPropagation::solve_from_scratch(std::span<const int> assumptions, int goal, int atoms) {
  undo_to(0);
  std::fill(failed_.begin(), failed_.end(), 0);
  frontier_.clear();
  frontier_negative_ = false;
  first_begin_ = first_end_ = 0;
  goal_ = goal;
  if (const std::size_t false_unit = assign_units(); false_unit < units_.size()) {
    explain(unit_clauses_[false_unit], 0);
    return Result::NoModel;
  }
  if (const std::uint32_t clash = propagate(); clash != kNoConflict) {
    explain(clash, goal);
    return Result::NoModel;
  }
  auto take = [&](Literal lit) {
    if (value_of(lit) > 0) return true;
    if (value_of(lit) < 0) {  // the assumption clashes with what the earlier ones force
      explain(kNoConflict, static_cast<int>(atom_of(lit)));
      if (lit > 0) failed_[atom_of(lit)] = 1;
      return false;
    }
    assign(lit, kAssumed);
    if (const std::uint32_t clash = propagate(); clash != kNoConflict) {
      explain(clash, goal);
      return false;
    }
    return true;
  };
  // The first assumption's own propagation is marked for frontier().
  for (std::size_t i = 0; i < assumptions.size(); ++i) {
    if (i == 0) first_begin_ = first_end_ = trail_.size();  // no frontier while it propagates
    if (!take(assumptions[i])) return Result::NoModel;
    if (i == 0) first_end_ = trail_.size();
  }
  goal_ = 0;
  if (!take(-goal)) return Result::NoModel;
  return complete(atoms) ? Result::Model : Result::Unknown;
}

// ---------------------------------------------------------------------------
// The kept trail (KeepsTrail)
// ---------------------------------------------------------------------------

namespace {

// The first place where the runs a and b of n literals differ, or n: found
// a block at a time, as the questions of a wide problem share thousands
// (looked for one by one, a tenth of an API problem of 10 000 premises).
std::size_t first_difference(const int* a, const int* b, std::size_t n) {
  std::size_t i = 0;
  for (const std::size_t block : {std::size_t{1024}, std::size_t{32}})
    while (i + block <= n && std::memcmp(a + i, b + i, block * sizeof(int)) == 0) i += block;
  while (i < n && a[i] == b[i]) ++i;
  return i;
}

}  // namespace

// Takes the literals of the question (the assumptions, then the goal's
// negation) after those it shares with the kept ones, from the first that
// differs.  A literal whose take clashes is taken back at once, so that
// the trail kept is always a propagated assignment without a clash.
FlatPropagation::Result FlatPropagation::solve_from_kept(std::span<const int> assumptions, int goal, int atoms) {
  undo_to(kept_end_);  // the last completion, which the caller has read
  const std::size_t count = assumptions.size() + 1;
  auto literal = [&](std::size_t i) { return i < assumptions.size() ? assumptions[i] : -goal; };
  std::size_t shared = 0;
  if (units_taken_) {
    shared = first_difference(taken_.data(), assumptions.data(), std::min(taken_.size(), assumptions.size()));
    if (shared == assumptions.size() && shared < taken_.size() && taken_[shared] == -goal) ++shared;
    if (shared < taken_.size()) take_back_from(shared);
  } else {
    forget_trail();
    const std::size_t false_unit = assign_units();
    const std::uint32_t clash = false_unit < units_.size() ? unit_clauses_[false_unit] : propagate();
    if (clash != kNoConflict) {  // the clauses have no model at all; units_taken_ stays false
      clash_ = clash;
      clash_atom_ = 0;
      clash_assumed_ = false;
      return Result::NoModel;
    }
    units_taken_ = true;
    units_end_ = kept_end_ = trail_.size();
  }
  goal_ = goal;  // a shortcut that gives it ends the question
  for (std::size_t i = shared; i < count; ++i) {
    if (i == assumptions.size()) goal_ = 0;
    if (!take_kept(literal(i))) {
      goal_ = 0;
      return Result::NoModel;
    }
  }
  if (complete_from_model()) return Result::Model;
  if (!complete(atoms)) return Result::Unknown;
  keep_model();
  return Result::Model;
}

// The completion of a kept trail from the last model.  The questions of a
// wide problem differ in a few assumptions each (the worlds of a chain, the
// alternatives of a choice), and a completion of every open atom cost each
// of them time in the whole problem: an API problem of 20 000 premises
// spent a quarter of its proof there.  Here every open atom keeps its value
// in the last model, so only a clause that holds a literal made false since
// can be false, and only those are looked at: the atoms assigned since the
// model that it gives the other value (the trail below model_trail_ is as
// it was then).  Such a clause is mended by one of its open literals (see
// the two ways below); where none is left, the completion gives up and
// complete() takes over.  On success the model becomes the completed
// assignment, in time in what changed.
bool FlatPropagation::complete_from_model() {
  if (!model_valid_) return false;
  if (!occurrences_made_) build_occurrences();
  if (occurrences_.size() < lists_.size()) occurrences_.resize(lists_.size());
  if (model_.size() < values_.size()) model_.resize(values_.size(), -1);
  if (!(growing_ && mend_by_flips()) && !mend_by_propagation()) return false;
  for (std::size_t i = model_trail_; i < trail_.size(); ++i) {
    const std::size_t atom = atom_of(trail_[i]);
    if (model_[atom] > 0 && trail_[i] < 0) dropped_.push_back(static_cast<int>(atom));
    model_[atom] = trail_[i] > 0 ? 1 : -1;
  }
  model_trail_ = trail_.size();
  from_model_ = true;
  return true;
}

// Mends each clause left false by assigning its open literal of the first
// atom made true, as completion from the last atom down would have, and
// propagating it; its propagation is looked at in turn.  Binary clauses
// never need it: propagation forces the other literal of each whose one
// literal it makes false.  False where a literal so chosen clashes (the
// trail is then as it was).
bool FlatPropagation::mend_by_propagation() {
  const std::size_t mark = trail_.size();
  auto open = [&](Literal lit) { return values_[atom_of(lit)] == 0; };
  auto assign_and_propagate = [&](Literal first_open) {
    // None open: all false by propagation, a clash it would have met.
    if (first_open != 0) {
      assign(first_open, kChosen);
      if (propagate() == kNoConflict) return true;
    }
    undo_to(mark);
    return false;
  };
  for (std::size_t i = model_trail_; i < trail_.size(); ++i) {
    const Literal lit = trail_[i];
    if (in_model(lit)) continue;  // as in the model
    if (!mend_false_clauses(-lit, open, assign_and_propagate)) return false;
  }
  return true;
}

// The growing completion's mending: a clause left false gets the model's
// value of one of its open literals flipped (the one mend_by_propagation
// would choose), and the clauses of the literal that the flip makes false
// are looked at in turn, binary ones too.  Each atom flips at most once
// and then counts as assigned.  A world's question so changes the few
// atoms it must, where propagating each chosen literal assigned all the
// atoms it implies, though the model gave nearly all of them that value
// already: the chains of implications of an API problem's proof, about a
// thousand atoms a question at 5 000 premises.  Without propagation a
// choice may leave a later clause no open literal (propagation would have
// forced the other way first): then the flips are undone, and false.
bool FlatPropagation::mend_by_flips() {
  if (flipped_.size() < values_.size()) flipped_.resize(values_.size(), 0);
  flips_.clear();
  auto open = [&](Literal lit) { return values_[atom_of(lit)] == 0 && flipped_[atom_of(lit)] == 0; };
  auto flip = [&](Literal lit) {
    flipped_[atom_of(lit)] = 1;
    model_[atom_of(lit)] = lit > 0 ? 1 : -1;
    flips_.push_back(lit);
  };
  // Whether each clause of three or more literals that holds `falsified` is true, or is made so.
  auto mend_long = [&](Literal falsified) {
    return mend_false_clauses(falsified, open, [&](Literal first_open) {
      if (first_open != 0) flip(first_open);
      return first_open != 0;
    });
  };
  bool mended = true;
  for (std::size_t i = model_trail_; mended && i < trail_.size(); ++i)
    if (!in_model(trail_[i])) mended = mend_long(-trail_[i]);
  for (std::size_t k = 0; mended && k < flips_.size(); ++k) {
    const Literal falsified = -flips_[k];
    const WatchList& list = lists_[code(falsified)];
    for (std::uint32_t i = 0; mended && i < list.size; ++i) {
      const Literal other = pool_[list.begin + i].other;  // 0 for a longer clause
      if (other == 0 || holds_now(other)) continue;
      mended = open(other);
      if (mended) flip(other);
    }
    mended = mended && mend_long(falsified);
  }
  for (const Literal lit : flips_) {
    const std::size_t atom = atom_of(lit);
    flipped_[atom] = 0;
    if (!mended)
      model_[atom] = lit > 0 ? -1 : 1;
    else if (lit < 0)
      dropped_.push_back(static_cast<int>(atom));
  }
  return mended;
}

void FlatPropagation::keep_model() {
  model_.assign(values_.begin(), values_.end());
  model_valid_ = true;
  model_trail_ = trail_.size();
}

void FlatPropagation::build_occurrences() {
  occurrences_.assign(lists_.size(), {});
  for (std::uint32_t at = 0; at < literals_.size(); at += static_cast<std::uint32_t>(literals_[at]) + 1)
    add_occurrences(at, static_cast<std::size_t>(literals_[at]));
  occurrences_made_ = true;
}

// The clause at `at` (of `count` literals) in the lists of its literals,
// where it has three or more.
void FlatPropagation::add_occurrences(std::uint32_t at, std::size_t count) {
  if (count <= 2) return;
  if (occurrences_.size() < lists_.size()) occurrences_.resize(lists_.size());
  for (std::size_t k = 1; k <= count; ++k) occurrences_[code(literals_[at + k])].push_back(at);
}

// A clause added: the model stays one while it satisfies the clause (an
// atom made since it was found counts as false there), and the clause goes
// into the occurrences once they are made.
void FlatPropagation::note_clause_for_model(std::uint32_t at, std::size_t count) {
  const std::span<const Literal> clause(&literals_[at + 1], count);
  if (model_valid_)
    model_valid_ = std::any_of(clause.begin(), clause.end(), [&](Literal lit) { return in_model(lit); });
  if (occurrences_made_) add_occurrences(at, count);
}

// A literal whose take clashes leaves the clash on the trail, past
// kept_end_, for explain_kept; every entry point takes it back first.
bool FlatPropagation::take_kept(Literal lit) {
  const std::size_t at = trail_.size();
  if (value_of(lit) < 0) {  // an assumption already false: it is in the core
    clash_ = kNoConflict;
    clash_atom_ = static_cast<int>(atom_of(lit));
    clash_assumed_ = lit > 0;
    return false;
  }
  if (value_of(lit) == 0) {
    assign(lit, kAssumed);
    if (const std::uint32_t clash = propagate(); clash != kNoConflict) {
      clash_ = clash;
      clash_atom_ = goal_;
      clash_assumed_ = false;
      return false;
    }
  }
  taken_.push_back(lit);
  taken_at_.push_back(at);
  kept_end_ = trail_.size();
  return true;
}

bool FlatPropagation::propagate_alone(Literal lit) {
  grow(static_cast<int>(atom_of(lit)));  // an atom made since, in no clause yet
  undo_to(0);
  goal_ = 0;
  if (assign_units() < units_.size()) return false;
  if (value_of(lit) < 0) return false;
  if (value_of(lit) == 0) assign(lit, kAssumed);
  return propagate() == kNoConflict;
}

void FlatPropagation::explain_kept(const FlatPropagation& alone) {
  std::fill(failed_.begin(), failed_.end(), 0);
  frontier_.clear();
  frontier_negative_ = false;
  // Whether `alone` gives the atom the value `value` (1 or -1): then the
  // derivation stops there, and the atom is on the frontier.
  auto given_alone = [&](std::size_t a, std::int8_t value) {
    if (a >= alone.values_.size() || alone.values_[a] != value) return false;
    if (!in_frontier_[a]) {
      in_frontier_[a] = 1;
      frontier_.push_back(static_cast<int>(a));
      frontier_negative_ = frontier_negative_ || value < 0;
    }
    return true;
  };
  auto mark_clause = [&](std::uint32_t c) {
    for (int i = 1; i <= literals_[c]; ++i) seen_[atom_of(literals_[c + i])] = 1;
  };
  const std::size_t clash_atom = static_cast<std::size_t>(clash_atom_);
  if (clash_ == kNoConflict || clash_ == kGoalGiven) {
    seen_[clash_atom] = 1;
    // An assumption found false is in the core, unless `alone` gives it.
    if (clash_ == kNoConflict && clash_assumed_ && !given_alone(clash_atom, 1)) failed_[clash_atom] = 1;
  } else {
    mark_clause(clash_);
  }
  // Back along the trail; the units' own propagation needs nothing.
  for (std::size_t i = trail_.size(); i-- > 0;) {
    const std::size_t a = atom_of(trail_[i]);
    if (!seen_[a]) continue;
    seen_[a] = 0;
    if (i < units_end_ || given_alone(a, values_[a])) continue;
    if (reasons_[a] != kAssumed) {
      mark_clause(reasons_[a]);
      seen_[a] = 0;  // marked again among the clause's atoms
    } else if (values_[a] > 0) {
      failed_[a] = 1;
    }
  }
  for (int a : frontier_) in_frontier_[static_cast<std::size_t>(a)] = 0;
  if (frontier_negative_) frontier_.clear();
}

void FlatPropagation::take_back_from(std::size_t level) {
  undo_to(taken_at_[level]);
  taken_.resize(level);
  taken_at_.resize(level);
  kept_end_ = trail_.size();
}

void FlatPropagation::forget_trail() {
  undo_to(0);
  taken_.clear();
  taken_at_.clear();
  units_taken_ = false;
  units_end_ = kept_end_ = 0;
}

// Keeps the trail right for the clause at `at`, added since it was built:
// the clause must not be one that the kept assignment makes unit or false
// without having propagated it.  A clause with two literals not false (or
// one true, assigned before its false ones) is watched as any other.  A
// unit one is propagated where it became unit: the assumptions after that
// place are taken back, and its last literal is assigned there.  A false
// one takes back the assumption of its last false literal, and is looked
// at again.  What reaches the units' own propagation starts the trail
// afresh at the next solve.
void FlatPropagation::keep_watching(std::uint32_t at) {
  undo_to(kept_end_);
  const std::span<const Literal> clause(&literals_[at + 1], static_cast<std::size_t>(literals_[at]));
  auto level_of = [&](std::size_t trail_at) {  // the last level that starts at or before it
    const auto after = std::upper_bound(taken_at_.begin(), taken_at_.end(), trail_at);
    return static_cast<std::size_t>(after - taken_at_.begin()) - 1;
  };
  for (;;) {
    std::size_t not_false = 0, last_false = 0, last_true = 0;
    bool any_false = false;
    Literal open = 0;
    for (const Literal lit : clause) {
      const int value = value_of(lit);
      if (value < 0) {
        any_false = true;
        last_false = std::max<std::size_t>(last_false, trail_at_[atom_of(lit)]);
        continue;
      }
      ++not_false;
      if (value == 0) open = lit;
      if (value > 0) last_true = std::max<std::size_t>(last_true, trail_at_[atom_of(lit)]);
    }
    if (not_false >= 2 || !any_false) return;
    if (not_false == 1 && open == 0 && last_true < last_false) return;
    if (last_false < units_end_) {
      forget_trail();
      return;
    }
    const std::size_t level = level_of(last_false);
    if (not_false == 0) {
      take_back_from(level);
      continue;
    }
    if (open == 0) {
      // Its true literal came after the false ones: safe where the same
      // assumption's propagation assigned it, else taken back and looked at again.
      if (level_of(last_true) == level) return;
      take_back_from(level + 1);
      continue;
    }
    if (level + 1 < taken_.size()) take_back_from(level + 1);
    assign(open, at);
    if (propagate() != kNoConflict) {
      take_back_from(level);
      return;
    }
    kept_end_ = trail_.size();
    return;
  }
}

}  // namespace constructive
