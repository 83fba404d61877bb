// The Kripke model that the intuitionistic procedure (ipc_sat.hpp) builds
// while it answers one question, and the worlds it keeps from the
// countermodels it found before.
//
// A world is a classical model of the flat clauses, held as the set of its
// true atoms (a bit set); the worlds are ordered by inclusion of their true
// atoms.  The model grows depth first from its root: add() puts a world
// above the top one of a stack of open worlds, and the open worlds are the
// path from the root to the top.  A world's implication clauses
// (a -> b) -> c still to check are those with a and c false in it; the
// world is closed when none is left.
//
// A world v refutes the clause (a -> b) -> c for every world below it when
// a is true in v and b false.  So that no clause is checked against every
// world, each clause carries the serial number of the last world added that
// refutes it: the worlds are numbered as they are added, and while a world
// is open every world added after it lies above it (depth first), so a
// clause whose refuter came after the world is refuted there.  A new world
// can only refute the clauses whose a it makes true first (were a true in
// its parent, the parent would refute them already), found through an
// index of the clauses by their atom a: adding a world costs the atoms it
// makes true and the clauses of those atoms, checking a world's clauses
// one pass over the clauses.
//
// Worlds kept: the last core::limits::kWorldsKept worlds closed in a run
// that ended in a countermodel.  Each lies in a Kripke model of the
// definitions (learned clauses included, which are consequences of them),
// so it refutes every later question whose assumptions it makes true and
// whose goal false, and a clause of an open world whose atoms it includes.  Atoms defined after a
// world was found are false in its bit set and it says nothing about them:
// a question about one is never refuted by it.
//
// Threading: an object belongs to the thread that uses it.  Running out of
// memory throws std::bad_alloc and leaves the model to be started again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace constructive {

// An implication clause (a -> b) -> c of the procedure.
struct ImplicationClause {
  int a, b, c;
};

class IpcModel {
 public:
  static constexpr std::size_t kNone = SIZE_MAX;

  // Starts an empty model over the atoms 1 .. atoms with the implication
  // clauses `clauses` (which must stay unchanged until the next start).
  // The root's atoms in world_order begin with those of `root_first` (the
  // question's assumptions), in their order.
  void start(int atoms, std::span<const ImplicationClause> clauses, std::span<const int> root_first = {});

  // Adds a world above the top one (the root when none is open) whose true
  // atoms are those for which holds(x); it must include the top world's,
  // and it was asked for by the top world's clause `clause` (kNone for the root).
  template <typename Holds>
  void add(Holds&& holds, std::size_t clause) {
    std::uint64_t* world = push(clause);
    for (int x = 1; x <= atoms_; ++x)
      if (holds(x)) world[word(x)] |= bit(x);
    note_order();
    note_refuted();
  }
  // The same, with the true atoms those whose `values` are positive (by
  // atom; those past its end are false), read a word at a time.
  void add_values(std::span<const std::int8_t> values, std::size_t clause);
  // The top world's true atoms world by world: the root's, then those that
  // each world above it adds, each world's in increasing order except that
  // the root's begin with root_first's, in their order.  The questions of a
  // chain of worlds so share all but their last world's, and those of a
  // world above the root share the root question's assumptions with it:
  // a trail kept from the root's question takes none of them again (an API
  // problem of 10 000 premises took every assumption again at each world's
  // and each root's question, 6 500 on average).
  // The root's atoms past its assumptions are listed only here, where a
  // question asks with them all (seldom): the root of each question of a
  // wide problem makes thousands of atoms true, and listing them all cost
  // each question time in the whole problem (a tenth of an API problem's).
  std::span<const int> world_order() {
    if (!root_rest_listed_) list_root_rest();
    return order_;
  }
  std::size_t world_order_size() const { return order_.size() + (root_rest_listed_ ? 0 : root_rest_count_); }

  // The world order without the root's atoms after its assumptions (those
  // that the root's question did not assume), appended to `out`.
  void append_without_root_rest(std::vector<int>& out) const;
  // Appends to `out` the top world's true atoms whose `values` are not
  // positive, in increasing order.
  void append_missing_in_top(std::span<const std::int8_t> values, std::vector<int>& out) const;

  bool open() const { return !open_.empty(); }
  // The top world's serial number: the number of its adding, over the
  // object's life (from 1, never reused).
  std::uint64_t top_serial() const { return open_.back().serial; }
  // The next clause (its index in the clauses) that the top world leaves to
  // check: a, b and c false there, and no world above refutes it; kNone
  // when the top world has none left.
  std::size_t next_to_check();
  // Appends the top world's true atoms to `out`, in increasing order.
  void append_true_atoms(std::vector<int>& out) const;
  // Closes the top world (its parent becomes the top).
  void close();
  // Drops the top world, whose question taught a clause false in it; its
  // parent, if any, asks again the clause that the dropped world answered.
  // What the dropped world refuted is forgotten (unless a world closed above
  // it refuted it too, since).  The worlds below stay, even where the clause
  // is false: they are still models of the definitions, and a question of
  // theirs that fails drops them in turn.  Closed worlds lie in a Kripke
  // model of the definitions, so they and what they refute stay.
  void drop_top();

  // After the run ended in a countermodel: keeps its last closed worlds.
  void keep_run();
  // Forgets the worlds kept (after a definition of one of their atoms grew).
  void forget_kept() {
    kept_.clear();
    next_kept_ = 0;
  }
  // Calls f(bits, atoms) for each of the last worlds closed in this run
  // (up to core::limits::kWorldsKept of them): its true atoms among
  // 1 .. atoms as a bit set (bit x % 64 of word x / 64).
  template <typename F>
  void for_each_closed(F&& f) const {
    for (const Kept& world : closed_) f(std::span<const std::uint64_t>(world.bits), world.atoms);
  }
  // Whether a world kept makes every atom of `assumptions` true and `goal` false.
  bool kept_refutes(std::span<const int> assumptions, int goal) const;
  // Whether a world kept includes the top world and makes a true, b false.
  bool kept_refutes_top(int a, int b) const;
  // Whether the root makes every atom of `premises` true and `conclusion` false.
  bool root_violates(std::span<const int> premises, int conclusion) const {
    const std::uint64_t* world = bits_.data();
    if (conclusion <= atoms_ && holds(world, conclusion)) return false;
    for (int x : premises)
      if (x > atoms_ || !holds(world, x)) return false;
    return true;
  }

 private:
  struct Open {
    std::uint64_t serial;   // the number of its adding, over the object's life
    std::size_t next;       // the clause checked next
    std::size_t asked_for;  // the clause of the world below that it answers
    std::size_t order_end;  // the end of its atoms in order_
  };
  struct Kept {
    int atoms = 0;  // the atoms defined when it was found
    std::vector<std::uint64_t> bits;
  };

  static std::size_t word(int x) { return static_cast<std::size_t>(x) >> 6; }
  static std::uint64_t bit(int x) { return std::uint64_t{1} << (static_cast<unsigned>(x) & 63); }
  static bool holds(const std::uint64_t* world, int x) { return (world[word(x)] & bit(x)) != 0; }
  static bool holds(const Kept& world, int x) { return x <= world.atoms && (world.bits[word(x)] & bit(x)) != 0; }
  const std::uint64_t* top() const { return &bits_[(open_.size() - 1) * words_]; }
  std::uint64_t* push(std::size_t clause);
  template <typename F>
  void for_each_first_refuted(F&& f) const;
  void note_refuted();
  void note_order();
  void list_root_rest();
  void pop_open();
  void index_clauses();
  static void keep(std::vector<Kept>& ring, std::size_t& next, int atoms, const std::uint64_t* world,
                   std::size_t words);

  int atoms_ = 0;
  std::size_t words_ = 1;  // per world
  std::span<const ImplicationClause> clauses_;
  // The clauses by their atom a: by_a_[by_a_begin_[x] .. by_a_begin_[x + 1]).
  std::vector<std::uint32_t> by_a_begin_, by_a_;
  std::size_t indexed_clauses_ = SIZE_MAX;
  int indexed_atoms_ = -1;
  // By clause: the serial number of the last world added that refutes it.
  std::vector<std::uint64_t> refuted_by_;
  std::uint64_t serial_ = 0;
  // The open worlds, root first, and their bit sets (words_ each, in the same order).
  std::vector<Open> open_;
  std::vector<std::uint64_t> bits_;
  std::vector<int> order_;  // (world_order)
  std::vector<int> root_first_;
  std::size_t root_rest_begin_ = 0;       // in order_: the root's atoms after its assumptions
  bool root_rest_listed_ = true;          // else order_ leaves out those atoms (world_order)
  std::size_t root_rest_count_ = 0;       // how many they are
  std::vector<std::uint64_t> root_rest_;  // the root's atoms past its assumptions (root_rest_listed_)
  // The last worlds closed in this run, and those kept from the runs that
  // ended in a countermodel; each a ring whose next entry to replace is at `next`.
  std::vector<Kept> closed_, kept_;
  std::size_t next_closed_ = 0, next_kept_ = 0;
};

}  // namespace constructive
