// The persistent sequence of formula indices (constructive/ljt_id_rope.hpp):
// random edits against a vector, with every version kept alive and checked
// again at the end (an edit must not change the sequences it came from),
// splits and concatenations of any lengths, the height of long sequences,
// and the common prefix of versions that share subtrees.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <stdexcept>
#include <utility>
#include <vector>

#include "constructive/ljt_id_rope.hpp"

using constructive::IdRope;
using Ids = std::vector<IdRope::Id>;

namespace {

Ids iota_ids(std::size_t n, IdRope::Id from = 0) {
  Ids ids(n);
  for (std::size_t i = 0; i < n; ++i) ids[i] = from + static_cast<IdRope::Id>(i);
  return ids;
}

void expect_same(const IdRope& rope, const Ids& model) {
  ASSERT_TRUE(rope.well_formed());
  ASSERT_EQ(rope.size(), model.size());
  ASSERT_EQ(rope.to_vector(), model);
  for (std::size_t i = 0; i < model.size(); i += 1 + model.size() / 64) ASSERT_EQ(rope[i], model[i]) << i;
}

// The height a balanced tree of n indices may reach: leaves of at least
// one index, and a node of height h holds at least Fibonacci(h) leaves.
int height_bound(std::size_t n) {
  int h = 1;
  for (double fib = 1, prev = 1; fib < static_cast<double>(n) + 1; ++h) std::swap(fib, prev += fib);
  return h + 2;
}

}  // namespace

TEST(IdRope, RandomEditsMatchAVectorAndLeaveEveryVersionAsItWas) {
  std::mt19937 random(7);
  for (std::size_t start : {std::size_t{0}, std::size_t{1}, std::size_t{33}, std::size_t{5000}}) {
    std::vector<std::pair<IdRope, Ids>> versions{{IdRope(iota_ids(start)), iota_ids(start)}};
    for (int step = 0; step < 3000; ++step) {
      // edit a random earlier version, so that many versions branch
      const auto& [rope, model] = versions[random() % versions.size()];
      Ids next = model;
      IdRope edited;
      const std::uint32_t op = random() % 4;
      if (op == 0 && !model.empty()) {
        const std::size_t at = random() % model.size();
        next.erase(next.begin() + static_cast<std::ptrdiff_t>(at));
        edited = rope.erased(at);
      } else if (op == 1) {
        const std::size_t at = random() % (model.size() + 1);
        next.insert(next.begin() + static_cast<std::ptrdiff_t>(at), 100000 + step);
        edited = rope.inserted(at, 100000 + step);
      } else if (op == 2) {
        next.push_back(200000 + step);
        edited = rope.pushed(200000 + step);
      } else if (!model.empty()) {
        next.pop_back();
        edited = rope.popped();
      } else {
        continue;
      }
      ASSERT_TRUE(edited.well_formed()) << step;
      ASSERT_EQ(edited.size(), next.size());
      ASSERT_EQ(
          edited.common_prefix(rope) == std::min(rope.size(), next.size()),
          std::equal(model.begin(), model.begin() + static_cast<std::ptrdiff_t>(std::min(model.size(), next.size())),
                     next.begin()));
      versions.emplace_back(std::move(edited), std::move(next));
    }
    for (const auto& [rope, model] : versions) expect_same(rope, model);
  }
}

TEST(IdRope, SplitsAndConcatenationsOfAnyLengthsKeepTheOrderAndTheBalance) {
  for (std::size_t n : {0, 1, 31, 32, 33, 64, 65, 1000, 4099}) {
    const Ids ids = iota_ids(n);
    const IdRope rope(ids);
    expect_same(rope, ids);
    for (std::size_t k :
         {std::size_t{0}, std::min(n, std::size_t{1}), n / 3, n / 2, n - std::min(n, std::size_t{1}), n}) {
      auto [first, second] = rope.split(k);
      expect_same(first, Ids(ids.begin(), ids.begin() + static_cast<std::ptrdiff_t>(k)));
      expect_same(second, Ids(ids.begin() + static_cast<std::ptrdiff_t>(k), ids.end()));
      const IdRope again = IdRope::concat(first, second);
      expect_same(again, ids);
      EXPECT_TRUE(again == rope);
      // a short sequence joined to a long one, either side
      const Ids few = iota_ids(k % 40, 900000);
      Ids model = few;
      model.insert(model.end(), ids.begin(), ids.end());
      expect_same(IdRope::concat(IdRope(few), rope), model);
    }
  }
}

TEST(IdRope, ALongSequenceStaysShallowUnderEditsAtOnePlace) {
  // a million indices built at once, then tens of thousands pushed and
  // taken from the front: the height stays logarithmic
  const std::size_t n = 1'000'000;
  IdRope rope(iota_ids(n));
  EXPECT_LE(rope.height(), height_bound(n));
  for (IdRope::Id i = 0; i < 20000; ++i) rope = rope.inserted(0, i).pushed(i);
  for (int i = 0; i < 20000; ++i) rope = rope.erased(1);
  EXPECT_TRUE(rope.well_formed());
  EXPECT_EQ(rope.size(), n + 20000);
  EXPECT_LE(rope.height(), height_bound(rope.size()));
  IdRope grown;
  for (IdRope::Id i = 0; i < 100000; ++i) grown = grown.pushed(i);
  EXPECT_LE(grown.height(), height_bound(grown.size()));
  expect_same(grown, iota_ids(100000));
}

TEST(IdRope, CommonPrefixPassesOverSharedSubtreesAndReadsTheRest) {
  const IdRope base(iota_ids(10000));
  struct Case {
    IdRope other;
    std::size_t prefix;
  };
  const Case cases[] = {
      {base, 10000},           {base.erased(5000), 5000}, {base.inserted(123, 7), 123},
      {base.pushed(1), 10000}, {base.popped(), 9999},     {IdRope(iota_ids(10000)), 10000},  // equal, sharing nothing
      {IdRope(), 0},           {base.erased(0), 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(base.common_prefix(c.other), c.prefix);
    EXPECT_EQ(c.other.common_prefix(base), c.prefix);
  }
  EXPECT_TRUE(base == IdRope(iota_ids(10000)));
  EXPECT_FALSE(base == base.popped());
}

TEST(IdRope, EditsOutOfRangeThrow) {
  const IdRope rope(iota_ids(3));
  EXPECT_THROW((void)rope.erased(3), std::out_of_range);
  EXPECT_THROW((void)rope.inserted(4, 1), std::out_of_range);
  EXPECT_THROW((void)IdRope().popped(), std::out_of_range);
}
