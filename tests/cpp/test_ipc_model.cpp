// The Kripke model the intuitionistic procedure builds (constructive/
// ipc_model.hpp): which clauses a world leaves to check, what a world above
// refutes, what a learned clause drops, and the worlds kept across questions.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <set>
#include <vector>

#include "constructive/ipc_model.hpp"

namespace {

using constructive::ImplicationClause;
using constructive::IpcModel;

// Adds a world with the true atoms `atoms`, asked for by `clause`.
void add(IpcModel& model, std::set<int> atoms, std::size_t clause = IpcModel::kNone) {
  model.add([&](int x) { return atoms.count(x) != 0; }, clause);
}

// The clauses the top world leaves to check, in order (this checks them all).
std::vector<std::size_t> left_to_check(IpcModel& model) {
  std::vector<std::size_t> out;
  for (std::size_t i = model.next_to_check(); i != IpcModel::kNone; i = model.next_to_check()) out.push_back(i);
  return out;
}

// Atoms 1 .. 8; clauses (1 -> 2) -> 3, (4 -> 5) -> 6, (1 -> 5) -> 7.
const std::vector<ImplicationClause> kClauses{{1, 2, 3}, {4, 5, 6}, {1, 5, 7}};

TEST(IpcModel, AWorldLeavesTheClausesWithAAndCFalse) {
  IpcModel model;
  model.start(8, kClauses);
  add(model, {3});  // c of the first true: it holds
  EXPECT_EQ(left_to_check(model), (std::vector<std::size_t>{1, 2}));
  model.start(8, kClauses);
  add(model, {4});  // a of the second true: the world refutes 4 -> 5 itself
  EXPECT_EQ(left_to_check(model), (std::vector<std::size_t>{0, 2}));
}

TEST(IpcModel, AWorldAboveRefutesTheClausesOfTheWorldsBelow) {
  IpcModel model;
  model.start(8, kClauses);
  add(model, {});
  EXPECT_EQ(model.next_to_check(), 0u);
  add(model, {1}, 0);  // 1 true, 2 and 5 false: refutes the first and the third
  EXPECT_EQ(left_to_check(model), (std::vector<std::size_t>{1}));
  model.close();
  EXPECT_EQ(left_to_check(model), (std::vector<std::size_t>{1}));  // the root's third is refuted above it
  model.close();
  EXPECT_FALSE(model.open());
  // a new model does not see the refutations of the last one
  model.start(8, kClauses);
  add(model, {});
  EXPECT_EQ(left_to_check(model), (std::vector<std::size_t>{0, 1, 2}));
}

TEST(IpcModel, DroppingTheTopWorldForgetsWhatItRefutedAndAsksItsClauseAgain) {
  IpcModel model;
  model.start(8, kClauses);
  add(model, {8});
  ASSERT_EQ(model.next_to_check(), 0u);
  add(model, {1, 8}, 0);  // refutes the first and the third clause below it
  ASSERT_EQ(model.next_to_check(), 1u);
  add(model, {1, 4, 8}, 1);
  ASSERT_EQ(model.next_to_check(), IpcModel::kNone);
  model.close();  // a closed world: what it refutes stays
  model.drop_top();
  ASSERT_TRUE(model.open());
  // the root asks its first clause again, and the third is no longer
  // refuted; the second still is, by the closed world
  EXPECT_EQ(left_to_check(model), (std::vector<std::size_t>{0, 2}));
  model.drop_top();
  EXPECT_FALSE(model.open());
}

TEST(IpcModel, WhatAClosedWorldRefutedOutlivesTheDroppedWorldBelowIt) {
  IpcModel model;
  model.start(8, kClauses);
  add(model, {});
  ASSERT_EQ(model.next_to_check(), 0u);
  add(model, {4}, 0);  // refutes (4 -> 5) -> 6 below it
  ASSERT_EQ(model.next_to_check(), 0u);
  add(model, {1, 4}, 0);  // refutes the first and the third, for both worlds below
  ASSERT_EQ(model.next_to_check(), IpcModel::kNone);
  model.close();
  model.drop_top();  // the world {4}: its own refutation goes, the closed world's stay
  ASSERT_TRUE(model.open());
  EXPECT_EQ(left_to_check(model), (std::vector<std::size_t>{1}));
}

TEST(IpcModel, KeptWorldsRefuteLaterQuestionsOnTheAtomsTheyKnow) {
  IpcModel model;
  model.start(8, kClauses);
  add(model, {2, 4});
  model.close();
  model.keep_run();
  const std::vector<int> two{2}, two_four{2, 4}, nine{9};
  EXPECT_TRUE(model.kept_refutes(two, 5));
  EXPECT_TRUE(model.kept_refutes(two_four, 1));
  EXPECT_FALSE(model.kept_refutes(two, 4));
  EXPECT_FALSE(model.kept_refutes(nine, 5));  // atom 9 came after the world
  EXPECT_FALSE(model.kept_refutes(two, 9));
  // a clause of an open world that the kept world includes
  model.start(10, kClauses);
  add(model, {2});
  EXPECT_TRUE(model.kept_refutes_top(4, 5));
  EXPECT_FALSE(model.kept_refutes_top(4, 2));
  model.start(10, kClauses);
  add(model, {2, 9});  // atom 9 is unknown to the kept world
  EXPECT_FALSE(model.kept_refutes_top(4, 5));
}

// A world read off a propagation's values (1 true, -1 false, 0 for atom 0
// and past the end) has the same true atoms as one asked atom by atom, also
// where the atoms do not fill their last word or the values stop short.
TEST(IpcModel, AWorldReadOffValuesHasTheirTrueAtoms) {
  std::mt19937 rng(7);
  for (int atoms : {1, 7, 8, 63, 64, 65, 130}) {
    for (std::size_t length : {static_cast<std::size_t>(atoms) + 1, static_cast<std::size_t>(atoms) / 2 + 1}) {
      std::vector<std::int8_t> values(length, 0);
      std::set<int> expected;
      for (std::size_t x = 1; x < length; ++x) {
        values[x] = rng() % 2 ? 1 : -1;
        if (values[x] > 0) expected.insert(static_cast<int>(x));
      }
      IpcModel model;
      model.start(atoms, {});  // no clauses: kClauses names atoms up to 7
      model.add_values(values, IpcModel::kNone);
      const std::span<const int> order = model.world_order();
      EXPECT_EQ(std::set<int>(order.begin(), order.end()), expected) << atoms << " atoms, " << length << " values";
    }
  }
}

// A world above the root asks with the root's assumptions and the atoms of
// the worlds above it, without the root's other true atoms, and learns
// which of the top world's atoms a model read off values drops.
TEST(IpcModel, TheWorldOrderWithoutTheRootsOtherAtoms) {
  IpcModel model;
  const std::vector<int> assumptions{6, 2};
  model.start(8, kClauses, assumptions);
  add(model, {2, 3, 6, 8});  // 3 and 8 beside the assumptions
  add(model, {1, 2, 3, 6, 8}, 0);
  add(model, {1, 2, 3, 4, 6, 8}, 1);
  const auto order = [&] {
    const std::span<const int> atoms = model.world_order();
    return std::vector<int>(atoms.begin(), atoms.end());
  };
  // The root's other atoms are listed when the whole order is asked for;
  // before, after, and as worlds close and come, the order is the same.
  EXPECT_EQ(model.world_order_size(), 6u);
  std::vector<int> fewer{5};
  model.append_without_root_rest(fewer);
  EXPECT_EQ(fewer, (std::vector<int>{5, 6, 2, 1, 4}));
  EXPECT_EQ(order(), (std::vector<int>{6, 2, 3, 8, 1, 4}));
  EXPECT_EQ(model.world_order_size(), 6u);
  fewer = {5};
  model.append_without_root_rest(fewer);
  EXPECT_EQ(fewer, (std::vector<int>{5, 6, 2, 1, 4}));
  model.close();
  add(model, {1, 2, 3, 5, 6, 7, 8}, 1);
  EXPECT_EQ(order(), (std::vector<int>{6, 2, 3, 8, 1, 5, 7}));
  model.close();
  model.close();
  add(model, {2, 3, 4, 6, 8}, 0);
  EXPECT_EQ(order(), (std::vector<int>{6, 2, 3, 8, 4}));
  const auto missing = [&](const std::vector<std::int8_t>& values) {
    std::vector<int> out;
    model.append_missing_in_top(values, out);
    return out;
  };
  std::vector<std::int8_t> values(9, -1);
  for (int x : {1, 2, 3, 4, 5, 6, 8}) values[static_cast<std::size_t>(x)] = 1;
  EXPECT_EQ(missing(values), std::vector<int>{});
  values[8] = values[3] = -1;
  EXPECT_EQ(missing(values), (std::vector<int>{3, 8}));
  values.resize(8);  // atom 8 past the values: false
  values[3] = values[7] = 1;
  EXPECT_EQ(missing(values), (std::vector<int>{8}));
  // A root without assumptions has none to ask with.
  model.start(8, kClauses);
  add(model, {3, 8});
  add(model, {1, 3, 8}, 0);
  fewer.clear();
  model.append_without_root_rest(fewer);
  EXPECT_EQ(fewer, (std::vector<int>{1}));
  EXPECT_EQ(model.world_order_size(), 3u);
  EXPECT_EQ(order(), (std::vector<int>{3, 8, 1}));
}

}  // namespace
