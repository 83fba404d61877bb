// The propagation that settles the intuitionistic procedure's questions
// before the solver (constructive/ipc_propagation.hpp), against every
// assignment of small clause sets, and the procedure on top of it.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "constructive/ipc_propagation.hpp"
#include "constructive/ipc_sat.hpp"
#include "core/limits.hpp"

namespace {

using constructive::FlatPropagation;
using Clause = std::vector<int>;

bool holds(int lit, std::uint32_t assignment) {
  const bool value = (assignment >> (std::abs(lit) - 1)) & 1;
  return lit > 0 ? value : !value;
}

// Whether the assignment makes every clause true.
bool satisfies(const std::vector<Clause>& clauses, std::uint32_t assignment) {
  for (const Clause& clause : clauses) {
    bool some = false;
    for (int lit : clause) some = some || holds(lit, assignment);
    if (!some) return false;
  }
  return true;
}

// Whether some assignment of atoms 1..atoms makes every clause, every atom
// of `assumed` and not-goal true.
bool has_model(const std::vector<Clause>& clauses, const std::vector<int>& assumed, int goal, int atoms) {
  for (std::uint32_t assignment = 0; assignment < (1u << atoms); ++assignment) {
    bool ok = !holds(goal, assignment);
    for (int a : assumed) ok = ok && holds(a, assignment);
    if (ok && satisfies(clauses, assignment)) return true;
  }
  return false;
}

// Whether the model that `flat` found makes every clause, every atom of
// `assumed` and not-goal true.
bool answers(const FlatPropagation& flat, const std::vector<Clause>& clauses, const std::vector<int>& assumed, int goal,
             int atoms) {
  std::uint32_t assignment = 0;
  for (int x = 1; x <= atoms; ++x)
    if (flat.value(x)) assignment |= 1u << (x - 1);
  bool ok = !holds(goal, assignment) && satisfies(clauses, assignment);
  for (int a : assumed) ok = ok && holds(a, assignment);
  return ok;
}

// Random clause sets of up to 8 atoms, with repeated literals, tautologies
// and units, asked under random assumptions, one object per set so that
// later questions meet the watches and the assignment the earlier ones
// left: each question's assumptions often begin with some of the last
// one's, and clauses are added between questions.  A model must satisfy
// everything, a core must have no model, and an Unknown must be a
// question that has a model but not one the greedy completion finds.
TEST(FlatPropagation, AgreesWithEveryAssignment) {
  std::mt19937 rng(2026);
  int models = 0, refutations = 0;
  for (int round = 0; round < 400; ++round) {
    const int atoms = 2 + static_cast<int>(rng() % 7);
    auto literal = [&] { return (static_cast<int>(rng() % atoms) + 1) * (rng() % 2 ? 1 : -1); };
    std::vector<Clause> clauses;
    FlatPropagation flat;
    auto add_clause = [&] {
      Clause clause(1 + rng() % 4);
      for (int& lit : clause) lit = literal();
      clauses.push_back(clause);
      flat.add(clause);
    };
    const int clause_count = static_cast<int>(rng() % (3 * atoms));
    for (int c = 0; c < clause_count; ++c) add_clause();
    std::vector<int> assumed;
    for (int question = 0; question < 12; ++question) {
      assumed.resize(rng() % 2 ? rng() % (assumed.size() + 1) : 0);
      for (std::size_t extra = rng() % 4; extra > 0; --extra) assumed.push_back(static_cast<int>(rng() % atoms) + 1);
      const int goal = static_cast<int>(rng() % atoms) + 1;
      switch (flat.solve(assumed, goal, atoms)) {
        case FlatPropagation::Result::Model: {
          ++models;
          ASSERT_TRUE(answers(flat, clauses, assumed, goal, atoms)) << "round " << round << " question " << question;
          break;
        }
        case FlatPropagation::Result::NoModel: {
          ++refutations;
          std::vector<int> core;
          for (int a : assumed)
            if (flat.failed(a)) core.push_back(a);
          ASSERT_FALSE(has_model(clauses, core, goal, atoms)) << "round " << round << " question " << question;
          break;
        }
        case FlatPropagation::Result::Unknown:
          ASSERT_TRUE(has_model(clauses, assumed, goal, atoms)) << "round " << round << " question " << question;
          break;
      }
      if (rng() % 3 == 0) add_clause();
    }
  }
  // The table exercises both answers.
  EXPECT_GT(models, 100);
  EXPECT_GT(refutations, 100);
}

// One clause set held by an object that keeps its trail and by one that
// starts afresh, and as a list for checking their answers.
struct KeptAndFresh {
  std::vector<Clause> clauses;
  FlatPropagation kept{FlatPropagation::KeepsTrail{}}, fresh;
  void add(const Clause& clause) {
    clauses.push_back(clause);
    kept.add(clause);
    fresh.add(clause);
  }
};

// An object that keeps its trail against one that starts afresh, on the
// same clauses and questions: their No answers must agree, and a kept
// Model must satisfy everything.  A kept No's core, read with the fresh
// object's propagation of the last assumption alone, must have no model
// with that assumption, nor with the frontier in its place, and must not
// name an atom that the last assumption alone makes true (its own
// propagation comes first in the core's order).  The questions share
// their first assumptions often, as those of a chain of worlds do, and
// clauses come between them that the kept assignment makes unit or false
// (made of the negations of atoms assumed, the last one's among them), so
// that the assumptions after the place where such a clause became unit
// must be taken back and taken again.
TEST(FlatPropagation, KeptTrailAnswersAsAFreshStart) {
  std::mt19937 rng(2027);
  int models = 0, refutations = 0, explained = 0;
  for (int round = 0; round < 400; ++round) {
    const int atoms = 3 + static_cast<int>(rng() % 7);
    auto literal = [&] { return (static_cast<int>(rng() % atoms) + 1) * (rng() % 2 ? 1 : -1); };
    KeptAndFresh both;
    auto& [clauses, kept, fresh] = both;
    auto add = [&](const Clause& clause) { both.add(clause); };
    const int clause_count = static_cast<int>(rng() % (2 * atoms));
    for (int c = 0; c < clause_count; ++c) {
      Clause clause(2 + rng() % 3);
      for (int& lit : clause) lit = literal();
      add(clause);
    }
    std::vector<int> assumed;
    for (int question = 0; question < 16; ++question) {
      if (rng() % 4 == 0) assumed.resize(rng() % (assumed.size() + 1));
      for (std::size_t extra = rng() % 3; extra > 0; --extra) assumed.push_back(static_cast<int>(rng() % atoms) + 1);
      const int goal = static_cast<int>(rng() % atoms) + 1;
      const FlatPropagation::Result answer = kept.solve(assumed, goal, atoms);
      const bool refuted = fresh.solve(assumed, goal, atoms) == FlatPropagation::Result::NoModel;
      ASSERT_EQ(answer == FlatPropagation::Result::NoModel, refuted) << "round " << round << " question " << question;
      if (answer == FlatPropagation::Result::Model) {
        ++models;
        ASSERT_TRUE(answers(kept, clauses, assumed, goal, atoms)) << "round " << round << " question " << question;
      } else if (answer == FlatPropagation::Result::NoModel) {
        ++refutations;
        ASSERT_FALSE(has_model(clauses, assumed, goal, atoms)) << "round " << round << " question " << question;
        if (!assumed.empty() && fresh.propagate_alone(assumed.back())) {
          ++explained;
          kept.explain_kept(fresh);
          std::vector<int> core;
          for (int a : assumed)
            if (kept.failed(a)) core.push_back(a);
          for (int a : core) ASSERT_FALSE(fresh.value(a)) << "round " << round << " question " << question;
          std::vector<int> with_last = core, with_frontier = core;
          with_last.push_back(assumed.back());
          with_frontier.insert(with_frontier.end(), kept.frontier().begin(), kept.frontier().end());
          ASSERT_FALSE(has_model(clauses, with_last, goal, atoms)) << "round " << round << " question " << question;
          if (!kept.frontier().empty()) {
            ASSERT_FALSE(has_model(clauses, with_frontier, goal, atoms))
                << "round " << round << " question " << question;
          }
        }
      }
      // A clause against the kept assignment: not-x for some assumed atoms,
      // and a random literal or none (a unit, which starts the trail afresh).
      if (!assumed.empty() && rng() % 2) {
        Clause clause;
        for (std::size_t k = 1 + rng() % 3; k > 0; --k) clause.push_back(-assumed[rng() % assumed.size()]);
        if (rng() % 2) clause.push_back(-assumed.back());
        if (rng() % 6) clause.push_back(literal());
        add(clause);
      }
    }
  }
  EXPECT_GT(models, 300);
  EXPECT_GT(refutations, 300);
  EXPECT_GT(explained, 100);
}

// Many questions on one clause set of longer clauses, the way the worlds of
// a wide problem ask them: each keeps most of the last one's assumptions
// and changes a few at the end, so that a kept trail completes its
// assignment from its last model, where only the clauses that hold a
// literal made false since can fail.  Between questions come clauses that
// the last model satisfies (it stays a model) and now and then one that it
// does not (it is dropped).  Every Model must satisfy everything, and the
// answers agree with a fresh start's.
TEST(FlatPropagation, KeptTrailCompletesFromItsLastModel) {
  std::mt19937 rng(31);
  int models = 0, refutations = 0;
  for (int round = 0; round < 200; ++round) {
    const int atoms = 10 + static_cast<int>(rng() % 11);
    auto literal = [&] { return (static_cast<int>(rng() % atoms) + 1) * (rng() % 2 ? 1 : -1); };
    KeptAndFresh both;
    auto& [clauses, kept, fresh] = both;
    auto add = [&](const Clause& clause) { both.add(clause); };
    for (int c = static_cast<int>(atoms + rng() % atoms); c > 0; --c) {
      Clause clause(2 + rng() % 4);
      for (int& lit : clause) lit = literal();
      add(clause);
    }
    std::vector<int> assumed;
    for (int question = 0; question < 40; ++question) {
      assumed.resize(std::min<std::size_t>(assumed.size(), 2 + rng() % 4));
      for (std::size_t extra = 1 + rng() % 3; extra > 0; --extra)
        assumed.push_back(static_cast<int>(rng() % atoms) + 1);
      const int goal = static_cast<int>(rng() % atoms) + 1;
      kept.keep_growing(rng() % 2 != 0);
      const FlatPropagation::Result answer = kept.solve(assumed, goal, atoms);
      const FlatPropagation::Result fresh_answer = fresh.solve(assumed, goal, atoms);
      ASSERT_EQ(answer == FlatPropagation::Result::NoModel, fresh_answer == FlatPropagation::Result::NoModel)
          << "round " << round << " question " << question;
      if (answer == FlatPropagation::Result::Model) {
        ++models;
        ASSERT_TRUE(answers(kept, clauses, assumed, goal, atoms)) << "round " << round << " question " << question;
        // A clause the model satisfies, of its true literal and others.
        Clause clause{kept.value(1) ? 1 : -1};
        for (std::size_t k = 1 + rng() % 3; k > 0; --k) clause.push_back(literal());
        if (rng() % 2) add(clause);
      } else if (answer == FlatPropagation::Result::NoModel) {
        ++refutations;
      }
      if (rng() % 10 == 0) {
        Clause clause(2 + rng() % 3);
        for (int& lit : clause) lit = literal();
        add(clause);
      }
    }
  }
  EXPECT_GT(models, 2000);
  EXPECT_GT(refutations, 500);
}

// Completion from the last model mends a clause that a new assumption
// leaves false by the literal of its lowest atom, or, growing, by making an
// atom true where one can be: then the model keeps the last one's true atoms.
TEST(FlatPropagation, GrowingCompletionKeepsTheLastModelsTrueAtoms) {
  for (const bool growing : {false, true}) {
    FlatPropagation kept{FlatPropagation::KeepsTrail{}};
    kept.add(Clause{-1, 3, 5});   // 1 gives 3 or 5: the first model has 3
    kept.add(Clause{-2, -3, 4});  // 2 and 3 give 4
    kept.add(Clause{-4, 6});      // 4 gives 6
    const std::vector<int> first{1};
    ASSERT_EQ(kept.solve(first, 7, 7), FlatPropagation::Result::Model);
    ASSERT_TRUE(kept.value(3));
    ASSERT_FALSE(kept.value(4));
    kept.keep_growing(growing);
    const std::vector<int> second{1, 2};
    ASSERT_EQ(kept.solve(second, 7, 7), FlatPropagation::Result::Model);
    EXPECT_EQ(kept.value(3), growing) << growing;  // mended by not-3, or by 4
    EXPECT_EQ(kept.value(4), growing) << growing;
    EXPECT_EQ(kept.value(6), growing) << growing;  // 4's own consequence
    EXPECT_NE(kept.value(5), growing) << growing;  // 1's other way, without 3
  }
}

// A growing completion flips the model's values without propagating them:
// a choice may leave a later clause without an open literal, where
// propagating it would have forced that clause's way first.  The model is
// then found as propagation finds it.
TEST(FlatPropagation, GrowingCompletionWhoseFlipsClashFindsThePropagatedModel) {
  FlatPropagation kept{FlatPropagation::KeepsTrail{}};
  const std::vector<Clause> clauses{{-1, 2, 3}, {-1, 4, 5}, {-2, -4}};
  for (const Clause& clause : clauses) kept.add(clause);
  ASSERT_EQ(kept.solve(std::vector<int>{}, 6, 6), FlatPropagation::Result::Model);  // all false
  kept.keep_growing(true);
  // 1 leaves the first two clauses false: flipping 2, then 4, makes the
  // third false; propagating 2 forces not-4 first, and 5 mends the second.
  const std::vector<int> assumed{1};
  ASSERT_EQ(kept.solve(assumed, 6, 6), FlatPropagation::Result::Model);
  EXPECT_TRUE(answers(kept, clauses, assumed, 6, 6));
  EXPECT_TRUE(kept.value(2));
  EXPECT_FALSE(kept.value(4));
  EXPECT_TRUE(kept.value(5));
}

// Clauses added under a kept trail, each true or unit there in a way that
// a later question, taking back some of the assumptions, must still see.
TEST(FlatPropagation, ClausesAddedUnderAKeptTrail) {
  using Result = FlatPropagation::Result;
  const std::vector<int> one_three{1, 3}, one_five{1, 5};
  {
    // -1 | 4 is true there only through 4, which 3 gave after 1: once 3 is
    // taken back, 1 must still give 4.
    FlatPropagation kept{FlatPropagation::KeepsTrail{}};
    kept.add(std::vector<int>{-3, 4});
    ASSERT_EQ(kept.solve(one_three, 6, 6), Result::Model);
    kept.add(std::vector<int>{-1, 4});
    EXPECT_EQ(kept.solve(one_five, 4, 6), Result::NoModel);
  }
  {
    // -1 | 2 is unit where 1 was assumed: 2 holds from there on, also after 3 goes.
    FlatPropagation kept{FlatPropagation::KeepsTrail{}};
    ASSERT_EQ(kept.solve(one_three, 6, 6), Result::Model);
    kept.add(std::vector<int>{-1, 2});
    EXPECT_EQ(kept.solve(one_five, 2, 6), Result::NoModel);
    ASSERT_EQ(kept.solve(one_five, 6, 6), Result::Model);
    EXPECT_TRUE(kept.value(2));
  }
  {
    // -1 | -3 is false there: 3 goes, and 1 and 3 together have no model.
    FlatPropagation kept{FlatPropagation::KeepsTrail{}};
    ASSERT_EQ(kept.solve(one_three, 6, 6), Result::Model);
    kept.add(std::vector<int>{-1, -3});
    EXPECT_EQ(kept.solve(one_three, 6, 6), Result::NoModel);
    ASSERT_EQ(kept.solve(one_five, 6, 6), Result::Model);
    EXPECT_FALSE(kept.value(3));
  }
}

// A kept No whose last assumption is an atom that no clause names yet
// (nor any question of the object that propagates it alone): the core is
// what clashes before it.
TEST(FlatPropagation, KeptNoAfterAnAtomWithoutClauses) {
  FlatPropagation kept{FlatPropagation::KeepsTrail{}}, alone;
  const std::vector<int> clause{-1, -2};
  kept.add(clause);
  alone.add(clause);
  const std::vector<int> assumed{1, 2, 9};
  ASSERT_EQ(kept.solve(assumed, 3, 9), FlatPropagation::Result::NoModel);
  ASSERT_TRUE(alone.propagate_alone(9));
  kept.explain_kept(alone);
  EXPECT_TRUE(kept.failed(1));
  EXPECT_TRUE(kept.failed(2));
  EXPECT_FALSE(kept.failed(9));
}

// Where both values of a choice clash only through a later one, the
// completion gives up rather than search: 3 and 4 in every combination
// force 5, which the completion tries false first.
TEST(FlatPropagation, GivesUpWhereOnlySearchFindsTheModel) {
  FlatPropagation flat;
  for (int a : {3, -3})
    for (int b : {4, -4}) flat.add(std::vector<int>{a, b, 5});
  EXPECT_EQ(flat.solve({}, 1, 5), FlatPropagation::Result::Unknown);
  // With 5 assumed, the completion finds a model at once.
  const std::vector<int> assumed{5};
  ASSERT_EQ(flat.solve(assumed, 1, 5), FlatPropagation::Result::Model);
  EXPECT_TRUE(flat.value(5));
}

// Clashes before any choice: between two units, between an assumption and
// the goal, and between an assumption and what the others force.
TEST(FlatPropagation, CoresOfClashesBeforeAnyChoice) {
  {
    FlatPropagation flat;
    flat.add(std::vector<int>{1});
    flat.add(std::vector<int>{-1});
    const std::vector<int> assumed{2};
    EXPECT_EQ(flat.solve(assumed, 3, 3), FlatPropagation::Result::NoModel);
    EXPECT_FALSE(flat.failed(2));  // the units alone clash
  }
  {
    FlatPropagation flat;
    const std::vector<int> assumed{1, 2};
    EXPECT_EQ(flat.solve(assumed, 2, 2), FlatPropagation::Result::NoModel);
    EXPECT_TRUE(flat.failed(2));
    EXPECT_FALSE(flat.failed(1));
  }
  {
    FlatPropagation flat;
    flat.add(std::vector<int>{-1, -2, -3});  // 1 and 2 exclude 3
    const std::vector<int> assumed{4, 1, 2, 3};
    EXPECT_EQ(flat.solve(assumed, 5, 5), FlatPropagation::Result::NoModel);
    EXPECT_TRUE(flat.failed(1) && flat.failed(2) && flat.failed(3));
    EXPECT_FALSE(flat.failed(4));
  }
}

// Clauses added after a mark and dropped again leave no trace: the answers
// are those of the clauses before the mark.  Here 1 | 2 with the dropped
// units -1 and -2 would have no model at all.
TEST(FlatPropagation, DroppedClausesLeaveNoTrace) {
  FlatPropagation flat;
  flat.add(std::vector<int>{1, 2});
  flat.add(std::vector<int>{-3, 1});
  const FlatPropagation::Mark mark = flat.mark();
  flat.add(std::vector<int>{-1});
  flat.add(std::vector<int>{-2, 4});
  flat.add(std::vector<int>{-4});
  EXPECT_EQ(flat.solve({}, 5, 5), FlatPropagation::Result::NoModel);
  flat.drop_since(mark);
  const std::vector<int> assumed{3};
  ASSERT_EQ(flat.solve(assumed, 2, 5), FlatPropagation::Result::Model);
  EXPECT_TRUE(flat.value(1));
  EXPECT_EQ(flat.solve({}, 1, 5), FlatPropagation::Result::Model);
  EXPECT_TRUE(flat.value(2));
}

// Both halves of a definition: the atom gives its shape and the shape the atom.
void define_implication(constructive::IpcSat& sat, int x, int a, int b) {
  for (auto half : {constructive::IpcSat::Half::AtomGivesShape, constructive::IpcSat::Half::ShapeGivesAtom})
    sat.define_implication(half, x, a, b);
}
void define_disjunction(constructive::IpcSat& sat, int x, int a, int b) {
  for (auto half : {constructive::IpcSat::Half::AtomGivesShape, constructive::IpcSat::Half::ShapeGivesAtom})
    sat.define_disjunction(half, x, a, b);
}

// The classical check refutes what fails classically and nothing else, and
// its clauses a | c do not stay: p | ~p holds classically but is not
// proved after the check, and p -> q is refuted at once.
TEST(IpcSat, ClassicalCheckIsSoundAndLeavesNoClauses) {
  constructive::IpcSat sat;
  const int p = sat.fresh(), q = sat.fresh(), not_p = sat.fresh(), excluded_middle = sat.fresh(), pq = sat.fresh();
  define_implication(sat, not_p, p, sat.falsum());
  define_disjunction(sat, excluded_middle, p, not_p);
  define_implication(sat, pq, p, q);
  EXPECT_FALSE(sat.refuted_classically({}, excluded_middle));
  EXPECT_TRUE(sat.refuted_classically({}, pq));
  const std::vector<int> assumed{q};
  EXPECT_FALSE(sat.refuted_classically(assumed, pq));
  EXPECT_FALSE(sat.prove({}, excluded_middle));
  EXPECT_TRUE(sat.prove(assumed, pq));
}

// The procedure on top of the propagation: p -> q, q -> r |- p -> r holds,
// and ((p -> q) -> p) -> p (Peirce) does not, with questions the solver
// was not asked.
TEST(IpcSat, AnswersWithPropagationAndSolver) {
  constructive::IpcSat sat;
  const int p = sat.fresh(), q = sat.fresh(), r = sat.fresh();
  const int pq = sat.fresh(), qr = sat.fresh(), pr = sat.fresh();
  define_implication(sat, pq, p, q);
  define_implication(sat, qr, q, r);
  define_implication(sat, pr, p, r);
  const std::vector<int> premises{pq, qr};
  EXPECT_TRUE(sat.prove(premises, pr));
  const int pq_p = sat.fresh(), peirce = sat.fresh();
  define_implication(sat, pq_p, pq, p);
  define_implication(sat, peirce, pq_p, p);
  EXPECT_FALSE(sat.prove({}, peirce));
  EXPECT_LT(sat.solver_calls(), sat.questions());
}

// Questions among many assumptions that do not bear on them (atoms without
// clauses) answer as the same questions alone: the wide ones go to the kept
// trail, whose worlds above a root are asked first with the root's own
// assumptions, and again with all its atoms where the model found drops one.
TEST(IpcSat, QuestionsAmongManyAssumptionsAnswerAsAlone) {
  using Half = constructive::IpcSat::Half;
  std::mt19937 rng(41);
  int refuted = 0, proved = 0;
  for (int round = 0; round < 1500; ++round) {
    constructive::IpcSat alone, wide;
    std::vector<int> atoms;
    for (int k = 0; k < 4; ++k) {
      atoms.push_back(alone.fresh());
      wide.fresh();
    }
    for (int k = 0; k < 14; ++k) {
      const int a = atoms[rng() % atoms.size()], b = rng() % 6 == 0 ? alone.falsum() : atoms[rng() % atoms.size()];
      const int x = alone.fresh();
      wide.fresh();
      const unsigned shape = rng() % 3;
      for (constructive::IpcSat* sat : {&alone, &wide})
        for (const Half half : {Half::AtomGivesShape, Half::ShapeGivesAtom}) {
          if (shape == 0) sat->define_implication(half, x, a, b);
          if (shape == 1) sat->define_disjunction(half, x, a, b);
          if (shape == 2) sat->define_conjunction(half, x, std::vector<int>{a, b});
        }
      atoms.push_back(x);
    }
    std::vector<int> others;
    for (std::size_t k = 0; k < core::limits::kIpcKeptTrailAssumptions + 8; ++k) others.push_back(wide.fresh());
    for (int question = 0; question < 12; ++question) {
      std::vector<int> assumed;
      for (std::size_t k = rng() % 4; k > 0; --k) assumed.push_back(atoms[4 + rng() % (atoms.size() - 4)]);
      const int goal = atoms[rng() % atoms.size()];
      std::vector<int> among = others;
      among.insert(among.end(), assumed.begin(), assumed.end());
      const bool expected = alone.prove(assumed, goal);
      ASSERT_EQ(wide.prove(among, goal), expected) << "round " << round << " question " << question;
      (expected ? proved : refuted) += 1;
    }
  }
  EXPECT_GT(proved, 100);
  EXPECT_GT(refuted, 100);
}

}  // namespace
