// The order kept closed on rows of bits (constructive/kripke_order.hpp),
// against reachability by a plain search: closed from scratch, and built
// pair by pair while nodes keep coming (across the words of a row and the
// growth of the rows' stride), with the rows that grew reported.
#include <gtest/gtest.h>

#include <cstddef>
#include <random>
#include <set>
#include <utility>
#include <vector>

#include "constructive/kripke_order.hpp"

using constructive::BitRows;
using constructive::ClosedOrder;

namespace {

using Pairs = std::vector<std::pair<std::size_t, std::size_t>>;

// Row u: every node that u reaches by the pairs, u included.
std::vector<std::set<std::size_t>> reachable(std::size_t n, const Pairs& pairs) {
  // Repeated pairs give repeated entries here, which the search below tolerates.
  std::vector<std::vector<std::size_t>> next(n);
  for (auto [u, v] : pairs) next[u].push_back(v);
  std::vector<std::set<std::size_t>> reach(n);
  for (std::size_t u = 0; u < n; ++u) {
    std::vector<std::size_t> todo{u};
    while (!todo.empty()) {
      std::size_t at = todo.back();
      todo.pop_back();
      // Inserting u first makes every row hold its own node, and a node already reached stops the
      // walk, so cycles end.
      if (!reach[u].insert(at).second) continue;
      for (std::size_t v : next[at]) todo.push_back(v);
    }
  }
  return reach;
}

void expect_rows(const BitRows& rows, const std::vector<std::set<std::size_t>>& expected) {
  ASSERT_EQ(rows.size(), expected.size());
  for (std::size_t u = 0; u < rows.size(); ++u) {
    // The count is checked as well as each bit, so that a row with stray bits past its expected
    // members also fails.
    EXPECT_EQ(rows.count(u), expected[u].size()) << "row " << u;
    for (std::size_t v = 0; v < rows.size(); ++v) ASSERT_EQ(rows.test(u, v), expected[u].count(v) == 1) << u << v;
  }
}

Pairs random_pairs(std::size_t n, std::size_t count, std::mt19937& random) {
  // Callers pass n of at least one; pairs may repeat and may join a node to itself.
  std::uniform_int_distribution<std::size_t> node(0, n - 1);
  Pairs pairs;
  for (std::size_t i = 0; i < count; ++i) pairs.emplace_back(node(random), node(random));
  return pairs;
}

}  // namespace

TEST(ClosedOrder, ClosingFromScratchIsReachability) {
  std::mt19937 random(7);
  // The sizes sit on either side of 64 and past twice it, so that rows end inside a word, at a
  // word's edge and across several words.
  for (std::size_t n : {1, 2, 63, 64, 65, 130, 300}) {
    // For example, n = 300 gives 450 random pairs.
    const Pairs pairs = random_pairs(n, n + n / 2, random);
    BitRows held;
    held.grow(n);
    for (auto [u, v] : pairs) held.set(u, v);
    ClosedOrder order;
    core::InterruptPoller poller;
    order.close(held, poller);
    expect_rows(order.reach(), reachable(n, pairs));
  }
}

TEST(ClosedOrder, PairsAddedOneByOneAsNodesComeKeepItClosed) {
  std::mt19937 random(11);
  ClosedOrder order;
  core::InterruptPoller poller;
  Pairs pairs;
  for (std::size_t n = 1; n <= 200; ++n) {
    // Each round adds one node before its pairs, so the rows' stride grows while the order already
    // holds pairs.
    order.grow(n);
    for (auto pair : random_pairs(n, 2, random)) {
      auto before = reachable(n, pairs);
      pairs.push_back(pair);
      auto after = reachable(n, pairs);
      std::vector<std::size_t> grown;
      order.add_pair(pair.first, pair.second, poller, grown);
      std::set<std::size_t> changed;
      for (std::size_t u = 0; u < n; ++u)
        if (before[u] != after[u]) changed.insert(u);
      EXPECT_EQ(std::set<std::size_t>(grown.begin(), grown.end()), changed);
      // With the sets equal, equal sizes mean that no row was reported twice.
      EXPECT_EQ(grown.size(), changed.size());
    }
    // The full comparison is done only every 50 nodes, since each costs a search per node.
    if (n % 50 == 0) expect_rows(order.reach(), reachable(n, pairs));
  }
}

TEST(BitRows, MissingBitsAreVisitedInOrder) {
  BitRows mine, theirs;
  mine.grow(200);
  theirs.grow(200);
  for (std::size_t v : {0, 5, 63, 64, 130, 199}) mine.set(3, v);
  for (std::size_t v : {5, 64, 150}) theirs.set(3, v);
  std::vector<std::size_t> missing;
  mine.for_each_missing_in(theirs, 3, [&](std::size_t v) { missing.push_back(v); });
  // Bits 5 and 64 are in both rows and 150 only in theirs, so only 0, 63, 130 and 199 are missing.
  EXPECT_EQ(missing, (std::vector<std::size_t>{0, 63, 130, 199}));
  // Row 4 gains the six bits of row 3, so the first call reports a change and the second, with
  // nothing new, does not.
  EXPECT_TRUE(mine.take_in(4, 3));
  EXPECT_FALSE(mine.take_in(4, 3));
  EXPECT_EQ(mine.count(4), 6U);
}
