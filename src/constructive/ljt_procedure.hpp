// The decision procedure of ipc_sat.hpp on the formulas of one LJT proof
// (used by ljt_search.cpp alone): the search asks it whether a sequent of
// the table's formulas is provable.  It belongs to one proof and one thread.
#pragma once

#include <algorithm>
#include <memory>
#include <vector>

#include "constructive/common.hpp"
#include "constructive/ipc_sat.hpp"
#include "constructive/ljt_table.hpp"
#include "core/exceptions.hpp"
#include "core/interrupt.hpp"

namespace constructive::ljt_detail {

// The decision procedure on the formulas of one proof: each value gets an
// atom, defined by its shape on first use (falsum and verum are the
// procedure's constants, every other formula that no rule takes apart a
// plain atom).  The solver is made on the first question.
class Procedure {
 public:
  explicit Procedure(const FormulaTable& table) : table_(table) {}

  // Whether the procedure proves `gamma` ==> `goal` (ids of the table).
  // The first question is checked classically first: most non-theorems
  // of a search's first sequent are classical non-theorems, refuted so
  // with no question to the procedure, where the later ones (the premises
  // of a proof) nearly all hold.
  bool proves(const std::vector<Id>& gamma, Id goal) {
    assumptions_.clear();
    for (Id id : gamma) assumptions_.push_back(atom(id));
    const IpcSat::Atom target = atom(goal);
    const bool first = !asked_;
    asked_ = true;
    if (first && sat().refuted_classically(assumptions_, target)) return false;
    return sat().prove(assumptions_, target);
  }

  // Keeps the clauses the procedure learns, for checking them; the first
  // question then goes to the procedure itself, without the classical check.
  void keep_learned() {
    sat().keep_learned();
    asked_ = true;
  }
  const std::vector<IpcSat::Learned>& learned() { return sat().learned(); }
  // The formula behind an atom (falsum and verum have one without a formula).
  NodePtr formula_of(IpcSat::Atom a) {
    const std::size_t at = static_cast<std::size_t>(a);
    if (at < formulas_.size() && formulas_[at] != kNoId) return (*table_.pool())[formulas_[at]];
    return a == sat().falsum() ? falsum() : verum();
  }

 private:
  IpcSat& sat() {
    if (!sat_) sat_ = std::make_unique<IpcSat>();
    return *sat_;
  }

  // The atom of a formula.  A formula's atom is made before those of its
  // parts, so that the procedure tries its implications outermost first;
  // then come the atoms of its right side, those of its left side, and its
  // definition.  The walk keeps its own stack, so any depth is fine.
  IpcSat::Atom atom(Id id) {
    if (const IpcSat::Atom known = known_atom(id)) return known;
    std::vector<Defining>& stack = defining_;
    stack.clear();
    IpcSat::Atom done = open(id);  // the atom of the part last finished
    while (!stack.empty()) {
      poller_.poll();
      Defining& top = stack.back();
      const FormulaInfo& f = table_[top.id];
      if (top.sides_done < 2) {
        if (top.sides_done++ == 1) top.right = done;
        const Id side = top.sides_done == 1 ? f.right : f.left;
        const IpcSat::Atom known = known_atom(side);
        done = known ? known : open(side);  // may move `top`
        continue;
      }
      define(f.shape, top.atom, done, top.right);
      done = top.atom;
      stack.pop_back();
    }
    return done;
  }

  // A formula whose atom is made and whose parts' atoms are being made.
  struct Defining {
    Id id;
    IpcSat::Atom atom;
    IpcSat::Atom right = 0;  // the right side's, once made
    int sides_done = 0;      // sides asked for: the right one first
  };

  IpcSat::Atom known_atom(Id id) const {
    const Id value = table_[id].value;
    return value < atoms_.size() ? atoms_[value] : 0;
  }

  // Makes the atom of a formula that has none; a connective's definition
  // waits on the stack for the atoms of its sides.
  IpcSat::Atom open(Id id) {
    const FormulaInfo& f = table_[id];
    IpcSat& s = sat();
    const IpcSat::Atom a = f.falsum ? s.falsum() : f.verum ? s.verum() : s.fresh();
    record(id, a);
    if (!f.falsum && !f.verum && f.shape != Shape::Other) defining_.push_back({id, a});
    return a;
  }

  void define(Shape shape, IpcSat::Atom a, IpcSat::Atom left, IpcSat::Atom right) {
    IpcSat& s = sat();
    switch (shape) {
      case Shape::And: s.define_conjunction(a, left, right); break;
      case Shape::Or: s.define_disjunction(a, left, right); break;
      case Shape::Implies: s.define_implication(a, left, right); break;
      case Shape::Other: break;
    }
  }

  void record(Id id, IpcSat::Atom a) {
    const FormulaInfo& f = table_[id];
    if (atoms_.size() <= f.value) atoms_.resize(std::max<std::size_t>(table_.value_count(), f.value + 1), 0);
    atoms_[f.value] = a;
    if (formulas_.size() <= static_cast<std::size_t>(a)) formulas_.resize(static_cast<std::size_t>(a) + 1, kNoId);
    if (formulas_[static_cast<std::size_t>(a)] == kNoId) formulas_[static_cast<std::size_t>(a)] = id;
  }

  const FormulaTable& table_;
  std::unique_ptr<IpcSat> sat_;
  std::vector<IpcSat::Atom> atoms_;  // by value; 0 for none yet
  std::vector<Id> formulas_;         // by atom
  std::vector<IpcSat::Atom> assumptions_;
  bool asked_ = false;  // whether proves has been called
  std::vector<Defining> defining_;  // the walk of atom
  core::InterruptPoller poller_{core::InterruptPoller::PerThread{}};  // its clock starts at its first check
};

}  // namespace constructive::ljt_detail
