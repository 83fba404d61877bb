// The flat clauses of the intuitionistic procedure (ipc_sat.hpp), with a
// solve that settles most of its small questions without the SAT solver.
//
// The procedure asks hundreds of questions of a few dozen atoms each, and
// on problems that small a general solver call costs far more than the
// question needs: most are settled by unit propagation from the
// assumptions (no model), or by completing the propagated assignment with
// every open atom false, each choice propagated and flipped once where it
// clashes (a model).  solve() does just that and answers Unknown when it
// meets a clash it cannot mend so; the caller then asks the solver, which
// holds the same clauses.  Both answers are exact, so the procedure's
// results do not depend on who gave them, only the models it meets do.
//
// A binary clause is read from the lists of its two literals, a longer one
// is watched by two of its literals; a solve starts from the empty
// assignment (the units first).  The reasons of the assignment give the
// core of a No: the positive assumptions that the clash depends on.
//
// An object made to keep its trail (KeepsTrail) instead keeps the
// assumptions it took, each with its propagation, from one solve to the
// next, and a solve takes again only those after the first that its own
// list does not share: the procedure's questions about the worlds of a
// chain assume each world's atoms in the order the worlds came, so that
// consecutive questions share all but the last world's few atoms, where a
// fresh start cost time in all of them (an API problem of 10 000 premises
// asks hundreds of questions of 10 000 to 20 000 assumptions each).  What
// it finds is the same: the propagation's closure does not depend on the
// order the assumptions are taken in, nor then the model that completion
// builds on it.  Its No gives failed() and frontier() once explain_kept
// has read them as a fresh start with the last assumption first would: an
// atom that the last assumption's own propagation assigns alike counts as
// given by it.  That order makes good cores (the procedure's last
// assumption is the a of the implication clause under check, and a core
// that keeps to what a needs learns a clause of few of the world's atoms);
// the kept trail's does not.  A clause added that the kept assignment
// makes unit or false takes back the assumptions from the one where it
// became so, so that the next solve propagates it.
//
// Literals are as in DIMACS: atom x is x, its negation -x, atoms from 1.
// Threading: an object belongs to the thread that uses it.  Running out of
// memory throws std::bad_alloc, after which the object must not be used.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "core/growing_array.hpp"

namespace constructive {

class FlatPropagation {
 public:
  using Literal = int;
  enum class Result { Model, NoModel, Unknown };

  struct KeepsTrail {};
  FlatPropagation() = default;
  explicit FlatPropagation(KeepsTrail) : keeps_trail_(true) {}

  // Adds the clause: the disjunction of `literals` (at least one).  A
  // shortcut clause is one learned to stand for a derivation of a goal:
  // when it gives the goal of a question, the propagation stops there
  // (a question's goal derived otherwise lets it go on, which finds
  // clashes that make better cores).
  void add(std::span<const Literal> literals, bool shortcut = false);

  // The clauses added from a mark on can be dropped again, leaving the
  // object as it was at the mark (the values completion tries first too).
  struct Mark {
    std::size_t literals, units;
    std::vector<std::uint8_t> saved;
  };
  Mark mark() const { return {literals_.size(), units_.size(), saved_}; }
  void drop_since(const Mark& mark);

  // Calls f with the literals of each clause kept (repeats and tautologies
  // dropped), in the order they were added, and whether it is a shortcut.
  template <typename F>
  void for_each_clause(F&& f) const {
    std::size_t next_shortcut = 0;
    for (std::size_t at = 0; at < literals_.size(); at += static_cast<std::size_t>(literals_[at]) + 1) {
      const bool is_shortcut = next_shortcut < shortcuts_.size() && shortcuts_[next_shortcut] == at;
      next_shortcut += is_shortcut;
      f(std::span<const Literal>(&literals_[at + 1], static_cast<std::size_t>(literals_[at])), is_shortcut);
    }
  }

  // Looks for an assignment of the atoms 1 .. atoms that makes every clause,
  // every atom of `assumptions` and the negation of `goal` true.
  Result solve(std::span<const int> assumptions, int goal, int atoms);
  // For the next solves: whether completion from the last model mends a
  // clause it leaves false by making an atom true where it can, so that
  // the model found keeps the last model's true atoms where it can.
  void keep_growing(bool growing) { growing_ = growing; }

  // After a Model: whether completion found it from the last model, and
  // then the atoms true there and false in this one, appended to `out`.
  bool dropped_from_last_model(std::vector<int>& out) const {
    if (!from_model_) return false;
    out.insert(out.end(), dropped_.begin(), dropped_.end());
    return true;
  }

  // After Model: whether the atom is true.
  bool value(int atom) const { return model_values()[static_cast<std::size_t>(atom)] > 0; }
  // After Model: by atom, 1 where true (-1 false; index 0 stands for no atom, 0).
  std::span<const std::int8_t> values() const { return model_values(); }
  // Takes the values that `other`'s last solve assigned as those that
  // completion tries first here, as if that solve had been this object's.
  void adopt_phases(const FlatPropagation& other);

  // After NoModel: whether the assumed atom is among those the clash needs.
  // (A kept trail's NoModel has them once explain_kept has run.)
  bool failed(int atom) const { return failed_[static_cast<std::size_t>(atom)] != 0; }
  // After NoModel: the atoms that the first assumption made true by its own
  // propagation (before the other assumptions were taken) and that the
  // clash's derivation uses from outside that propagation.  All that the
  // first assumption contributes to the clash goes through them, so they
  // may stand in its place: the failed assumptions and these give the
  // goal.  Empty when the clash came within the first assumption's own
  // propagation, or when one of the atoms it uses there is false.
  std::span<const int> frontier() const { return frontier_; }

  // Assigns the units and `lit` alone, propagated; false on a clash.  The
  // assignment stays until the next solve, for explain_kept.
  bool propagate_alone(Literal lit);
  // After a NoModel of a kept trail, whose last assumption is `last`: the
  // failed assumptions and the frontier that a fresh start with `last`
  // first gives, where `alone` holds the propagation of `last` alone
  // (propagate_alone, on an object with the same clauses).  The clash's
  // derivation is followed back from the kept trail, and an atom that
  // `alone` assigns the same value counts as given by `last`: with `last`
  // first it would have been assigned before the others were taken.  So
  // the core keeps to what `last` needs, as a fresh start's does, at the
  // cost of `last`'s own propagation instead of all the assumptions'.
  void explain_kept(const FlatPropagation& alone);

 private:
  static constexpr std::uint32_t kAssumed = UINT32_MAX, kChosen = UINT32_MAX - 1;
  static constexpr std::uint32_t kNoConflict = UINT32_MAX;
  // Returned by propagate when a shortcut clause gave the goal.
  static constexpr std::uint32_t kGoalGiven = UINT32_MAX - 1;

  static std::size_t atom_of(Literal lit) { return static_cast<std::size_t>(lit > 0 ? lit : -lit); }
  static std::size_t code(Literal lit) { return 2 * atom_of(lit) + (lit < 0); }
  int value_of(Literal lit) const {
    const int v = values_[atom_of(lit)];
    return lit > 0 ? v : -v;
  }
  void grow(int atoms);
  std::size_t assign_units();
  Result solve_from_scratch(std::span<const int> assumptions, int goal, int atoms);
  Result solve_from_kept(std::span<const int> assumptions, int goal, int atoms);
  bool take_kept(Literal lit);
  void keep_watching(std::uint32_t at);
  void take_back_from(std::size_t level);
  void forget_trail();
  void watch_new_clause(std::uint32_t at, std::size_t count);
  // Inlined into propagate, whose hot loop it is part of (called also from
  // the kept trail's steps, it was compiled as a call, 7 % of a small problem).
  [[gnu::always_inline]] inline void assign(Literal lit, std::uint32_t reason);
  void undo_to(std::size_t mark);
  std::uint32_t propagate();
  // Puts the assumptions behind the clause `clause` (or, with kNoConflict
  // or kGoalGiven, behind the value of `atom`) into failed_, and the first assumption's
  // atoms that the derivation uses into frontier_.
  void explain(std::uint32_t clause, int atom);
  bool complete(int atoms);
  bool complete_from_model();
  bool mend_by_propagation();
  bool mend_by_flips();
  // Whether completion from the model mends a clause by `lit` rather than
  // by `other`: the lower atom, or with growing_, one made true first.
  bool repairs_before(Literal lit, Literal other) const {
    if (growing_ && (lit > 0) != (other > 0)) return lit > 0;
    return atom_of(lit) < atom_of(other);
  }
  // The literal by which completion mends the false clause: of those that
  // `open` takes, the one repairs_before puts first (0 where none is).
  template <typename Open>
  Literal repair_of(std::span<const Literal> clause, Open open) const {
    Literal chosen = 0;
    for (const Literal l : clause)
      if (open(l) && (chosen == 0 || repairs_before(l, chosen))) chosen = l;
    return chosen;
  }
  // During completion from the model: the literal's value on the trail, else in the model.
  bool holds_now(Literal lit) const { return values_[atom_of(lit)] != 0 ? value_of(lit) > 0 : in_model(lit); }
  // During completion from the model: for each clause of three or more
  // literals that holds `falsified` and that no literal holds now, calls
  // mend with the literal repair_of picks among those `open` takes (0 for
  // none); false, at once, where mend gives up.
  template <typename Open, typename Mend>
  bool mend_false_clauses(Literal falsified, Open open, Mend mend) {
    for (const std::uint32_t c : occurrences_[code(falsified)]) {
      const std::span<const Literal> clause(&literals_[c + 1], static_cast<std::size_t>(literals_[c]));
      if (std::any_of(clause.begin(), clause.end(), [&](Literal l) { return holds_now(l); })) continue;
      if (!mend(repair_of(clause, open))) return false;
    }
    return true;
  }
  void keep_model();
  void build_occurrences();
  void note_clause_for_model(std::uint32_t at, std::size_t count);
  void add_occurrences(std::uint32_t at, std::size_t count);
  // Whether the last model makes the literal true (an atom it has no value
  // for counts as false).
  bool in_model(Literal lit) const {
    const std::size_t x = atom_of(lit);
    return (x < model_.size() && model_[x] > 0) == (lit > 0);
  }
  const std::vector<std::int8_t>& model_values() const { return from_model_ ? model_ : values_; }

  // The clauses of each literal, all in one pool: the list of the
  // literal with code k is pool_[begin, begin + size) of lists_[k], with
  // room up to begin + capacity.  A list that outgrows its room moves to
  // the end of the pool with twice the room; the room it leaves is not
  // used again, so the pool is less than twice the lists' room.  So making
  // a problem's clauses allocates a few times in all, not once a literal,
  // and a list is still read in order from one block.
  struct WatchList {
    std::uint32_t begin = 0, size = 0, capacity = 0;
  };
  // A clause in the list of one of its literals.  A binary clause carries
  // its other literal, which it forces when the first is false, so that
  // propagation need not visit the clause (most of the clauses that define
  // the formulas are binary); a longer clause (other 0) is watched by its
  // first two literals.  Both kinds share one list per literal, in the
  // order they were added, so that propagation meets them in that order.
  struct Watch {
    std::uint32_t clause;
    Literal other;
  };
  void watch(std::size_t lit_code, Watch watch);
  void relocate(WatchList& list, std::size_t capacity);

  // Clause c is literals_[c + 1 .. c + 1 + literals_[c]); the first two of a
  // longer one are watched.
  core::GrowingArray<Literal> literals_;
  std::vector<WatchList> lists_;  // by literal code
  core::GrowingArray<Watch> pool_;
  std::vector<Literal> units_;
  std::vector<std::uint32_t> unit_clauses_;  // where each unit stands in literals_
  std::vector<std::int8_t> values_;          // by atom: 1 true, -1 false, 0 open
  std::vector<std::uint32_t> reasons_;       // by atom: the clause that forced it, or kAssumed / kChosen
  std::vector<Literal> trail_;
  std::size_t propagated_ = 0;           // trail_[0 .. propagated_) have had their clauses visited
  std::vector<std::uint32_t> trail_at_;  // by atom: its place on the trail, while assigned
  std::vector<std::uint8_t> failed_, seen_, in_frontier_;
  std::vector<std::uint8_t> saved_;  // by atom: its last value, tried first by complete
  // The trail of the first assumption's own propagation: [first_begin_, first_end_).
  std::size_t first_begin_ = 0, first_end_ = 0;
  std::vector<int> frontier_;
  // While the assumptions are taken: the goal, whose derivation ends the
  // propagation at once (0 once its negation is taken).
  Literal goal_ = 0;
  // The places of the shortcut clauses in literals_, in increasing order.
  std::vector<std::uint32_t> shortcuts_;
  bool shortcut(std::uint32_t clause) const;
  bool frontier_negative_ = false;  // a false atom of the first propagation is used

  // With KeepsTrail: the literals assumed and kept (the assumptions and the
  // goal's negation of the last solves), and where the propagation of each
  // begins on the trail; the trail up to kept_end_ is theirs, fully
  // propagated, after the units' propagation, which ends at units_end_.
  // The literals lie apart from their places, so that a question's are
  // compared with them a block at a time.
  bool keeps_trail_ = false;
  bool units_taken_ = false;
  std::size_t units_end_ = 0, kept_end_ = 0;
  std::vector<Literal> taken_;
  std::vector<std::size_t> taken_at_;
  // The last kept solve's clash, left on the trail past kept_end_ until
  // the next solve: the clause (or, with kNoConflict or kGoalGiven, the
  // value of clash_atom_) that explain_kept starts from; clash_assumed_
  // where that atom was assumed true and found false.
  std::uint32_t clash_ = kNoConflict;
  int clash_atom_ = 0;
  bool clash_assumed_ = false;

  // With KeepsTrail: the last model found (by atom, 1 true, -1 false), while
  // it satisfies every clause held, and the place on the trail below which
  // the trail has stayed as it was when the model was found; from_model_
  // when the last solve's model is model_ itself (complete_from_model).
  // By literal code, the clauses of three or more literals that hold it,
  // made on the first completion from a model.
  std::vector<std::int8_t> model_;
  bool model_valid_ = false, from_model_ = false;
  bool growing_ = false;      // (keep_growing)
  std::vector<int> dropped_;  // (dropped_from_last_model)
  std::size_t model_trail_ = 0;
  std::vector<std::vector<std::uint32_t>> occurrences_;
  bool occurrences_made_ = false;
  // mend_by_flips's flips of the model's values, in order, and by atom
  // whether it flipped (all 0 between its calls).
  std::vector<Literal> flips_;
  std::vector<std::uint8_t> flipped_;
};

}  // namespace constructive
