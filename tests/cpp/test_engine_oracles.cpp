// The classical engine's term index and ordering against plain oracles on
// random terms: the discrimination tree finds exactly the stored patterns
// that a linear scan matches once their variables are told apart (the tree
// does not tell them apart), as generalisations and as instances, while
// patterns are filed and removed; and the Knuth-Bendix ordering is stable under
// substitution and total on ground terms, with every symbol weighing 1 and
// with a unary symbol of weight 0; the feature-vector index offers every
// clause that subsumes a query or that the query subsumes, also after
// dropping clauses, and the subsumption index answers as a scan of the live
// clauses does.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <random>
#include <set>
#include <utility>
#include <vector>

#include "core/interrupt.hpp"
#include "core/unify.hpp"
#include "prover/engine_clauses.hpp"
#include "prover/engine_feature_index.hpp"
#include "prover/engine_index.hpp"
#include "prover/engine_ordering.hpp"
#include "prover/engine_subsumption.hpp"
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

// Files 60 random ground-or-open patterns in the index, pattern k under the
// value k, as often as `copies` says; returns the patterns and the counts.
template <typename Copies>
std::pair<std::vector<TermId>, std::vector<int>> file_patterns(RandomTerms& random, GeneralisationIndex& index,
                                                               Copies copies) {
  std::vector<TermId> patterns;
  std::vector<int> filed;
  for (std::uint32_t k = 0; k < 60; ++k) {
    patterns.push_back(random.term(random.pick(4), false));
    filed.push_back(copies());
    for (int n = 0; n < filed.back(); ++n) index.insert(patterns.back(), k);
  }
  return {patterns, filed};
}

TEST(EngineOracles, DiscriminationTreeFindsWhatALinearScanMatches) {
  for (std::uint32_t seed = 1; seed <= 20; ++seed) {
    Terms terms;
    RandomTerms random(terms, seed);
    core::Unifier unifier(terms.bank());
    GeneralisationIndex index(terms);
    const std::vector<TermId> patterns = file_patterns(random, index, [] { return 1; }).first;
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
    // filed[k]: how often pattern k is filed under value k
    auto [patterns, filed] = file_patterns(random, index, [&] { return random.pick(4) == 0 ? 2 : 1; });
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

// Random clauses over the random terms, with predicates p/1, q/2 and
// equations; half of them instances of earlier ones with literals added, so
// that many pairs subsume.
class RandomClauses {
 public:
  RandomClauses(Terms& terms, RandomTerms& random) : terms_(terms), random_(random) {
    p_ = terms.bank().symbol("p", 1);
    q_ = terms.bank().symbol("q", 2);
  }

  std::vector<Lit> next() {
    std::vector<Lit> out;
    if (!made_.empty() && random_.pick(2) == 0) {
      std::vector<TermId> images;
      for (int v = 0; v < 3; ++v) images.push_back(random_.term(random_.pick(3), random_.pick(3) == 0));
      for (const Lit& l : made_[static_cast<std::size_t>(random_.pick(static_cast<int>(made_.size())))])
        add(out, {flipped(random_.instance(l.atom, images)), l.positive});
    }
    for (int n = random_.pick(3) + (out.empty() ? 1 : 0); n > 0; --n) add(out, literal());
    std::shuffle(out.begin(), out.end(), shuffle_);
    made_.push_back(out);
    return out;
  }

 private:
  Lit literal() {
    core::Bank& bank = terms_.bank();
    const bool positive = random_.pick(2) == 0;
    switch (random_.pick(3)) {
      case 0: return {bank.predicate(p_, std::vector<TermId>{term()}), positive};
      case 1: return {bank.predicate(q_, std::vector<TermId>{term(), term()}), positive};
      default: return {terms_.equation(term(), term()), positive};
    }
  }
  TermId term() { return random_.term(random_.pick(3), false); }
  // An equation the other way round, now and then.
  TermId flipped(TermId atom) {
    if (terms_.sym(atom) != terms_.equality() || random_.pick(2) == 0) return atom;
    return terms_.equation(terms_.arg(atom, 1), terms_.arg(atom, 0));
  }
  static void add(std::vector<Lit>& lits, const Lit& l) {
    if (std::find(lits.begin(), lits.end(), l) == lits.end()) lits.push_back(l);
  }

  Terms& terms_;
  RandomTerms& random_;
  core::SymbolId p_, q_;
  std::mt19937 shuffle_{5};
  std::vector<std::vector<Lit>> made_;
};

TEST(EngineOracles, FeatureIndexOffersEverySubsumingAndSubsumedClause) {
  std::size_t pairs = 0, offered = 0, possible = 0;
  for (std::uint32_t seed = 1; seed <= 20; ++seed) {
    Terms terms;
    RandomTerms random(terms, seed);
    RandomClauses clauses(terms, random);
    core::Unifier unifier(terms.bank());
    core::InterruptPoller poller;
    FeatureIndex index(terms, poller);
    std::vector<std::vector<Lit>> filed;
    std::vector<bool> dropped;
    for (std::uint32_t id = 0; id < 80; ++id) {
      filed.push_back(clauses.next());
      dropped.push_back(false);
      index.insert(id, filed.back());
    }
    for (int q = 0; q < 120; ++q) {
      const std::vector<Lit> query = clauses.next();
      // Halfway, the walks drop every third clause they meet.
      const bool dropping = q == 60;
      std::set<std::uint32_t> general, instances;
      auto collect = [&](std::set<std::uint32_t>& into) {
        return [&](std::uint32_t id) {
          EXPECT_FALSE(dropped[id]) << "seed " << seed << ": dropped clause " << id << " offered";
          into.insert(id);
          if (!dropping || id % 3 != 0) return FeatureIndex::Visit::Keep;
          dropped[id] = true;
          return FeatureIndex::Visit::Drop;
        };
      };
      index.for_each_generalisation(query, collect(general));
      index.for_each_instance(query, collect(instances));
      for (std::uint32_t id = 0; id < filed.size(); ++id) {
        if (dropped[id] && !general.count(id) && !instances.count(id)) continue;
        const bool subsumes_query = subsumes(terms, unifier, filed[id], query);
        const bool subsumed = subsumes(terms, unifier, query, filed[id]);
        pairs += subsumes_query + subsumed;
        EXPECT_TRUE(!subsumes_query || general.count(id)) << "seed " << seed << ": subsumer " << id << " not offered";
        EXPECT_TRUE(!subsumed || instances.count(id)) << "seed " << seed << ": instance " << id << " not offered";
      }
      offered += general.size() + instances.size();
      possible += 2 * filed.size();
    }
  }

  EXPECT_GT(pairs, 2000u);           // the random clauses do subsume each other
  EXPECT_LT(offered, possible / 4);  // and the features rule most pairs out
}

// A clause with a heavily shared term has no features (they would be read
// occurrence by occurrence): it is offered to every lookup, and a lookup
// with it offers every clause.
TEST(EngineOracles, FeatureIndexOffersAndFindsEveryClauseWhenTooHeavyForFeatures) {
  Terms terms;
  RandomTerms random(terms, 3);
  RandomClauses clauses(terms, random);
  core::InterruptPoller poller;
  FeatureIndex index(terms, poller);
  core::Bank& bank = terms.bank();
  const core::SymbolId g = bank.symbol("g", 2), p = bank.symbol("p", 1);
  TermId shared = bank.constant(bank.symbol("a", 0));
  for (int k = 0; k < 40; ++k) shared = bank.function(g, std::vector<TermId>{shared, shared});
  const std::vector<Lit> heavy{{bank.predicate(p, std::vector<TermId>{shared}), true}};
  const std::uint32_t kHeavy = 100;
  index.insert(kHeavy, heavy);
  std::vector<std::vector<Lit>> filed;
  for (std::uint32_t id = 0; id < 30; ++id) {
    filed.push_back(clauses.next());
    index.insert(id, filed.back());
  }
  auto offered = [&](bool general, const std::vector<Lit>& query) {
    std::set<std::uint32_t> out;
    auto visit = [&](std::uint32_t id) {
      out.insert(id);
      return FeatureIndex::Visit::Keep;
    };
    general ? index.for_each_generalisation(query, visit) : index.for_each_instance(query, visit);
    return out;
  };
  for (bool general : {true, false}) {
    EXPECT_EQ(offered(general, heavy).size(), filed.size() + 1);
    for (const auto& query : filed) EXPECT_TRUE(offered(general, query).count(kHeavy));
  }
}

// The subsumption index against a scan of the live clauses: whether a kept
// clause subsumes a new one, and which kept clauses a given one subsumes.
TEST(EngineOracles, SubsumptionIndexAnswersAsAScanOfTheLiveClauses) {
  std::size_t subsumed_new = 0, deleted = 0;
  for (std::uint32_t seed = 1; seed <= 20; ++seed) {
    Terms terms;
    RandomTerms random(terms, seed);
    RandomClauses clauses(terms, random);
    core::Unifier unifier(terms.bank());
    core::InterruptPoller poller;
    std::vector<StoredClause> kept;
    SubsumptionIndex index(terms, unifier, kept, poller);
    auto stored = [&](std::vector<Lit> lits) {
      StoredClause c;
      c.lits = std::move(lits);
      for (const Lit& l : c.lits) {
        c.weight += terms.symbol_count(l.atom);
        c.key_mask |= key_bit(lit_key(terms, l));
      }
      return c;
    };
    auto live_subsumers = [&](const std::vector<Lit>& lits, std::uint32_t except) {
      std::set<std::uint32_t> out;
      for (std::uint32_t id = 0; id < kept.size(); ++id)
        if (id != except && kept[id].state != ClauseState::Dead && subsumes(terms, unifier, kept[id].lits, lits))
          out.insert(id);
      return out;
    };
    for (int k = 0; k < 150; ++k) {
      const StoredClause c = stored(clauses.next());
      const bool found = index.subsumes_new(c);
      EXPECT_EQ(found, !live_subsumers(c.lits, kNone).empty()) << "seed " << seed << ", clause " << k;
      subsumed_new += found;
      kept.push_back(c);
      const auto id = static_cast<std::uint32_t>(kept.size() - 1);
      index.insert(id);
      if (k % 5 == 4) {
        // A live clause is tested as the loop tests its given clause: marked
        // Dead meanwhile, so that it is not its own subsumer.  It stays filed.
        const auto at = static_cast<std::uint32_t>(random.pick(static_cast<int>(kept.size())));
        if (kept[at].state != ClauseState::Dead) {
          kept[at].state = ClauseState::Dead;
          EXPECT_EQ(index.subsumes_new(kept[at]), !live_subsumers(kept[at].lits, at).empty()) << "seed " << seed;
          kept[at].state = ClauseState::Passive;
        }
      }
      if (k % 4 != 3) continue;
      // Every fourth clause is given: it deletes the live clauses it subsumes.
      std::set<std::uint32_t> expected;
      for (std::uint32_t other = 0; other < id; ++other)
        if (kept[other].state != ClauseState::Dead && subsumes(terms, unifier, c.lits, kept[other].lits))
          expected.insert(other);
      std::vector<ClauseState> before;
      for (const StoredClause& d : kept) before.push_back(d.state);
      EXPECT_EQ(index.delete_subsumed_by(id), static_cast<std::int64_t>(expected.size()));
      for (std::uint32_t other = 0; other < kept.size(); ++other) {
        const bool killed = before[other] != ClauseState::Dead && kept[other].state == ClauseState::Dead;
        EXPECT_EQ(killed, expected.count(other) > 0) << "seed " << seed << ": clause " << other;
      }
      deleted += expected.size();
    }
  }

  EXPECT_GT(subsumed_new, 500u);
  EXPECT_GT(deleted, 200u);
}

}  // namespace
