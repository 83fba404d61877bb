// The classical engine's term index and ordering against plain oracles on
// random terms: the discrimination tree finds exactly the stored patterns
// that a linear scan matches once their variables are told apart (the tree
// does not tell them apart), as generalisations and as instances, while
// patterns are filed and removed; and the Knuth-Bendix ordering is stable under
// substitution and total on ground terms, with every symbol weighing 1 and
// with a unary symbol of weight 0.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <random>
#include <set>
#include <vector>

#include "core/unify.hpp"
#include "prover/engine_clauses.hpp"
#include "prover/engine_ordering.hpp"
#include "prover/engine_term_index.hpp"

namespace {

using namespace prover::engine_parts;

// Random terms over constants a, b, c, unary f, h, binary g and variables
// x0..x2.
class RandomTerms {
 public:
  explicit RandomTerms(Terms& terms, std::uint32_t seed) : terms_(terms), rng_(seed) {
    core::Bank& bank = terms.bank();
    for (const char* name : {"a", "b", "c"}) constants_.push_back(bank.constant(bank.symbol(name, 0)));
    f_ = bank.symbol("f", 1);
    h_ = bank.symbol("h", 1);
    g_ = bank.symbol("g", 2);
  }

  TermId term(int depth, bool ground) {
    const int kinds = ground ? 3 : 4;
    int kind = depth == 0 ? 0 : pick(kinds);
    if (!ground && depth == 0 && pick(2) == 0) kind = 3;
    core::Bank& bank = terms_.bank();
    switch (kind) {
      case 0: return constants_[pick(3)];
      case 1: {
        const TermId arg = term(depth - 1, ground);
        return bank.function(pick(2) == 0 ? f_ : h_, std::vector<TermId>{arg});
      }
      case 2: {
        const TermId left = term(depth - 1, ground), right = term(depth - 1, ground);
        return bank.function(g_, std::vector<TermId>{left, right});
      }
      default: return terms_.var(static_cast<std::uint32_t>(pick(3)), core::kIndSort);
    }
  }

  // t with each variable occurrence replaced by a variable of its own.
  TermId linearised(TermId t, std::uint32_t& next) {
    if (terms_.is_var(t)) return terms_.var(next++, core::kIndSort);
    if (terms_.ground(t)) return t;
    std::vector<TermId> args;
    for (std::uint32_t i = 0; i < terms_.arity(t); ++i) args.push_back(linearised(terms_.arg(t, i), next));
    return terms_.rebuild(t, args.data(), static_cast<std::uint32_t>(args.size()));
  }

  // t with variable k replaced by images[k].
  TermId instance(TermId t, const std::vector<TermId>& images) {
    if (terms_.is_var(t)) return images[terms_.var_index(t)];
    if (terms_.ground(t)) return t;
    std::vector<TermId> args;
    for (std::uint32_t i = 0; i < terms_.arity(t); ++i) args.push_back(instance(terms_.arg(t, i), images));
    return terms_.rebuild(t, args.data(), static_cast<std::uint32_t>(args.size()));
  }

  core::SymbolId f() const { return f_; }
  int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }

 private:
  Terms& terms_;
  std::mt19937 rng_;
  std::vector<TermId> constants_;
  core::SymbolId f_, h_, g_;
};

TEST(EngineOracles, DiscriminationTreeFindsWhatALinearScanMatches) {
  for (std::uint32_t seed = 1; seed <= 20; ++seed) {
    Terms terms;
    RandomTerms random(terms, seed);
    core::Unifier unifier(terms.bank());
    GeneralisationIndex index(terms);
    std::vector<TermId> patterns;
    for (std::uint32_t k = 0; k < 60; ++k) {
      patterns.push_back(random.term(random.pick(4), false));
      index.insert(patterns.back(), k);
    }
    for (int q = 0; q < 60; ++q) {
      const TermId query = random.term(random.pick(5), random.pick(2) == 0);
      std::set<std::uint32_t> found;
      index.find_generalisations(query, [&](std::uint32_t value) {
        found.insert(value);
        return false;
      });
      std::set<std::uint32_t> expected;
      for (std::uint32_t k = 0; k < patterns.size(); ++k) {
        std::uint32_t next = 100;  // apart from the query's variables
        const std::size_t mark = unifier.mark();
        if (unifier.match(random.linearised(patterns[k], next), query)) expected.insert(k);
        unifier.undo(mark);
        // Whatever matches as it is must be among the candidates.
        const std::size_t again = unifier.mark();
        if (unifier.match(patterns[k], query)) {
          EXPECT_TRUE(found.count(k)) << "seed " << seed << ": pattern " << k << " matches but was not found";
        }
        unifier.undo(again);
      }
      EXPECT_EQ(found, expected) << "seed " << seed << ", query " << q;
    }
  }
}

// Each query against the values a linear scan over the patterns still filed
// finds: as generalisations (pattern matches onto the query) and as instances
// (the query matches onto the pattern).  Patterns are removed as the queries
// go, some filed twice under one value, so that the tree must drop exactly one
// filing.  The tree does not tell variables apart on the side that is walked
// as wildcards: the scan matches that side with each variable occurrence made
// a variable of its own.
TEST(EngineOracles, DiscriminationTreeFollowsInsertionsAndRemovals) {
  for (std::uint32_t seed = 1; seed <= 20; ++seed) {
    Terms terms;
    RandomTerms random(terms, seed);
    core::Unifier unifier(terms.bank());
    GeneralisationIndex index(terms);
    std::vector<TermId> patterns;
    std::vector<int> filed;  // how often pattern k is filed under value k
    for (std::uint32_t k = 0; k < 60; ++k) {
      patterns.push_back(random.term(random.pick(4), false));
      filed.push_back(random.pick(4) == 0 ? 2 : 1);
      for (int n = 0; n < filed.back(); ++n) index.insert(patterns.back(), k);
    }
    auto matches = [&](TermId pattern, TermId target) {
      std::uint32_t next = 100;  // apart from the target's variables
      const std::size_t mark = unifier.mark();
      const bool ok = unifier.match(random.linearised(pattern, next), target);
      unifier.undo(mark);
      return ok;
    };
    for (int q = 0; q < 60; ++q) {
      const std::uint32_t gone = static_cast<std::uint32_t>(random.pick(60));
      EXPECT_EQ(index.remove(patterns[gone], gone), filed[gone] > 0);
      if (filed[gone] > 0) --filed[gone];
      const TermId query = random.term(random.pick(5), random.pick(3) == 0);
      std::multiset<std::uint32_t> generalisations, instances, expected_generalisations, expected_instances;
      index.find_generalisations(query, [&](std::uint32_t value) {
        generalisations.insert(value);
        return false;
      });
      index.find_instances(query, [&](std::uint32_t value) {
        instances.insert(value);
        return false;
      });
      for (std::uint32_t k = 0; k < patterns.size(); ++k) {
        for (int n = 0; n < filed[k]; ++n) {
          if (matches(patterns[k], query)) expected_generalisations.insert(k);
          if (matches(query, patterns[k])) expected_instances.insert(k);
        }
      }
      EXPECT_EQ(generalisations, expected_generalisations) << "seed " << seed << ", query " << q;
      EXPECT_EQ(instances, expected_instances) << "seed " << seed << ", query " << q;
    }
    EXPECT_EQ(index.size(), static_cast<std::uint32_t>(std::accumulate(filed.begin(), filed.end(), 0)));
  }
}

Order reversed(Order o) {
  if (o == Order::Greater) return Order::Less;
  if (o == Order::Less) return Order::Greater;
  return o;
}

// With every symbol of weight 1, and with the unary f of weight 0 (then
// above every other function symbol, as the ordering puts it).
class OrderingOracle : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    if (GetParam()) terms.set_zero_weight_symbol(random.f());
  }
  Terms terms;
  RandomTerms random{terms, 7};
  Ordering ordering{terms};
};

TEST_P(OrderingOracle, TotalAndAntisymmetricOnGroundTerms) {
  for (int k = 0; k < 3000; ++k) {
    const TermId s = random.term(random.pick(5), true), t = random.term(random.pick(5), true);
    const Order o = ordering.compare(s, t);
    if (s == t) {
      EXPECT_EQ(o, Order::Equal);
      continue;
    }
    ASSERT_TRUE(o == Order::Greater || o == Order::Less) << "ground terms left incomparable";
    EXPECT_EQ(ordering.compare(t, s), reversed(o));
  }
}

TEST_P(OrderingOracle, StableUnderSubstitution) {
  int ordered = 0;
  for (int k = 0; k < 3000; ++k) {
    const TermId s = random.term(random.pick(4), false), t = random.term(random.pick(4), false);
    const Order o = ordering.compare(s, t);
    EXPECT_EQ(ordering.compare(t, s), reversed(o));
    if (o != Order::Greater && o != Order::Less) continue;
    ++ordered;
    for (int n = 0; n < 5; ++n) {
      std::vector<TermId> images;
      for (int v = 0; v < 3; ++v) images.push_back(random.term(random.pick(3), random.pick(2) == 0));
      EXPECT_EQ(ordering.compare(random.instance(s, images), random.instance(t, images)), o)
          << "an instance of an ordered pair is ordered otherwise";
    }
  }
  EXPECT_GT(ordered, 100);  // the random pairs do exercise the property
}

INSTANTIATE_TEST_SUITE_P(Weights, OrderingOracle, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "UnaryOfWeightZero" : "AllOfWeightOne"; });

}  // namespace
