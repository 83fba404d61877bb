// The decision procedure of ipc_sat.hpp on the formulas of one LJT proof
// (used by the search of ljt_search.hpp alone): the search asks it whether a
// sequent of the table's formulas is provable.  It belongs to one proof and
// one thread.
#pragma once

#include <algorithm>
#include <memory>
#include <span>
#include <unordered_map>
#include <vector>

#include "constructive/common.hpp"
#include "constructive/ipc_sat.hpp"
#include "constructive/ipc_world_columns.hpp"
#include "constructive/ljt_table.hpp"
#include "core/exceptions.hpp"
#include "core/hash_mix.hpp"
#include "core/interrupt.hpp"
#include "core/limits.hpp"

namespace constructive::ljt_detail {

// The decision procedure on the formulas of one proof: each value gets an
// atom on first use, defined by its shape in the directions that the
// questions need (falsum and verum are the procedure's constants, every
// other formula that no rule takes apart a plain atom).  The solver is made
// on the first question.
class Procedure {
 public:
  explicit Procedure(const FormulaTable& table) : table_(table) {}

  // Whether the procedure proves `gamma` ==> `goal` (ids of the table).
  // The first question, and the question about the search's own first
  // sequent (`first_sequent`) whenever it comes, are checked classically
  // first: most non-theorems of a search's first sequent are classical
  // non-theorems, refuted so with no question to the procedure, where the
  // later ones (the premises of a proof) nearly all hold.  (A search that
  // builds a proof may ask about a probe's sequent before its first one.)
  //
  // A goal A -> B is asked as A added to the assumptions with the goal B,
  // which holds exactly when the implication does (~A is A -> falsum).
  // Asked as one atom, the implication is refuted only in a world above
  // the root, which must first refute every implication clause of the
  // premises: an API problem of a few thousand premises took over 20 s so,
  // 0.08 s with the antecedents assumed.  The goal's atom is made last.
  //
  // An alternative of a choice (see track below) that no world held
  // refutes is asked `beside_worlds`: the worlds that the procedure keeps
  // came from the same questions as those held, and are not looked at again.
  bool proves(const std::vector<Id>& gamma, Id goal, bool first_sequent = false) {
    return answer(question(gamma, goal), first_sequent, false);
  }

  // Whether the tracked antecedents of a choice (see track below) with
  // `condition` added give `goal`: the first premise of the choice's
  // alternative with E `condition` and F `goal`.  The assumptions are the
  // tracked ones in the order they came, so that the questions of a choice
  // and of the next ones differ at their end, where a kept trail takes
  // them again, in time in what changed.  No world held refutes it, and
  // the worlds the procedure keeps came from the same questions as those
  // held: they are not looked at again.
  bool proves_beside_tracked(Id condition, Id goal) {
    const IpcSat::Atom before = sat().next_atom();
    if (tracked_gaps_ > 0) close_tracked_gaps();
    assumptions_.assign(tracked_.begin(), tracked_.end());
    const std::size_t tracked = assumptions_.size();  // their halves are given (track)
    const auto add = [&](IpcSat::Atom a) { assumptions_.push_back(a); };
    add(atom(condition));
    return answer(ask_goal(goal, tracked, before, add), false, true);
  }

  // An alternative of a choice: L_Imp_Imp on an antecedent (E -> F) -> B.
  // Its first premise, the antecedents without it, F -> B and E ==> F,
  // holds exactly when E -> F follows from the antecedents of the choice,
  // the implication among them (from F -> B, E -> F gives the
  // implication's B once E is assumed).  So every alternative of a choice
  // is a question about the same assumptions, and a world that makes them
  // true, E true and F false refutes it.
  //
  // The antecedents of the choice at hand are tracked by the worlds held
  // (WorldColumns::track), as the search edits them: `count` more of the
  // formula `id` (fewer when negative).  The search may keep formulas
  // tracked that the antecedents give (the principal formulas of its rules
  // on the way to the choice): they are the same assumptions in effect, and
  // a world that makes more true is still one that makes the antecedents true.  Its atom gets the half of its
  // definition by which it gives its shape, as an assumption's does.
  void track(Id id, int count) {
    const IpcSat::Atom before = sat().next_atom();
    const IpcSat::Atom a = atom(id);
    if (count > 0) require(a, IpcSat::Half::AtomGivesShape, before);
    list_tracked(a, worlds_.track(a, count));
  }
  void untrack_all() {
    worlds_.untrack_all();
    tracked_.clear();
    tracked_gaps_ = 0;
  }

  // Whether a world held that makes the tracked antecedents true refutes
  // the alternative with E `condition` and F `conclusion`.  `found` is the
  // world that last refuted it, set to the one found: mostly it still
  // refutes it at the next choice, which then looks at no row.
  bool refuted_by_worlds(Id condition, Id conclusion, WorldColumns::Found& found) {
    if (worlds_.still_refutes(found)) return true;
    if (worlds_.empty()) return false;
    const IpcSat::Atom before = sat().next_atom();
    const IpcSat::Atom e = atom(condition), f = atom(conclusion);
    require(e, IpcSat::Half::AtomGivesShape, before);
    require(f, IpcSat::Half::ShapeGivesAtom, before);
    return worlds_.refutes(e, f, found);
  }
  // Counts the worlds that stopped refuting what they refuted (see
  // WorldColumns::losses).
  std::uint64_t world_losses() const { return worlds_.losses(); }

  // After proves answered no about the tracked antecedents of a choice
  // with the E of one of its alternatives assumed and its F the goal:
  // holds the countermodel's worlds, which make the antecedents true.
  void hold_countermodel() {
    sat().for_each_countermodel_world(
        [&](std::span<const std::uint64_t> bits, int atoms) { worlds_.add(bits, atoms); });
  }

  // Whether a classical model refutes `gamma` ==> `goal`: true means the
  // procedure does not prove it; false says nothing.
  bool refuted_classically(const std::vector<Id>& gamma, Id goal) {
    const IpcSat::Atom target = question(gamma, goal);
    asked_ = true;
    return classical_check_ && sat().refuted_classically(assumptions_, target, [this] { add_other_halves(); });
  }

  // Keeps the clauses the procedure learns, for checking them; the
  // questions then go to the procedure itself, without the classical check.
  void keep_learned() {
    sat().keep_learned();
    classical_check_ = false;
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

  // The procedure's answer on assumptions_ and `target`: the first question,
  // and one about the search's first sequent, are checked classically first.
  bool answer(IpcSat::Atom target, bool first_sequent, bool beside_worlds) {
    const bool classically = classical_check_ && (!asked_ || first_sequent);
    asked_ = true;
    if (classically && sat().refuted_classically(assumptions_, target, [this] { add_other_halves(); })) return false;
    return sat().prove(assumptions_, target, !beside_worlds);
  }

  // The tracked atoms in the order they came, each once and verum not at
  // all, as the worlds held count them (`change`: 1 where the atom came
  // among them, -1 where it went): one that goes leaves a gap (0), unless
  // it is the last; the gaps close before the next question.
  void list_tracked(IpcSat::Atom a, int change) {
    if (a == sat().verum() || change == 0) return;
    const std::size_t at = static_cast<std::size_t>(a);
    if (tracked_place_.size() <= at) tracked_place_.resize(std::max<std::size_t>(at + 1, 2 * tracked_place_.size()), 0);
    if (change > 0) {
      tracked_place_[at] = tracked_.size();
      tracked_.push_back(a);
    } else {
      if (tracked_place_[at] + 1 < tracked_.size()) {
        tracked_[tracked_place_[at]] = 0;
        ++tracked_gaps_;
      } else {
        tracked_.pop_back();
        while (!tracked_.empty() && tracked_.back() == 0) {
          tracked_.pop_back();
          --tracked_gaps_;
        }
      }
    }
  }
  void close_tracked_gaps() {
    std::size_t kept = 0;
    for (IpcSat::Atom a : tracked_) {
      if (a == 0) continue;
      tracked_place_[static_cast<std::size_t>(a)] = kept;
      tracked_[kept++] = a;
    }
    tracked_.resize(kept);
    tracked_gaps_ = 0;
  }

  // An atom's definition by its shape and its parts' atoms
  // (definition_parts_[first .. first + count)), with the halves of it
  // given to the procedure so far.
  struct Definition {
    Shape shape = Shape::Other;
    std::uint8_t halves = 0;        // half_bit of each half given, with its parts' halves
    std::uint8_t clauses = 0;       // half_bit of each half whose clauses are added
    std::uint32_t met[2] = {0, 0};  // the last walk of require that met each half
    std::size_t first = 0, count = 0;
  };
  struct Requirement {
    IpcSat::Atom atom;
    IpcSat::Half half;
    bool parts_done;  // its parts' halves are given: its own comes next
  };

  // Puts the atoms of `gamma` and of the antecedents of `goal` into
  // assumptions_; returns the atom of what is left of the goal.  The
  // assumptions' atoms get the halves of their definitions by which they
  // give their shapes, the goal's the half by which its shape gives it.
  //
  // Each atom is assumed once and verum not at all: a question then lists
  // its assumptions as the one before it did up to the antecedents that
  // changed, where the antecedents that a search takes out and puts back
  // are often verum (x -> x) or repeated, and the procedure's kept trail
  // takes again only what follows the first difference.
  IpcSat::Atom question(const std::vector<Id>& gamma, Id goal) {
    const IpcSat::Atom before = sat().next_atom();
    assumptions_.clear();
    ++assumed_round_;
    for (Id id : gamma) assume(atom(id));
    return ask_goal(goal, 0, before, [&](IpcSat::Atom a) { assume(a); });
  }

  // The end of a question about assumptions_ and `goal`: `add` puts the
  // atoms of the goal's antecedents (of A -> B, A) into assumptions_, the
  // assumptions from `from` on get the halves by which they give their
  // shapes, and the atom of what is left of the goal, returned, the half by
  // which its shape gives it.
  template <class Add>
  IpcSat::Atom ask_goal(Id goal, std::size_t from, IpcSat::Atom before, const Add& add) {
    for (; table_[goal].shape == Shape::Implies; goal = table_[goal].right) add(atom(table_[goal].left));
    const IpcSat::Atom target = atom(goal);
    for (std::size_t k = from; k < assumptions_.size(); ++k)
      require(assumptions_[k], IpcSat::Half::AtomGivesShape, before);
    require(target, IpcSat::Half::ShapeGivesAtom, before);
    return target;
  }

  void assume(IpcSat::Atom a) {
    if (a == sat().verum()) return;
    const std::size_t at = static_cast<std::size_t>(a);
    if (assumed_.size() <= at) assumed_.resize(std::max<std::size_t>(at + 1, 2 * assumed_.size()), 0);
    if (assumed_[at] == assumed_round_) return;
    assumed_[at] = assumed_round_;
    assumptions_.push_back(a);
  }

  // Gives the atom `root` the half `half` of its definition, and its parts
  // the halves that this half relies on (Plaisted and Greenbaum's
  // definitions by polarity), each only once, parts before the formulas
  // above them.  A Kripke model of the halves is a countermodel of the
  // formulas when the assumptions' atoms give their shapes and the goal's
  // shape gives its atom: by induction, where an atom that gives its shape
  // holds, so does the shape, and where a shape that gives its atom holds,
  // so does the atom.  A conjunction's or a disjunction's members need the
  // half of the whole.  x -> (a -> b), the flat clause x & a -> b, turns a
  // true a -> b into true b through a true a: a needs the other half, b
  // the same.  (a -> b) -> x, the implication clause with b -> x, refutes a
  // false x by a world above with a true and b false, which must make a's
  // shape true and b's false: again a the other half, b the same.
  //
  // The halves that the questions before did not need are added as later
  // questions need them.  The clauses learned stay consequences of the
  // definitions, but a world kept from an earlier countermodel satisfied
  // the clauses of its time only: when an atom made before this question
  // (before `before`) gets a half, the kept worlds are forgotten.
  void require(IpcSat::Atom root, IpcSat::Half half, IpcSat::Atom before) {
    // Given already (most assumptions of most questions): nothing to walk.
    const std::size_t root_at = static_cast<std::size_t>(root);
    if (root_at < definitions_.size() && (definitions_[root_at].halves & half_bit(half))) return;
    ++requirement_;
    requiring_.clear();
    requiring_.push_back({root, half, false});
    while (!requiring_.empty()) {
      poller_.poll();
      const Requirement r = requiring_.back();
      requiring_.pop_back();
      const std::size_t at = static_cast<std::size_t>(r.atom);
      if (at >= definitions_.size() || definitions_[at].shape == Shape::Other) continue;
      Definition& d = definitions_[at];
      const unsigned bit = half_bit(r.half);
      if (r.parts_done) {
        add_half(r.atom, r.half, d);
        add_flat_halves(r.atom, d);
        d.halves |= bit;
        if (r.atom < before) {
          sat().forget_kept_worlds();
          worlds_.clear();
        }
        continue;
      }
      // Met before in this walk: its clauses are added, or will be once its parts' are.
      std::uint32_t& met = d.met[r.half == IpcSat::Half::AtomGivesShape ? 0 : 1];
      if ((d.halves & bit) || met == requirement_) continue;
      met = requirement_;
      requiring_.push_back({r.atom, r.half, true});
      const IpcSat::Half other =
          r.half == IpcSat::Half::AtomGivesShape ? IpcSat::Half::ShapeGivesAtom : IpcSat::Half::AtomGivesShape;
      for (std::size_t k = 0; k < d.count; ++k) {
        const bool flipped = d.shape == Shape::Implies && k == 0;
        requiring_.push_back({definition_parts_[d.first + k], flipped ? other : r.half, false});
      }
    }
  }

  // Defines, for one classical check, every half not given so far: with
  // halves alone, the completion of an assignment by propagation, which
  // the check relies on, met a clash more often (random problems that the
  // check had refuted took tens of questions).  The check asks for them
  // only then (adding them every time made the disjunction of all
  // implications 10-15 % slower in prove_ljt).
  void add_other_halves() {
    for (std::size_t x = 0; x < definitions_.size(); ++x) {
      poller_.poll();
      Definition& d = definitions_[x];
      if (d.shape == Shape::Other) continue;
      for (IpcSat::Half half : {IpcSat::Half::AtomGivesShape, IpcSat::Half::ShapeGivesAtom})
        if (!(d.clauses & half_bit(half))) add_half(static_cast<IpcSat::Atom>(x), half, d, false);
    }
  }

  static unsigned half_bit(IpcSat::Half half) { return half == IpcSat::Half::AtomGivesShape ? 1u : 2u; }

  // Adds the clauses of a half of x's definition, once; `kept` false for
  // the classical check's temporary clauses, which it removes again.
  void add_half(IpcSat::Atom x, IpcSat::Half half, Definition& d, bool kept = true) {
    if (d.clauses & half_bit(half)) return;
    if (kept) d.clauses |= half_bit(half);
    IpcSat& s = sat();
    const std::span<const IpcSat::Atom> parts =
        std::span<const IpcSat::Atom>(definition_parts_).subspan(d.first, d.count);
    switch (d.shape) {
      case Shape::And: s.define_conjunction(half, x, parts); break;
      case Shape::Or: s.define_disjunction(half, x, parts[0], parts[1]); break;
      case Shape::Implies: s.define_implication(half, x, parts[0], parts[1]); break;
      case Shape::Other: break;
    }
  }

  // Gives a defined atom the flat clauses of its other half as well (a
  // conjunction's or disjunction's other half, an implication's x & a -> b),
  // not its parts' halves.  Clauses that follow from the whole definitions
  // keep every answer: a model of more of them is still a countermodel.
  // The implication clauses (a -> b) -> x, which every world must check,
  // stay where the questions need them; without the flat halves the solver
  // searched the pigeonhole problems a fifth longer.
  void add_flat_halves(IpcSat::Atom x, Definition& d) {
    switch (d.shape) {
      case Shape::And:
      case Shape::Or:
        add_half(x, IpcSat::Half::AtomGivesShape, d);
        add_half(x, IpcSat::Half::ShapeGivesAtom, d);
        break;
      case Shape::Implies: add_half(x, IpcSat::Half::AtomGivesShape, d); break;
      case Shape::Other: break;
    }
  }

  void record_definition(IpcSat::Atom x, Shape shape, std::span<const IpcSat::Atom> parts) {
    const std::size_t at = static_cast<std::size_t>(x);
    if (definitions_.size() <= at) definitions_.resize(at + 1);
    Definition& d = definitions_[at];
    d.shape = shape;
    d.first = definition_parts_.size();
    d.count = parts.size();
    definition_parts_.insert(definition_parts_.end(), parts.begin(), parts.end());
  }

  // The atom of a formula.  A formula's atom is made before those of its
  // parts, so that the procedure tries its implications outermost first;
  // then come the atoms of its parts, the last first, and its definition.
  // A conjunction is defined at once by all the members of its nest of
  // conjunctions (those with no atom of their own yet): one clause for the
  // nest in place of an atom and three clauses for each inner node.  An
  // inner node asked about later gets an atom of its own, defined by its
  // members in turn.  The atoms of inner nodes, true in the worlds beside
  // the members, found their way into the learned clauses, which then held
  // in fewer worlds: de Bruijn's formula over 25 atoms took 0.2 s so, twice
  // as long for each two atoms more, and takes 0.4 ms now.  (Disjunctions
  // keep an atom a node: as one clause, the pigeonhole formula of 10 holes
  // took the solver 38 s in place of 0.6.)  The walks keep their own
  // stacks, so any depth is fine.
  //
  // Formulas equal up to the order of their parts share an atom: once the
  // parts' atoms are known, a conjunction nest is looked up by the sorted
  // set of its members' atoms, a disjunction by the unordered pair of its
  // sides' and an implication by its ordered pair, and takes the atom
  // found there (A <-> B, normalised to a conjunction of two implications,
  // so gets the atom of B <-> A: the two sides of the commuted equivalences
  // become one atom).  What is true at once needs no atom of its own: an
  // implication with falsum on the left, verum on the right or both sides
  // alike is verum, and A | A is A; each would otherwise bring an
  // implication clause or a definition that every world must satisfy (an
  // API problem with a few x -> x among its premises: 11 921 questions so,
  // 143 with verum).  The atom made for such a formula before its parts'
  // were known stays unused.
  IpcSat::Atom atom(Id id) {
    if (const IpcSat::Atom known = known_atom(id)) return known;
    defining_.clear();
    parts_.clear();
    part_atoms_.clear();
    IpcSat::Atom done = open(id);  // the atom of the part last finished
    while (!defining_.empty()) {
      poller_.poll();
      Defining& top = defining_.back();
      if (top.done > 0) part_atoms_[top.parts + top.count - top.done] = done;
      if (top.done < top.count) {
        const Id part = parts_[top.parts + top.count - 1 - top.done];
        ++top.done;
        const IpcSat::Atom known = known_atom(part);
        done = known ? known : open(part);  // may move `top`
        continue;
      }
      done = define(top.id, top.atom, top.parts, top.count);
      parts_.resize(top.parts);
      part_atoms_.resize(top.parts);
      defining_.pop_back();
    }
    return done;
  }

  // A formula whose atom is made and whose parts' atoms are being made:
  // its parts are parts_[parts .. parts + count), their atoms, once made,
  // in part_atoms_ at the same places.
  struct Defining {
    Id id;
    IpcSat::Atom atom;
    std::size_t parts, count;
    std::size_t done = 0;  // parts whose atoms are asked for, the last first
  };

  IpcSat::Atom known_atom(Id id) const {
    const Id value = table_[id].value;
    return value < atoms_.size() ? atoms_[value] : 0;
  }

  // Makes the atom of a formula that has none; a connective's definition
  // waits on the stack for the atoms of its parts.
  IpcSat::Atom open(Id id) {
    const FormulaInfo& f = table_[id];
    IpcSat& s = sat();
    if (f.shape == Shape::Implies && trivial_implication(f)) {
      record(id, s.verum());
      return s.verum();
    }
    const IpcSat::Atom a = f.falsum ? s.falsum() : f.verum ? s.verum() : s.fresh();
    record(id, a);
    if (f.falsum || f.verum || f.shape == Shape::Other) return a;
    const std::size_t parts = parts_.size();
    if (f.shape == Shape::And) {
      add_members(id);
    } else {
      parts_.push_back(f.left);
      parts_.push_back(f.right);
    }
    part_atoms_.resize(parts_.size(), 0);
    defining_.push_back({id, a, parts, parts_.size() - parts});
    return a;
  }

  // Whether an implication holds by its shape: falsum on the left, verum
  // on the right, or the same formula on both sides.
  bool trivial_implication(const FormulaInfo& f) const {
    const FormulaInfo &left = table_[f.left], &right = table_[f.right];
    return left.falsum || right.verum || left.value == right.value;
  }

  // Appends to parts_ the members of the nest of conjunctions at `id`, left
  // to right, each value once: the formulas below it through inner
  // conjunctions that have no atom.
  void add_members(Id id) {
    ++visit_;
    if (visited_.size() < table_.value_count()) visited_.resize(table_.value_count(), 0);
    members_.clear();
    members_.push_back(table_[id].right);
    members_.push_back(table_[id].left);
    while (!members_.empty()) {
      poller_.poll();
      const Id m = members_.back();
      members_.pop_back();
      const FormulaInfo& f = table_[m];
      if (visited_[f.value] == visit_) continue;
      visited_[f.value] = visit_;
      if (f.shape == Shape::And && !known_atom(m)) {
        members_.push_back(f.right);
        members_.push_back(f.left);
      } else {
        parts_.push_back(m);
      }
    }
  }

  // Defines the formula `id`, whose atom `a` was made by open, by the atoms
  // of its parts (part_atoms_[parts .. parts + count)); returns its atom:
  // `a`, or the atom of a formula equal up to the order of its parts, or of
  // a part or a constant that it is equivalent to.
  IpcSat::Atom define(Id id, IpcSat::Atom a, std::size_t parts, std::size_t count) {
    IpcSat& s = sat();
    const std::span<const IpcSat::Atom> sides = std::span<const IpcSat::Atom>(part_atoms_).subspan(parts, count);
    IpcSat::Atom same = 0;
    switch (table_[id].shape) {
      case Shape::And: same = define_conjunction(a, sides); break;
      case Shape::Or: {
        const IpcSat::Atom l = sides[0], r = sides[1];
        if (l == r || r == s.falsum() || l == s.verum()) {
          same = l;
        } else if (l == s.falsum() || r == s.verum()) {
          same = r;
        } else if (IpcSat::Atom& known = disjunctions_[pair_key(std::min(l, r), std::max(l, r))]; known) {
          same = known;
        } else {
          known = a;
          record_definition(a, Shape::Or, sides);
        }
        break;
      }
      case Shape::Implies: {
        const IpcSat::Atom l = sides[0], r = sides[1];
        if (l == r || l == s.falsum() || r == s.verum()) {
          same = s.verum();
        } else if (l == s.verum()) {
          same = r;
        } else if (IpcSat::Atom& known = implications_[pair_key(l, r)]; known) {
          same = known;
        } else {
          known = a;
          record_definition(a, Shape::Implies, sides);
        }
        break;
      }
      case Shape::Other: break;
    }
    if (same == 0) return a;
    atoms_[table_[id].value] = same;
    return same;
  }

  // Defines the atom `a` of a conjunction nest by its members' atoms, or
  // returns the atom the nest is equal to: that of a nest with the same
  // members met before, of its one member, or a constant.
  IpcSat::Atom define_conjunction(IpcSat::Atom a, std::span<const IpcSat::Atom> members) {
    IpcSat& s = sat();
    members_key_.clear();
    for (IpcSat::Atom m : members) {
      if (m == s.falsum()) return s.falsum();
      if (m != s.verum()) members_key_.push_back(m);
    }
    std::sort(members_key_.begin(), members_key_.end());
    members_key_.erase(std::unique(members_key_.begin(), members_key_.end()), members_key_.end());
    if (members_key_.empty()) return s.verum();
    if (members_key_.size() == 1) return members_key_[0];
    // A pair (most nests) is looked up by one number, without a vector to
    // hash or copy (the pigeonhole problems spent a tenth of their time
    // making keys).
    if (members_key_.size() == 2) {
      IpcSat::Atom& known = conjunction_pairs_[pair_key(members_key_[0], members_key_[1])];
      if (known) return known;
      known = a;
    } else {
      const auto [at, made] = conjunctions_.try_emplace(members_key_, a);
      if (!made) return at->second;
    }
    // The members in their order in the formula (the first two are the
    // clause's watched literals),
    // each once (marked by atom: a search of the members taken so far cost
    // time quadratic in a wide nest's size).
    defined_members_.clear();
    if (member_taken_.size() <= static_cast<std::size_t>(members_key_.back()))
      member_taken_.resize(static_cast<std::size_t>(members_key_.back()) + 1, 0);
    for (IpcSat::Atom m : members) {
      if (m == s.verum() || member_taken_[static_cast<std::size_t>(m)]) continue;
      member_taken_[static_cast<std::size_t>(m)] = 1;
      defined_members_.push_back(m);
    }
    for (IpcSat::Atom m : defined_members_) member_taken_[static_cast<std::size_t>(m)] = 0;
    record_definition(a, Shape::And, defined_members_);
    return 0;
  }

  static std::uint64_t pair_key(IpcSat::Atom first, IpcSat::Atom second) {
    return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(first)) << 32) | static_cast<std::uint32_t>(second);
  }

  struct AtomsHash {
    std::size_t operator()(const std::vector<IpcSat::Atom>& atoms) const noexcept {
      std::uint64_t h = atoms.size();
      for (IpcSat::Atom x : atoms) h = core::hash_mix(h, static_cast<std::uint64_t>(x));
      return static_cast<std::size_t>(core::hash_finish(h));
    }
  };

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
  std::vector<std::uint32_t> assumed_;  // by atom: the last question that assumed it (assume)
  std::uint32_t assumed_round_ = 0;
  // The tracked atoms in the order they came, with gaps (list_tracked); by
  // atom, the place in the list.
  std::vector<IpcSat::Atom> tracked_;
  std::size_t tracked_gaps_ = 0;
  std::vector<std::size_t> tracked_place_;
  bool asked_ = false;           // whether proves has been called
  bool classical_check_ = true;  // no longer once the learned clauses are kept
  // The walks of atom and add_members, and the value marks of the latter.
  std::vector<Defining> defining_;
  std::vector<Id> parts_, members_;
  std::vector<IpcSat::Atom> part_atoms_;
  // The atoms of the connectives defined so far, by their parts' atoms:
  // conjunction nests by the sorted set of their members (a pair by one
  // number, as the pairs below), disjunctions by
  // the unordered pair of their sides (smaller first), implications by
  // the ordered pair.
  std::unordered_map<std::vector<IpcSat::Atom>, IpcSat::Atom, AtomsHash> conjunctions_;
  std::unordered_map<std::uint64_t, IpcSat::Atom> conjunction_pairs_, disjunctions_, implications_;
  std::vector<IpcSat::Atom> members_key_, defined_members_;
  // The definitions by atom, the halves given of each, and require's walk.
  std::vector<Definition> definitions_;
  std::vector<IpcSat::Atom> definition_parts_;
  std::vector<Requirement> requiring_;
  // The worlds of the countermodels of the choices' questions, with the
  // atoms of the antecedents of the choice at hand tracked.
  WorldColumns worlds_{core::limits::kLjtChoiceWorlds};
  std::uint32_t requirement_ = 0;
  std::vector<std::uint8_t> member_taken_;  // by atom, while define_conjunction runs
  std::vector<std::uint32_t> visited_;      // by value: the visit that last met it
  std::uint32_t visit_ = 0;
  core::InterruptPoller poller_{core::InterruptPoller::PerThread{}};  // its clock starts at its first check
};

}  // namespace constructive::ljt_detail
