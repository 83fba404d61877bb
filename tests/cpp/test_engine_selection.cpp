// The choice of the given clause over a small set of passive clauses: each
// queue's pick in the turn, the skipping of clauses no longer passive, and
// the end when none is left.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "prover/engine_clauses.hpp"
#include "prover/engine_ordering.hpp"
#include "prover/engine_selection.hpp"

namespace {

using namespace prover::engine_parts;

class Selection : public ::testing::Test {
 protected:
  TermId constant(const char* name) { return bank().constant(bank().symbol(name, 0)); }
  TermId fn(const char* name, std::vector<TermId> args) {
    return bank().function(bank().symbol(name, static_cast<std::uint32_t>(args.size())), args);
  }
  TermId atom(const char* name, std::vector<TermId> args) {
    return bank().predicate(bank().symbol(name, static_cast<std::uint32_t>(args.size())), args);
  }
  TermId var(std::uint32_t k) { return terms.var(k, core::kIndSort); }

  // Stores a passive clause of one literal and hands it to the selector.
  std::uint32_t add(TermId a, bool positive, Rule rule = Rule::Axiom) {
    StoredClause c;
    c.lits = {Lit{a, positive}};
    c.weight = terms.symbol_count(a);
    c.rule = rule;
    c.goal = rule == Rule::NegatedGoal;
    clauses.push_back(c);
    const auto id = static_cast<std::uint32_t>(clauses.size() - 1);
    selector.add(id);
    return id;
  }

  // The picks until no clause is passive, each made active as the loop does.
  std::vector<std::uint32_t> picks() {
    std::vector<std::uint32_t> out;
    for (std::uint32_t id = selector.next(); id != kNone; id = selector.next()) {
      out.push_back(id);
      clauses[id].state = ClauseState::Active;
    }
    return out;
  }

  core::Bank& bank() { return terms.bank(); }

  Terms terms;
  Ordering ordering{terms};
  std::vector<StoredClause> clauses;
  ClauseSelector selector{terms, ordering, clauses};
};

TEST_F(Selection, EachQueueTakesItsTurn) {
  const TermId a = constant("a"), b = constant("b");
  const std::uint32_t oldest = add(atom("P", {a}), true);
  // f(x, y) = f(y, x) and g(g(g(x))) = g(x) have as many symbols; only the
  // second can be oriented.
  const std::uint32_t commutative = add(terms.equation(fn("f", {var(0), var(1)}), fn("f", {var(1), var(0)})), true);
  const std::uint32_t oriented = add(terms.equation(fn("g", {fn("g", {fn("g", {var(0)})})}), fn("g", {var(0)})), true);
  const std::uint32_t lightest = add(atom("Q", {a}), true);
  const std::uint32_t goal = add(atom("R", {fn("f", {a, b})}), false, Rule::NegatedGoal);
  selector.learn_goal();
  // Age, then GoalFirst (the goal, heavier than the lightest), Symbols (the
  // lightest), Maximal (the oriented equation before the commutative one),
  // Age again.
  EXPECT_EQ(picks(), (std::vector<std::uint32_t>{oldest, goal, lightest, oriented, commutative}));
  EXPECT_EQ(selector.next(), kNone);
}

// Age has one pick in four: a heavy clause kept early waits behind three
// picks of the weighted queues at most, however many lighter clauses come.
TEST_F(Selection, AgeTakesEveryFourthPick) {
  const TermId a = constant("a");
  const TermId heavy = atom("P", {fn("f", {fn("f", {fn("f", {a})})})});
  const std::uint32_t first = add(heavy, true);
  const std::uint32_t second = add(heavy, false);
  std::vector<std::uint32_t> light;
  for (const char* name : {"Q", "R", "S", "T", "U"}) light.push_back(add(atom(name, {a}), true));
  selector.learn_goal();
  EXPECT_EQ(picks(), (std::vector<std::uint32_t>{first, light[0], light[1], light[2], second, light[3], light[4]}));
}

TEST_F(Selection, ClausesNoLongerPassiveAreSkippedAndAGoalDerivedOneComesFirst) {
  const TermId a = constant("a");
  const std::uint32_t first = add(atom("P", {a}), true);
  const std::uint32_t goal = add(atom("R", {a}), false, Rule::NegatedGoal);
  const std::uint32_t light = add(atom("Q", {a}), true);
  selector.learn_goal();
  clauses[first].state = ClauseState::Dead;  // subsumed, say
  // Age passes over the dead clause to the goal; GoalFirst takes a derived
  // clause of the goal, heavier than the one left, before it.
  EXPECT_EQ(selector.next(), goal);
  clauses[goal].state = ClauseState::Active;
  StoredClause derived;
  derived.lits = {Lit{atom("R", {fn("h", {fn("h", {a})})}), false}};
  derived.weight = terms.symbol_count(derived.lits[0].atom);
  derived.rule = Rule::Resolution;
  derived.goal = true;
  clauses.push_back(derived);
  selector.add(static_cast<std::uint32_t>(clauses.size() - 1));
  EXPECT_EQ(picks(), (std::vector<std::uint32_t>{static_cast<std::uint32_t>(clauses.size() - 1), light}));
}

}  // namespace
