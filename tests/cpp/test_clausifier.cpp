// The clausifier's two forms of the same clauses: the records (to_cnf) and
// the bare literals a search takes in (to_atom_cnf) hold the same literals
// in the same order, and leave out the same tautologies; and the engine's
// prove runs its saturation inside the host's wrapper, with the same proof.
#include <gtest/gtest.h>

#include <vector>

#include "core/ast.hpp"
#include "prover/clausifier.hpp"
#include "prover/engine.hpp"

using namespace core;

namespace {

NodePtr pred(const char* name, std::vector<NodePtr> args) {
  auto n = static_cast<std::int64_t>(args.size());
  return PredicateApp::make(name, n, std::move(args));
}
NodePtr quantified(NodeKind kind, std::int64_t id, NodePtr body) {
  return Quantifier::make(kind, Variable::make(id), std::move(body));
}

std::vector<NodePtr> formulas() {
  NodePtr a = Constant::make("a"), b = Constant::make("b");
  NodePtr x = Variable::make(1), y = Variable::make(2);
  NodePtr pa = pred("P", {a}), pb = pred("P", {b}), qx = pred("Q", {x});
  return {
      make_or(pa, pa),            // a repeated literal
      make_or(pa, make_not(pa)),  // a tautology, left out
      make_and(make_or(pa, pb), make_or(make_not(pb), make_or(pa, make_not(pa)))),
      make_or(Equality::make(a, b), make_not(Equality::make(b, a))),  // no tautology: the sides differ
      make_iff(make_or(pa, qx), make_and(pb, make_not(qx))),          // x free: the universal closure
      quantified(NodeKind::Forall, 1, quantified(NodeKind::Exists, 2, make_implies(qx, pred("R", {x, y})))),
      make_not(quantified(NodeKind::Exists, 1, make_and(qx, make_not(pred("R", {x, a}))))),
  };
}

}  // namespace

TEST(Clausifier, BareLiteralsAreTheRecordsLiterals) {
  for (const NodePtr& f : formulas()) {
    prover::reset_skolem_counters();
    std::vector<prover::Clause> records = prover::to_cnf(f);
    prover::reset_skolem_counters();
    std::vector<prover::AtomClause> bare = prover::to_atom_cnf(f);
    ASSERT_EQ(records.size(), bare.size()) << repr(*f);
    for (std::size_t c = 0; c < records.size(); ++c) {
      const auto& literals = records[c].literals();
      ASSERT_EQ(literals.size(), bare[c].size()) << repr(*f);
      for (std::size_t i = 0; i < literals.size(); ++i) {
        EXPECT_EQ(literals[i].positive(), bare[c][i].positive()) << repr(*f);
        EXPECT_TRUE(equal(*literals[i].atom(), *bare[c][i].atom())) << repr(*f);
      }
    }
  }
}

TEST(Engine, TheSaturationRunsInsideTheHostsWrapper) {
  NodePtr a = Constant::make("a");
  NodePtr target = make_implies(quantified(NodeKind::Forall, 1, pred("P", {Variable::make(1)})), pred("P", {a}));
  prover::TheoremProver engine(nullptr, config::SolverConfig{});
  int wrapped = 0;
  prover::ProofDAG inside =
      engine.prove(target, {}, 100, 10.0, ScopedDeadline::Clock::now(), [&](const std::function<void()>& search) {
        ++wrapped;
        search();
      });
  EXPECT_EQ(wrapped, 1);
  EXPECT_TRUE(inside == engine.prove(target, {}, 100, 10.0));
  EXPECT_EQ(prover::check_derivation(inside), "");
}
