// The array that grows through realloc (core/growing_array.hpp): its values
// survive the moves, new places come zeroed, copies are their own, and a
// request past memory leaves it as it was.
#include <gtest/gtest.h>

#include <cstdint>
#include <new>
#include <utility>

#include "core/growing_array.hpp"

using core::GrowingArray;

namespace {

struct Pair {
  std::uint32_t first, second;
};

GrowingArray<Pair> counted(std::uint32_t count) {
  GrowingArray<Pair> array;
  for (std::uint32_t i = 0; i < count; ++i) array.push_back({i, ~i});
  return array;
}

void expect_counted(const GrowingArray<Pair>& array, std::uint32_t count) {
  ASSERT_EQ(array.size(), count);
  for (std::uint32_t i = 0; i < count; ++i) {
    ASSERT_EQ(array[i].first, i);
    ASSERT_EQ(array[i].second, ~i);
  }
}

}  // namespace

// A million values: many doublings, the last ones of blocks large enough to be remapped.
TEST(GrowingArray, ValuesSurviveEveryMove) { expect_counted(counted(1'000'000), 1'000'000); }

TEST(GrowingArray, ResizeZeroesWhatItAdds) {
  GrowingArray<Pair> array = counted(100);
  array.resize(10);
  array.resize(5000);  // the places 10 .. 100 held values before
  ASSERT_EQ(array.size(), 5000u);
  for (std::uint32_t i = 0; i < 10; ++i) EXPECT_EQ(array[i].second, ~i);
  for (std::size_t i = 10; i < 5000; ++i) ASSERT_TRUE(array[i].first == 0 && array[i].second == 0) << i;
}

TEST(GrowingArray, CopiesAndMovesAreTheirOwn) {
  GrowingArray<Pair> original = counted(1000);
  GrowingArray<Pair> copy = original;
  copy[0].first = 77;
  copy.push_back({1, 2});
  expect_counted(original, 1000);
  GrowingArray<Pair> moved = std::move(original);
  EXPECT_TRUE(original.empty());  // NOLINT(bugprone-use-after-move): a moved-from array is empty
  expect_counted(moved, 1000);
  moved = copy;
  EXPECT_EQ(moved.size(), 1001u);
  EXPECT_EQ(moved[0].first, 77u);
}

TEST(GrowingArray, ARequestPastMemoryLeavesItAsItWas) {
  GrowingArray<Pair> array = counted(100);
  EXPECT_THROW(array.reserve(SIZE_MAX / 4), std::bad_alloc);
  EXPECT_THROW(array.resize(SIZE_MAX / 16), std::bad_alloc);
  expect_counted(array, 100);
  array.push_back({100, ~100u});
  expect_counted(array, 101);
}
