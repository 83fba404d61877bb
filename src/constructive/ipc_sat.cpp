#include "constructive/ipc_sat.hpp"

#include <cadical.hpp>

#include <algorithm>
#include <exception>
#include <new>
#include <optional>

#include "core/limits.hpp"

namespace constructive {

// Lets a long solver call stop when the host asks or the time is up: the
// solver calls terminate() now and then, which polls without throwing
// through the solver's frames (an exception there would leave the solver
// broken midway through its search, see in_solver); the poll's exception
// is kept, and solve throws it once the call has returned.
struct IpcSat::Terminator : CaDiCaL::Terminator {
  explicit Terminator(core::InterruptPoller& poller) : poller(poller) {}
  bool terminate() override {
    if (stopped) return true;
    try {
      poller.poll();
    } catch (const std::exception&) {  // Interrupted or DeadlineExceeded
      stopped = std::current_exception();
    }
    return static_cast<bool>(stopped);
  }
  core::InterruptPoller& poller;
  std::exception_ptr stopped;
};

IpcSat::IpcSat() : terminator_(std::make_unique<Terminator>(solver_poller_)) {
  clause({-kFalsum});
  clause({kVerum});
}

// The solver goes before the terminator it holds.
IpcSat::~IpcSat() { release_solver(); }

// Deletes a sound solver (one that no exception left), with no call into
// it first: it never calls the terminator while it is deleted.
void IpcSat::release_solver() noexcept { solver_.reset(); }

// Runs calls into the solver.  An exception out of one (memory running out
// midway through a search or a clause) leaves the solver broken: it refuses
// every further call with a fatal error (disconnecting the terminator among
// them), and its destructor is not safe either (with an allocation made to
// fail at each point in turn, deleting the solver afterwards freed memory
// it had not allocated at about one point in eight).  So the broken solver
// is let go of without deletion, deliberately: its memory stays taken for
// the rest of the process, which is the price of going on at all.  The next
// question that needs a solver makes a new one from the clauses.
template <typename Call>
auto IpcSat::in_solver(Call&& call) {
  try {
    return call();
  } catch (...) {
    static_cast<void>(solver_.release());
    throw;
  }
}

// The solver, made on the first question that propagation leaves open
// (most problems have none, and making one costs more than a small
// problem's whole procedure), with every clause given so far.  It is held
// from the start, so that in_solver lets go of it when adding them fails.
CaDiCaL::Solver& IpcSat::solver() {
  if (solver_) return *solver_;
  solver_ = std::make_unique<CaDiCaL::Solver>();
  CaDiCaL::Solver* made = solver_.get();
  // Models with few true atoms: small worlds, whose questions above them
  // are the general ones.
  made->set("phase", 0);
  // Without timing each call: reading the process clock cost more than small solves.
  made->set("profile", 0);
  // The solver's clock by wall time, which needs no system call, in place of
  // the process time that each call reads.
  made->set("realtime", 1);
  // No lucky-phase search: each of the many small calls would pay for it.
  made->set("lucky", 0);
  // No inprocessing: its rounds between the many short incremental calls
  // cost more than they save (measured on the pigeonhole and equivalence
  // chain problems).
  made->set("inprocessing", 0);
  // The terminator asked at every step of the search rather than every
  // tenth: ten steps of a large problem took up to tens of milliseconds, too
  // long to answer Ctrl-C in time, and asking costs a count.
  made->set("terminateint", 0);
  cores_.for_each_clause([&](std::span<const Atom> literals, bool) {
    for (Atom lit : literals) made->add(lit);
    made->add(0);
  });
  made->connect_terminator(terminator_.get());
  return *made;
}

// Runs one step on the clauses; when memory runs out midway their state is
// unknown, so the solver (a sound one is deleted, to give its memory back)
// and the propagation are given up for good.
template <typename Step>
auto IpcSat::guarded(Step&& step) {
  if (failed_for_memory_) throw std::bad_alloc();
  try {
    return step();
  } catch (const std::bad_alloc&) {
    release_solver();
    failed_for_memory_ = true;
    throw;
  }
}

IpcSat::Atom IpcSat::fresh() {
  if (next_atom_ == INT32_MAX) throw std::bad_alloc();
  return next_atom_++;
}

void IpcSat::clause(std::initializer_list<Atom> literals) { clause(std::span<const Atom>(literals)); }

// The clause: the disjunction of `literals`.
void IpcSat::clause(std::span<const Atom> literals, bool shortcut) {
  guarded([&] {
    cores_.add(literals, shortcut);
    if (for_classical_check_) return;
    if (models_) models_->add(literals, shortcut);
    if (!solver_) return;
    in_solver([&] {
      for (Atom lit : literals) solver_->add(lit);
      solver_->add(0);
    });
  });
}

// The flat clause: the conjunction of `negated` gives `positive`.
void IpcSat::clause(std::span<const Atom> negated, Atom positive, bool shortcut) {
  literals_.clear();
  for (Atom lit : negated) literals_.push_back(-lit);
  literals_.push_back(positive);
  clause(std::span<const Atom>(literals_), shortcut);
}

void IpcSat::define_disjunction(Half half, Atom x, Atom a, Atom b) {
  if (half == Half::AtomGivesShape) {
    clause({-x, a, b});
  } else {
    clause({-a, x});
    clause({-b, x});
  }
}

void IpcSat::define_conjunction(Half half, Atom x, std::span<const Atom> members) {
  if (half == Half::AtomGivesShape) {
    for (Atom m : members) clause({-x, m});
  } else {
    clause(members, x);
  }
}

// x gives a -> b as the flat clause x & a -> b; a -> b gives x as the
// implication clause (a -> b) -> x with its flat consequence b -> x.
void IpcSat::define_implication(Half half, Atom x, Atom a, Atom b) {
  if (half == Half::AtomGivesShape) {
    clause({-x, -a, b});
    return;
  }
  clause({-b, x});
  if (for_classical_check_) {
    clause({a, x});
    return;
  }
  // Kept in the order of their atoms, which a formula's definitions (its
  // parts' first) do not follow: sorted once before the next question, not
  // by an insertion each, which cost time quadratic in the formula's size.
  if (!implications_.empty() && implications_.back().c > x) implications_sorted_ = false;
  implications_.push_back({a, b, x});
}

void IpcSat::sort_implications() {
  if (implications_sorted_) return;
  std::sort(implications_.begin(), implications_.end(),
            [](const Implication& x, const Implication& y) { return x.c < y.c; });
  implications_sorted_ = true;
}

namespace {
thread_local std::uint64_t t_questions = 0;
}  // namespace

std::uint64_t IpcSat::questions_on_thread() { return t_questions; }

// One question: a model of the flat clauses that makes the atoms
// `assumptions` true and `goal` false, or none; a No's core is read over
// the assumptions in their order.  The propagation that starts afresh
// answers, and the solver where it leaves the question open.
IpcSat::Outcome IpcSat::solve(std::span<const Atom> assumptions, Atom goal) {
  ++questions_;
  ++t_questions;
  answered_by_ = Answer::Cores;
  const FlatPropagation::Result settled = guarded([&] { return cores_.solve(assumptions, goal, next_atom_ - 1); });
  if (models_) models_->adopt_phases(cores_);
  if (settled != FlatPropagation::Result::Unknown)
    return settled == FlatPropagation::Result::Model ? Outcome::Model : Outcome::NoModel;
  answered_by_ = Answer::Solver;
  ++solver_calls_;
  const int result = guarded([&] {
    return in_solver([&] {
      CaDiCaL::Solver& s = solver();
      for (Atom a : assumptions) s.assume(a);
      s.assume(-goal);
      return s.solve();
    });
  });
  if (result == 10) return Outcome::Model;
  if (result == 20) return Outcome::NoModel;
  // The terminator stopped the call.
  if (terminator_->stopped) std::rethrow_exception(terminator_->stopped);
  throw core::Interrupted();
}

// The same question, of many assumptions given in the worlds' order, to
// the propagation that keeps its trail (consecutive questions share most
// of them); nothing where solve must answer.  Where `core_needed`, a No
// reads its core off the kept trail as a fresh start with the last
// assumption first would (FlatPropagation::explain_kept), with that
// assumption's own propagation made by the fresh propagation; where that
// alone clashes, solve answers.  (Asked again afresh, each No cost the
// propagation of all the assumptions: on ~~ of excluded middles, a third
// of the time.)
std::optional<IpcSat::Outcome> IpcSat::solve_on_kept_trail(std::span<const Atom> in_world_order, Atom goal,
                                                           bool core_needed) {
  const FlatPropagation::Result settled =
      guarded([&] { return kept_trail().solve(in_world_order, goal, next_atom_ - 1); });
  if (settled == FlatPropagation::Result::Unknown) return std::nullopt;
  if (settled == FlatPropagation::Result::NoModel && core_needed) {
    const bool explained = guarded([&] {
      if (!cores_.propagate_alone(in_world_order.back())) return false;
      models_->explain_kept(cores_);
      // The values that the fresh propagation tries first, as a fresh
      // solve of the question would have left them: the models of the
      // smaller questions it answers follow them (without, an API problem
      // of 500 premises asked 309 questions instead of 31).
      cores_.adopt_phases(*models_);
      return true;
    });
    if (!explained) return std::nullopt;
  }
  ++questions_;
  ++t_questions;
  answered_by_ = Answer::Models;
  return settled == FlatPropagation::Result::Model ? Outcome::Model : Outcome::NoModel;
}

// The propagation that keeps its trail, made from the clauses so far on
// the first question of many assumptions: on small problems a fresh start
// costs little, and a second propagation's clauses and its asking a No
// twice would cost more (de Bruijn's formulae took twice as long so).
FlatPropagation& IpcSat::kept_trail() {
  if (models_) return *models_;
  auto made = std::make_unique<FlatPropagation>(FlatPropagation::KeepsTrail{});
  cores_.for_each_clause([&](std::span<const Atom> literals, bool shortcut) { made->add(literals, shortcut); });
  models_ = std::move(made);
  return *models_;
}

// Adds the last solve's model to the Kripke model, above the top world
// (asked for by its clause `clause`), as its true atoms: read off the
// propagation's values a word at a time, or asked of the solver one by one.
void IpcSat::add_world(std::size_t clause) {
  kept_model_world_ = 0;
  switch (answered_by_) {
    case Answer::Models:
      model_.add_values(models_->values(), clause);
      kept_model_world_ = model_.top_serial();
      return;
    case Answer::Cores: model_.add_values(cores_.values(), clause); return;
    case Answer::Solver: model_.add([&](Atom x) { return true_in_model(x); }, clause); return;
  }
}

bool IpcSat::true_in_model(Atom x) {
  switch (answered_by_) {
    case Answer::Models: return models_->value(x);
    case Answer::Cores: return cores_.value(x);
    case Answer::Solver: break;
  }
  return guarded([&] { return in_solver([&] { return solver().val(x) > 0; }); });
}

bool IpcSat::failed(Atom x) {
  if (answered_by_ == Answer::Models) return models_->failed(x);
  if (answered_by_ == Answer::Cores) return cores_.failed(x);
  return guarded([&] { return in_solver([&] { return solver().failed(x); }); });
}

// Whether a classical model refutes the question: a model of the flat
// clauses in which every implication clause (a -> b) -> c also holds as
// a | c.  It is a Kripke model of one world, so the goal does not follow
// intuitionistically either.  Propagation looks for one (Unknown counts
// as no), with the clauses a | c added for the call only.
bool IpcSat::refuted_classically(std::span<const Atom> assumptions, Atom goal,
                                 const std::function<void()>& add_other_halves) {
  sort_implications();
  return guarded([&] {
    // The check's clauses go to the fresh propagation alone and leave with
    // the check, however it ends.
    struct CheckClauses {
      IpcSat& sat;
      const FlatPropagation::Mark mark;
      ~CheckClauses() {
        sat.for_classical_check_ = false;
        sat.cores_.drop_since(mark);
      }
    } check{*this, cores_.mark()};
    for_classical_check_ = true;
    for (const Implication& imp : implications_) cores_.add(std::initializer_list<Atom>{imp.a, imp.c});
    FlatPropagation::Result found = cores_.solve(assumptions, goal, next_atom_ - 1);
    if (found == FlatPropagation::Result::Unknown && add_other_halves) {
      add_other_halves();
      found = cores_.solve(assumptions, goal, next_atom_ - 1);
    }
    return found == FlatPropagation::Result::Model;
  });
}

bool IpcSat::prove(std::span<const Atom> assumptions, Atom goal, bool look_at_kept) {
  sort_implications();
  built_countermodel_ = false;
  if (look_at_kept && model_.kept_refutes(assumptions, goal)) return false;
  Atom atoms = next_atom_ - 1;
  for (Atom x : assumptions) atoms = std::max(atoms, x);
  atoms = std::max(atoms, goal);
  // One run per root: a model of the flat clauses in which the goal is
  // false, and the model above it until it is a countermodel or the root's
  // own question fails; then the next run starts from a new root.
  for (;;) {
    poller_.poll();
    model_.start(atoms, implications_, assumptions);
    const std::optional<Outcome> kept = assumptions.size() >= core::limits::kIpcKeptTrailAssumptions
                                            ? solve_on_kept_trail(assumptions, goal, false)
                                            : std::nullopt;
    if ((kept ? *kept : solve(assumptions, goal)) == Outcome::NoModel) return true;
    add_world(IpcModel::kNone);
    if (countermodel_built()) {
      built_countermodel_ = true;
      model_.keep_run();
      return false;
    }
  }
}

// Builds the model above its root, depth first: each clause (a -> b) -> c
// that an open world w leaves to check, and that no world of the model or
// kept refutes, asks for a world above w with a true and b false.  A
// question without a model teaches a clause false in w, which drops w; the
// world below asks again for the world w was.  True when the root closes:
// the model is a countermodel; false when the root itself was dropped.
bool IpcSat::countermodel_built() {
  while (model_.open()) {
    poller_.poll();
    const std::size_t next = model_.next_to_check();
    if (next == IpcModel::kNone) {
      model_.close();
      if (!model_.open()) return true;
      continue;
    }
    const Implication imp = implications_[next];
    if (model_.kept_refutes_top(imp.a, imp.b)) continue;
    // The question: a and the world's true atoms, a first.  The
    // assumptions are taken in order and the core is read off what they
    // force, so with a first the core keeps to what a needs, and the
    // learned clause names few of the world's atoms (with a last, the proof
    // of de Bruijn's formula 4 took 40 % longer, the random theorems up to
    // 50 % longer).  The kept trail takes them in the worlds' order with a
    // last, and reads its core as if a had come first.
    std::optional<Outcome> kept;
    if (model_.world_order_size() + 1 >= core::limits::kIpcKeptTrailAssumptions) kept = ask_kept_world(imp);
    if (kept != Outcome::Model) {  // the assumptions whose core learn reads
      above_.clear();
      above_.push_back(imp.a);
      model_.append_true_atoms(above_);
    }
    if ((kept ? *kept : solve(above_, imp.b)) == Outcome::NoModel) {
      learn(imp);
      drop_refuted_worlds(imp.c);
      continue;
    }
    add_world(next);
  }
  return false;
}

// The question of the world above the top one that refutes `imp`, asked
// of the kept trail: first without the root's atoms that its own question
// did not assume (the root's question, just before, took its assumptions
// in the same order, so that only the worlds' atoms and a are taken anew),
// completed from the last model, which the new world then mostly keeps.
// The top world's atoms that a model drops are assumed too, before a, and
// the question asked again, a few times; then with them all.  Asked with
// them all at once, each such question took again the root's other true
// atoms, which completion had chosen: 14 000 of them at an API problem of
// 20 000 premises, half its time.  A No with fewer assumptions is a No
// with them all, and its core is among the atoms assumed.
std::optional<IpcSat::Outcome> IpcSat::ask_kept_world(const Implication& imp) {
  constexpr int kRoundsWithFewer = 4;
  in_order_.clear();
  model_.append_without_root_rest(in_order_);
  in_order_.push_back(imp.a);
  {
    // Completion keeps the top world's atoms true where it can; for these questions alone.
    struct Growing {
      FlatPropagation& trail;
      ~Growing() { trail.keep_growing(false); }
    } growing{*guarded([&] { return &kept_trail(); })};
    growing.trail.keep_growing(true);
    for (int round = 0; round < kRoundsWithFewer; ++round) {
      const std::optional<Outcome> found = solve_on_kept_trail(in_order_, imp.b, true);
      if (found != Outcome::Model) return found;
      // Where the last model was the top world, those it dropped; else a pass over its atoms.
      missing_.clear();
      if (round > 0 || model_.top_serial() != kept_model_world_ || !growing.trail.dropped_from_last_model(missing_))
        model_.append_missing_in_top(growing.trail.values(), missing_);
      if (missing_.empty()) return found;
      in_order_.pop_back();
      in_order_.insert(in_order_.end(), missing_.begin(), missing_.end());
      in_order_.push_back(imp.a);
    }
  }
  in_order_.assign(model_.world_order().begin(), model_.world_order().end());
  in_order_.push_back(imp.a);
  return solve_on_kept_trail(in_order_, imp.b, true);
}

// Drops the top world, whose question taught the clause core_ -> c, and
// the whole model when the clause is false at its root too.  A world in
// which a learned clause is false never closes, since a closed world lies
// in a Kripke model of the definitions, where the clause holds: it asks
// the same question in its turn and is dropped.  Where the root is such a
// world, each world on the path to it would be dropped so, one by one,
// after asking again for the world above it, and all that is built on the
// way is lost with the root (the next run starts from an empty model): on
// the API problems a chain of hundreds of worlds, each refuting one
// premise, unwound so at three questions a world (1 840 questions at
// 10 000 premises, 531 with the run ended at once).  Where a world below
// holds the clause, the closed worlds built while the path unwinds stay
// useful (dropping the worlds above it at once made de Bruijn's formulae
// ask a third more questions).
void IpcSat::drop_refuted_worlds(Atom c) {
  model_.drop_top();
  if (model_.open() && model_.root_violates(core_, c))
    while (model_.open()) model_.drop_top();
}

// Learns (core - a) -> c after the question above_ proved b with a: the
// world that asked has the core's atoms true and c false, so the clause
// is false there and that world is not found again.  When all that a
// contributed to the proof went through one atom f that a alone makes
// true, (core - a) & f -> b is learned too: the world below, asking again
// with the a of its own clause, then finds b as soon as its question gives
// f, without deriving again all that the proof derived from f.  (~~ of n
// excluded middles learns n clauses of up to n atoms, and each question
// ran through all of those learned before it: time cubic in n.)
void IpcSat::learn(const Implication& imp) {
  core_.clear();
  for (Atom x : above_)
    if (x != imp.a && failed(x)) core_.push_back(x);
  clause(core_, imp.c);
  if (keep_learned_) learned_.push_back({core_, imp.c});
  if (answered_by_ == Answer::Solver) return;
  const std::span<const int> through = answered_by_ == Answer::Cores ? cores_.frontier() : models_->frontier();
  if (through.size() != 1 || through[0] == imp.a || through[0] == imp.b) return;
  shortcut_.assign(core_.begin(), core_.end());
  shortcut_.push_back(through[0]);
  clause(shortcut_, imp.b, true);
  if (keep_learned_) learned_.push_back({shortcut_, imp.b});
}

}  // namespace constructive
