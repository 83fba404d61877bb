// The LJT search as C++ calls it, each way it runs.  Run under
// AddressSanitizer, these catch a search that keeps a reference past the
// life of what it refers to.
#include <gtest/gtest.h>

#include "constructive/common.hpp"
#include "constructive/ljt.hpp"
#include "core/ast.hpp"

using namespace core;
using constructive::LJTProver;

namespace {

struct Case {
  const char* name;
  NodePtr target;
  std::vector<NodePtr> premises;
  bool provable;
};

std::vector<Case> cases() {
  NodePtr p = PredicateApp::atom("p"), q = PredicateApp::atom("q");
  NodePtr not_p = make_not(p);
  return {
      {"identity", make_implies(p, p), {}, true},
      {"excluded middle", make_or(p, not_p), {}, false},
      {"modus ponens", q, {p, make_implies(p, q)}, true},
      {"double negation of excluded middle", make_implies(make_implies(make_or(p, not_p), constructive::falsum()), constructive::falsum()),
       {}, true},
      {"Peirce", make_implies(make_implies(make_implies(p, q), p), p), {}, false},
  };
}

TEST(LJTSearch, EveryWayAgreesWithTheLogic) {
  const LJTProver prover;
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    const constructive::SequentPtr seq = LJTProver::initial_sequent(c.target, c.premises);
    for (LJTProver::Memory memory : {LJTProver::Memory::Plain, LJTProver::Memory::Adaptive, LJTProver::Memory::Guided}) {
      EXPECT_EQ(prover.search(seq, nullptr, memory) != nullptr, c.provable);
      EXPECT_EQ(prover.decides(seq, memory), c.provable);
    }
    EXPECT_EQ(prover.prove(c.target, c.premises) != nullptr, c.provable);
  }
}

TEST(LJTSearch, APremiseSearchIsAskedForEveryPremise) {
  const LJTProver prover;
  NodePtr p = PredicateApp::atom("p");
  int asked = 0;
  const constructive::PremiseSearch count = [&](const constructive::SequentPtr& premise) {
    ++asked;
    return prover.search(premise);
  };
  EXPECT_NE(prover.search(LJTProver::initial_sequent(make_implies(p, p), {}), count), nullptr);
  EXPECT_EQ(asked, 1);  // R_Imp's one premise, p ==> p
}

}  // namespace
