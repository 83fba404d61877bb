// Intuitionistic propositional provability on an incremental SAT solver.
//
// A problem is a set of atoms, each standing for one formula, and clauses of
// two shapes that define them:
//
//   flat clauses         a1 & ... & an -> b1 | ... | bk, held by the solver;
//   implication clauses  (a -> b) -> c, held here, beside the solver.
//
// The defining clauses of x = a & b and x = a | b are flat; x = (a -> b)
// gives the flat clause x & a -> b and the implication clause (a -> b) -> x,
// and every implication clause (a -> b) -> c also gives the solver the flat
// clause b -> c (b alone gives a -> b).  Falsum and verum are atoms that a
// unit clause makes false and true.  (The classical clause a | x in place of
// the implication clause would make the procedure classical.)  Each
// definition comes in two halves, added separately: the atom gives its shape
// (x -> a, x -> b; x -> a | b; x & a -> b) and the shape gives the atom
// (a & b -> x; a -> x, b -> x; the implication clause with b -> x).  A
// caller gives an atom only the halves its questions need.
//
// prove(A, q) decides whether the atoms A (assumed true) give the atom q by
// building one Kripke model (ipc_model.hpp): its worlds are models of the
// flat clauses, ordered by inclusion of their true atoms, and its root a
// model in which A holds and q does not.  If the solver finds no root, q
// follows.  Each implication clause (a -> b) -> c with a and c false in a
// world w must be refuted by a world above w with a true and b false.  When
// a world of the model (or one kept from an earlier countermodel) does that
// already, no question is asked; otherwise the solver is asked for a model
// of the flat clauses under w's true atoms, a and not-b, which is added to
// the model as a new world above w whose own clauses are checked in turn
// (depth first), so that one world may refute the clauses of many below
// it.  When no world leaves a clause to check, the model is a countermodel
// and q does not follow.  When a question has no model, b follows from w's
// atoms and a, with core K (taken over the positive assumptions): the flat
// clause (K - a) -> c is learned, w (where it is false) leaves the model,
// and the world below w asks again for a world above it; when w was the
// root, the procedure starts again from a new root.  When all that a gave
// the proof went through one atom f that a alone makes true, the shortcut
// (K - a) & f -> b is learned too, and a later question ends as soon as a
// shortcut gives its goal: the world below, asking with its own a, then
// reaches b through f without deriving again what the proof derived from
// f (~~ of n excluded middles learns n clauses of up to n atoms, and each
// question went through all those learned before it: time cubic in n).
// The worlds below w stay, even where the clause is false in them: they
// are still models of the definitions, and a question of theirs that fails
// drops them in turn (dropping them at once, or starting afresh after each
// learned clause, makes the questions grow on de Bruijn's formulae and the
// equivalence chains), unless the clause is false at the root: then none
// of them can close, all is lost with the root, and the run ends at once.
// Closed worlds (every clause refuted above them) lie in a Kripke model of
// the definitions, so they stay too.  Each learned clause is false in the
// world that caused it and every new world satisfies all clauses learned,
// so the questions end; every new world has an atom more than the one it
// was asked for, so the model is finite.  The goal is negated only as an
// assumption, never as a clause, so it does not leak into the worlds above
// the root.
//
// Each model or core is looked for first by propagation over the same flat
// clauses (ipc_propagation.hpp), which settles nearly every question of a
// small problem at a fraction of a solver call; the solver gets the others.
// A question of many assumptions (core::limits::kIpcKeptTrailAssumptions)
// goes first to a second propagation that keeps its trail between
// questions: a world's question assumes the true atoms of the worlds on its
// path world by world, the root's first, and a last, so that the questions
// along a chain of worlds share nearly all their assumptions; of the root's
// atoms it first assumes only the root question's own assumptions, and its
// completion from the last model keeps the others true where it can (a
// model that does not keep them all asks again with them); a No whose
// core is needed is read off the kept trail as a fresh start with a first
// would read it.
//
// A classical countermodel refutes a question too: a model of the flat
// clauses in which every implication clause (a -> b) -> c holds as a | c
// is a Kripke model of one world (refuted_classically).
//
// Invariants: every learned clause is an intuitionistic consequence of the
// definitions, so it stays for the whole life of the object, and all the
// questions asked of one object share what it learned.  Atoms defined later
// extend the problem conservatively: earlier answers stay right.
//
// Threading: an object belongs to the thread that uses it; it holds no
// global state and never touches the interpreter.  prove polls for
// interrupts (also inside long solver calls) and throws core::Interrupted,
// or core::DeadlineExceeded past the thread's deadline; when memory runs
// out while the clauses change or a question is asked, the solver and the
// propagation are dropped, and this and every later call throw
// std::bad_alloc.  A solver that an exception came out of is never called
// again, nor deleted (its destructor is not safe then): it is let go of,
// and its memory stays taken.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "constructive/ipc_model.hpp"
#include "constructive/ipc_propagation.hpp"
#include "core/interrupt.hpp"

namespace CaDiCaL {
class Solver;
}

namespace constructive {

class IpcSat {
 public:
  using Atom = int;  // a solver variable, from 1

  IpcSat();
  ~IpcSat();
  IpcSat(const IpcSat&) = delete;
  IpcSat& operator=(const IpcSat&) = delete;

  Atom falsum() const { return kFalsum; }
  Atom verum() const { return kVerum; }
  // A new atom without a definition.
  Atom fresh();
  // The two halves of an atom's definition: x gives its shape (what an
  // assumption needs: where x holds, so does the shape), or the shape gives
  // x (what a goal needs: where x fails, so does the shape).  An atom used
  // one way only needs one half; the other may be added later.
  enum class Half { AtomGivesShape, ShapeGivesAtom };
  // Defines one half of an atom made by fresh, once each, as the
  // conjunction of `members`, as a | b or as a -> b.  The implication
  // clauses are tried in the order of their atoms: a caller that makes a
  // formula's atom before those of its parts has the outermost implications
  // tried first, which keeps the questions few (an innermost-first order
  // took thousands of times as many on equivalence chains).  A half added
  // to an atom that a kept world already assigns calls for forget_kept_worlds.
  void define_conjunction(Half half, Atom x, std::span<const Atom> members);
  void define_disjunction(Half half, Atom x, Atom a, Atom b);
  void define_implication(Half half, Atom x, Atom a, Atom b);
  // Forgets the worlds kept from earlier countermodels: each satisfied the
  // clauses of its time, not a half added since to one of its atoms.
  void forget_kept_worlds() { model_.forget_kept(); }

  // Whether the atoms `assumptions` give `goal`.  The worlds kept are
  // looked at first unless `look_at_kept` is false (the caller has looked
  // at worlds that include them).
  bool prove(std::span<const Atom> assumptions, Atom goal, bool look_at_kept = true);

  // After prove answered no by a countermodel of its own (not by a world
  // kept from an earlier one): calls f(bits, atoms) for its last closed
  // worlds (IpcModel::for_each_closed), each of which makes the
  // assumptions true.  Nothing after any other answer.
  template <typename F>
  void for_each_countermodel_world(F&& f) const {
    if (built_countermodel_) model_.for_each_closed(f);
  }

  // Whether the question fails already classically, as a cheap first
  // check: true means the atoms do not give the goal; false says nothing.
  // Where propagation neither finds a model nor rules one out,
  // `add_other_halves`, if given, defines the halves not given so far,
  // which hold for this check alone (an implication's half from its shape
  // to its atom classically, as a | x and b -> x), and propagation tries
  // again: a model of whole definitions, in which an atom's value follows
  // from its parts', is found so more often than one of halves.
  bool refuted_classically(std::span<const Atom> assumptions, Atom goal,
                           const std::function<void()>& add_other_halves = {});

  // A learned flat clause: the conjunction of `premises` gives `conclusion`.
  struct Learned {
    std::vector<Atom> premises;
    Atom conclusion;
  };
  // Keeps a copy of every clause learned from now on (for checking them).
  void keep_learned() { keep_learned_ = true; }
  const std::vector<Learned>& learned() const { return learned_; }

  std::size_t atom_count() const { return static_cast<std::size_t>(next_atom_ - 1); }
  // The atom that fresh makes next: those before it are made.
  Atom next_atom() const { return next_atom_; }
  // Models looked for, and how many of them the solver itself was asked for.
  std::uint64_t questions() const { return questions_; }
  std::uint64_t solver_calls() const { return solver_calls_; }
  // The questions asked by every object on the calling thread so far (for
  // benchmarks, which count them beside the time a call takes).
  static std::uint64_t questions_on_thread();

 private:
  static constexpr Atom kFalsum = 1, kVerum = 2;

  using Implication = ImplicationClause;  // (a -> b) -> c
  enum class Outcome { Model, NoModel };

  void clause(std::initializer_list<Atom> literals);
  void clause(std::span<const Atom> literals, bool shortcut = false);
  void clause(std::span<const Atom> negated, Atom positive, bool shortcut = false);
  Outcome solve(std::span<const Atom> assumptions, Atom goal);
  std::optional<Outcome> solve_on_kept_trail(std::span<const Atom> in_world_order, Atom goal, bool core_needed);
  FlatPropagation& kept_trail();
  std::optional<Outcome> ask_kept_world(const Implication& imp);
  void add_world(std::size_t clause);
  // After solve: the model's value of an atom, or whether an assumption is
  // in the core, from whichever of the propagation and the solver answered.
  bool true_in_model(Atom x);
  bool failed(Atom x);
  bool countermodel_built();
  void learn(const Implication& imp);
  void drop_refuted_worlds(Atom c);
  CaDiCaL::Solver& solver();
  void release_solver() noexcept;
  template <typename Call>
  auto in_solver(Call&& call);
  template <typename Step>
  auto guarded(Step&& step);

  std::unique_ptr<CaDiCaL::Solver> solver_;
  // The same flat clauses, for the questions that propagation settles
  // (ipc_propagation.hpp); the solver is asked the others.  cores_ starts
  // afresh at each question, with the assumptions in the order that makes
  // good cores, and serves the classical check (whose clauses it alone
  // gets, for the check's time).  models_, made on the first question of
  // many assumptions, keeps its trail from question to question and
  // answers such questions, a No's core read with cores_' help.
  FlatPropagation cores_;
  std::unique_ptr<FlatPropagation> models_;
  enum class Answer { Models, Cores, Solver };
  Answer answered_by_ = Answer::Models;  // the last solve's
  bool failed_for_memory_ = false;
  struct Terminator;
  std::unique_ptr<Terminator> terminator_;
  std::vector<Implication> implications_;  // by c, once sort_implications has run
  bool implications_sorted_ = true;
  void sort_implications();
  std::vector<Learned> learned_;
  // The Kripke model under construction, and worlds of those found before.
  IpcModel model_;
  // Storage that prove reuses from call to call.
  std::vector<Atom> core_, shortcut_, above_, in_order_, missing_, literals_;
  // The serial number (IpcModel::top_serial) of the world read off the kept
  // trail's last model, if the last world added was (else 0).
  std::uint64_t kept_model_world_ = 0;
  bool keep_learned_ = false;
  bool built_countermodel_ = false;   // by the last prove
  bool for_classical_check_ = false;  // clauses go to the propagation alone, for one check
  Atom next_atom_ = 3;
  std::uint64_t questions_ = 0, solver_calls_ = 0;
  core::InterruptPoller poller_;
  // The solver's steps, between which its terminator polls, cost far less
  // than a step of prove: each kind of step has its own stride.
  core::InterruptPoller solver_poller_;
};

}  // namespace constructive
