// The worlds of countermodels held column-wise (constructive/
// ipc_world_columns.hpp): which worlds make the tracked atoms true, which
// refute a -> b among them, what a world says of atoms made after it,
// which worlds stay once the bound is reached, and the tracked worlds kept
// up to date as atoms and worlds come and go.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <random>
#include <set>
#include <utility>
#include <vector>

#include "constructive/ipc_world_columns.hpp"

namespace {

using constructive::WorldColumns;

// The bit set of a world over the atoms 1 .. atoms with the true atoms `atoms`.
std::vector<std::uint64_t> world(const std::set<int>& atoms, int count) {
  std::vector<std::uint64_t> bits(static_cast<std::size_t>(count) / 64 + 1, 0);
  for (int x : atoms) bits[static_cast<std::size_t>(x) / 64] |= std::uint64_t{1} << (x % 64);
  return bits;
}

// Whether a world held makes every atom of `all` true, `a` true and `b`
// false: `all` tracked for the question, untracked after it.
bool refuted(WorldColumns& worlds, const std::vector<int>& all, int a, int b) {
  for (int x : all) worlds.track(x, 1);
  WorldColumns::Found found;
  const bool refutes = worlds.refutes(a, b, found);
  EXPECT_EQ(worlds.still_refutes(found), refutes);
  for (int x : all) worlds.track(x, -1);
  return refutes;
}

TEST(WorldColumns, AWorldRefutesWhereItMakesTheAssumptionsAndATrueAndBFalse) {
  WorldColumns worlds(64);
  EXPECT_TRUE(worlds.empty());
  worlds.add(world({1, 2, 3}, 8), 8);
  worlds.add(world({1, 4, 5}, 8), 8);
  EXPECT_FALSE(worlds.empty());
  struct Query {
    std::vector<int> all;
    int a, b;
    bool refuted;
  };
  const std::vector<Query> queries{
      {{}, 2, 4, true},       // the first world
      {{}, 4, 2, true},       // the second
      {{1}, 3, 5, true},      // both make 1 true
      {{2}, 4, 3, false},     // only the first makes 2 true, and 4 is false there
      {{2, 4}, 1, 6, false},  // none makes both true
      {{}, 1, 1, false},      // a true and false in one world
      {{3}, 200, 4, false},   // an atom past every world's
  };
  for (const Query& q : queries) EXPECT_EQ(refuted(worlds, q.all, q.a, q.b), q.refuted) << q.a << " " << q.b;
  worlds.clear();
  EXPECT_TRUE(worlds.empty());
  EXPECT_FALSE(refuted(worlds, {}, 2, 4));
}

TEST(WorldColumns, AWorldSaysNothingOfTheAtomsMadeAfterIt) {
  WorldColumns worlds(64);
  worlds.add(world({1}, 3), 3);  // atoms 1 .. 3
  EXPECT_TRUE(refuted(worlds, {}, 1, 2));
  EXPECT_FALSE(refuted(worlds, {}, 1, 5));  // 5 is neither false nor true there
  worlds.add(world({1, 90}, 100), 100);     // atoms 1 .. 100: rows for them all
  EXPECT_FALSE(refuted(worlds, {1, 5}, 1, 2));
  EXPECT_TRUE(refuted(worlds, {}, 1, 5));  // by the second world
  EXPECT_TRUE(refuted(worlds, {90}, 1, 50));
  EXPECT_FALSE(refuted(worlds, {}, 5, 1));
}

TEST(WorldColumns, PastTheBoundANewWorldTakesThePlaceOfOneThatRefutedNothingSince) {
  // World k makes atoms 5 and 10 + k true and the others false; the bound
  // is reached after growing from 64 to 128 places.
  constexpr int kAtoms = 400;
  WorldColumns worlds(128);
  for (int k = 0; k < 128; ++k) worlds.add(world({5, 10 + k}, kAtoms), kAtoms);
  // Worlds 0 and 2 refute an alternative; the others none.
  EXPECT_TRUE(refuted(worlds, {5}, 10, 1));
  EXPECT_TRUE(refuted(worlds, {5}, 12, 1));
  // The hand passes worlds 0 and 2 once, clearing their marks, and takes
  // the places of worlds 1, 3 and 4; then, back round, that of world 0.
  for (int k = 0; k < 3; ++k) worlds.add(world({300 + k}, kAtoms), kAtoms);
  struct Held {
    int a;
    bool held;
  };
  for (const Held& h : {Held{10, true}, Held{11, false}, Held{12, true}, Held{13, false}, Held{14, false},
                        Held{15, true}, Held{300, true}, Held{302, true}})
    EXPECT_EQ(refuted(worlds, {}, h.a, 1), h.held) << h.a;
  // The look above marked world 5, where the hand stands: it passes it
  // and takes the place of world 6.
  worlds.add(world({303}, kAtoms), kAtoms);
  EXPECT_TRUE(refuted(worlds, {}, 15, 1));
  EXPECT_FALSE(refuted(worlds, {}, 16, 1));
  EXPECT_TRUE(refuted(worlds, {}, 303, 1));
  // A world that refutes at each choice stays, however many come after it.
  WorldColumns::Found kept;
  worlds.track(5, 1);
  EXPECT_TRUE(worlds.refutes(12, 1, kept));
  for (int k = 0; k < 1000; ++k) {
    worlds.add(world({5, 200 + k % 100}, kAtoms), kAtoms);
    EXPECT_TRUE(worlds.still_refutes(kept)) << k;
  }
  worlds.track(5, -1);
}

// Random worlds over growing atoms, past the bound, between random changes
// of the tracked multiset (repeated atoms, atoms past every world's),
// against worlds kept whole.  Each world is a question's countermodel: its
// rows are written with those of the next worlds, so the questions in
// between read some worlds written and some not.
void follow_worlds_and_atoms(std::size_t bound, int first_atoms, int steps_an_atom, unsigned seed) {
  WorldColumns worlds(bound);
  std::mt19937 rng(seed);
  struct Held {
    std::set<int> true_atoms;
    int atoms;
  };
  std::vector<Held> held;  // by place
  // The hand over the places, the places of the worlds that refuted since
  // it passed them, and the worlds added since the last 64 were written.
  std::size_t next = 0;
  std::vector<bool> used(bound);
  std::vector<std::size_t> pending;
  std::map<int, int> tracked;
  std::map<std::pair<int, int>, WorldColumns::Found> found;  // by (a, b): the world that last refuted it
  std::map<std::pair<int, int>, std::uint64_t> found_at;     // by (a, b): the losses then, while it refutes
  for (int step = 0; step < 3000; ++step) {
    const int atoms = first_atoms + step / steps_an_atom;
    const unsigned what = rng() % 4;
    if (what == 0) {
      std::set<int> true_atoms;
      for (int x = 1; x <= atoms; ++x)
        if (rng() % 5 != 0) true_atoms.insert(x);
      worlds.add(world(true_atoms, atoms), atoms);
      if (held.size() < bound) {
        pending.push_back(held.size());
        held.push_back({true_atoms, atoms});
      } else {
        // The places of the worlds not yet written are passed over.
        auto is_pending = [&](std::size_t place) {
          return std::find(pending.begin(), pending.end(), place) != pending.end();
        };
        while (is_pending(next) || used[next]) {
          if (!is_pending(next)) used[next] = false;
          next = (next + 1) % bound;
        }
        held[next] = {true_atoms, atoms};
        used[next] = false;
        pending.push_back(next);
        next = (next + 1) % bound;
      }
      if (pending.size() == 64) pending.clear();
    } else if (what == 1 || tracked.empty()) {
      const int x = 1 + static_cast<int>(rng() % static_cast<unsigned>(atoms + 30));
      const int count = 1 + static_cast<int>(rng() % 2);
      worlds.track(x, count);
      tracked[x] += count;
    } else {
      auto it = std::next(tracked.begin(), static_cast<long>(rng() % tracked.size()));
      worlds.track(it->first, -it->second);
      tracked.erase(it);
    }
    // While no world is lost, each world found still refutes what it refuted.
    for (const auto& [ab, losses] : found_at) {
      if (losses != worlds.losses()) continue;
      EXPECT_TRUE(worlds.still_refutes(found[ab])) << step;
      used[found[ab].place] = true;
    }
    const unsigned asked = static_cast<unsigned>(atoms + 20);
    const int a = 1 + static_cast<int>(rng() % asked), b = 1 + static_cast<int>(rng() % asked);
    bool expected = false;
    for (const Held& w : held) {
      bool all = true;
      for (const auto& [x, count] : tracked) all = all && x <= w.atoms && w.true_atoms.count(x) > 0;
      expected = expected || (all && a <= w.atoms && b <= w.atoms && w.true_atoms.count(a) && !w.true_atoms.count(b));
    }
    WorldColumns::Found& last = found[{a, b}];
    if (worlds.still_refutes(last)) {
      EXPECT_TRUE(expected) << step;
      used[last.place] = true;
    }
    EXPECT_EQ(worlds.refutes(a, b, last), expected) << step;
    if (expected) used[last.place] = true;
    if (expected)
      found_at[{a, b}] = worlds.losses();
    else
      found_at.erase({a, b});
  }
}

TEST(WorldColumns, TheTrackedWorldsFollowTheAtomsAndTheWorldsAsTheyChange) {
  struct Case {
    std::size_t bound;
    int first_atoms, steps_an_atom;
    unsigned seed;
  };
  // Few atoms, a block of places; atoms over several words, and worlds
  // over several blocks, so that the worlds written at once span two;
  // worlds written at once that differ in their atoms.
  for (const Case& c : {Case{128, 20, 100, 7}, Case{192, 150, 100, 11}, Case{64, 60, 2, 3}}) {
    SCOPED_TRACE(c.bound);
    follow_worlds_and_atoms(c.bound, c.first_atoms, c.steps_an_atom, c.seed);
  }
}

}  // namespace
