// The decision procedure of an LJT proof asked several questions in turn.
// An atom is defined only in the direction its uses need: an assumption's
// atom gives its shape, and a goal's shape gives its atom.  A later
// question may need the other direction of an atom made before; the worlds
// kept from the countermodels before satisfied the clauses of their time
// only, and must not refute that question.
#include <gtest/gtest.h>

#include <vector>

#include "constructive/ljt_procedure.hpp"
#include "core/ast.hpp"

using namespace core;
using constructive::ljt_detail::FormulaTable;
using constructive::ljt_detail::Id;
using constructive::ljt_detail::Procedure;

namespace {

struct Case {
  const char* name;
  NodePtr assumed;  // assumed through s -> assumed in the first question
  NodePtr asked;    // the goal of the second question, p alone assumed
};

// In each case the first question, p, s -> assumed ==> r, fails, and its
// countermodel, kept, has p true and the atom of `assumed` false (only
// the direction from the atom to its shape is defined, and s is false).
// The second question, p ==> asked, holds, and `asked` has the atom of
// `assumed` (the same formula, or the same up to the order of its parts):
// that atom now needs the direction from its shape to itself, which the
// kept world does not satisfy, so that it would refute the question.
std::vector<Case> cases() {
  NodePtr p = PredicateApp::atom("p"), q = PredicateApp::atom("q"), r = PredicateApp::atom("r");
  return {
      {"a conjunction, commuted", make_and(make_implies(q, p), p), make_and(p, make_implies(q, p))},
      {"a disjunction, commuted", make_or(q, p), make_or(p, q)},
      {"an implication inside a disjunction", make_or(make_implies(q, p), r), make_or(make_implies(q, p), r)},
  };
}

TEST(LJTProcedure, AGoalNeedsTheOtherDirectionOfAnAtomAssumedBefore) {
  NodePtr p = PredicateApp::atom("p"), r = PredicateApp::atom("r"), s = PredicateApp::atom("s");
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    FormulaTable table;
    const Id p_id = table.intern(p), r_id = table.intern(r);
    const Id s_gives_assumed = table.intern(make_implies(s, c.assumed));
    const Id asked = table.intern(c.asked);
    Procedure procedure(table);
    procedure.keep_learned();  // every question to the procedure, none to the classical check
    EXPECT_FALSE(procedure.proves({p_id, s_gives_assumed}, r_id));
    EXPECT_TRUE(procedure.proves({p_id}, asked));
    EXPECT_FALSE(procedure.proves({}, asked));
  }
}

// The classical check of a first question defines, for itself alone, the
// halves that the question does not need, an implication's from its shape
// to its atom as the classical a | x: p -> q, assumed through s, needs only
// the other.  Were a | x to stay, p | (p -> q) would follow.
TEST(LJTProcedure, TheHalvesOfAClassicalCheckHoldForItAlone) {
  NodePtr p = PredicateApp::atom("p"), q = PredicateApp::atom("q"), r = PredicateApp::atom("r"),
          s = PredicateApp::atom("s");
  FormulaTable table;
  const Id r_id = table.intern(r);
  const Id s_gives_pq = table.intern(make_implies(s, make_implies(p, q)));
  const Id middle = table.intern(make_or(p, make_implies(p, q)));
  Procedure procedure(table);
  EXPECT_FALSE(procedure.proves({s_gives_pq}, r_id));
  EXPECT_FALSE(procedure.proves({}, middle));
  EXPECT_TRUE(procedure.proves({table.intern(p)}, middle));
}

}  // namespace
