// The LJT search as C++ calls it, each way it runs.  Run under
// AddressSanitizer, these catch a search that keeps a reference past the
// life of what it refers to.
#include <gtest/gtest.h>
#include <pthread.h>

#include <functional>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

#include "constructive/common.hpp"
#include "constructive/ljt.hpp"
#include "core/ast.hpp"
#include "families.hpp"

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
      {"double negation of excluded middle",
       make_implies(make_implies(make_or(p, not_p), constructive::falsum()), constructive::falsum()),
       {},
       true},
      {"Peirce", make_implies(make_implies(make_implies(p, q), p), p), {}, false},
  };
}

TEST(LJTSearch, EveryWayAgreesWithTheLogic) {
  const LJTProver prover;
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    const constructive::SequentPtr seq = LJTProver::initial_sequent(c.target, c.premises);
    for (LJTProver::SearchMode mode :
         {LJTProver::SearchMode::Plain, LJTProver::SearchMode::Adaptive, LJTProver::SearchMode::Guided}) {
      EXPECT_EQ(prover.search(seq, nullptr, mode) != nullptr, c.provable);
      EXPECT_EQ(prover.provable(seq, mode), c.provable);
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

// Runs `work` on a thread with a stack of `bytes`: a search that recursed
// once per level would overflow it long before the depths below.
void on_small_stack(std::size_t bytes, const std::function<void()>& work) {
  pthread_attr_t attr;
  ASSERT_EQ(pthread_attr_init(&attr), 0);
  ASSERT_EQ(pthread_attr_setstacksize(&attr, bytes), 0);
  pthread_t thread;
  auto run = [](void* arg) -> void* {
    (*static_cast<const std::function<void()>*>(arg))();
    return nullptr;
  };
  ASSERT_EQ(pthread_create(&thread, &attr, run, const_cast<std::function<void()>*>(&work)), 0);
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
}

// The atom p3, its name built by appending (prepending the letter to
// std::to_string draws a false -Wrestrict from GCC 12).
NodePtr numbered_atom(char letter, int i) {
  std::string name(1, letter);
  name += std::to_string(i);
  return PredicateApp::atom(name);
}

// p0 -> (p1 -> ... -> (pn -> p0)), built from the inside out.
NodePtr implication_chain(int n) {
  NodePtr f = PredicateApp::atom("p0");
  for (int i = n; i >= 0; --i) f = make_implies(numbered_atom('p', i), f);
  return f;
}

TEST(LJTSearch, EveryWaySearchesDerivationsDeeperThanTheStackCouldRecurse) {
  const NodePtr chain = implication_chain(100000);
  const constructive::SequentPtr seq = LJTProver::initial_sequent(chain, {});
  std::vector<std::string> rules;
  bool decided = true;
  on_small_stack(256 << 10, [&] {
    const LJTProver prover;
    for (LJTProver::SearchMode mode :
         {LJTProver::SearchMode::Plain, LJTProver::SearchMode::Adaptive, LJTProver::SearchMode::Guided}) {
      const constructive::LJTProofNodePtr root = prover.search(seq, nullptr, mode);
      rules.push_back(root ? root->rule() : "none");
      decided = decided && prover.provable(seq, mode);
    }
  });
  EXPECT_EQ(rules, std::vector<std::string>(3, "R_Imp"));
  EXPECT_TRUE(decided);
}

std::size_t distinct_nodes(const constructive::LJTProofNode& root) {
  std::unordered_set<const constructive::LJTProofNode*> seen{&root};
  std::vector<const constructive::LJTProofNode*> open{&root};
  while (!open.empty()) {
    const constructive::LJTProofNode* node = open.back();
    open.pop_back();
    for (const auto& premise : node->premises())
      if (seen.insert(premise.get()).second) open.push_back(premise.get());
  }
  return seen.size();
}

// The nodes come from an arena of the searching thread, which lets go of
// the search's own hold on them before the proof leaves it; the proof is
// then read and let go of on another thread (under ThreadSanitizer, a
// count of the arena's holders kept plainly past the search shows here).
// The formula, ~~(p1 | ~p1) & ... & ~~(p64 | ~p64), is a theorem whose proof
// takes a quick search past the sequents it derives without sharing them.
TEST(LJTSearch, AProofOutlivesItsSearchAndGoesToAnotherThread) {
  const constructive::SequentPtr seq = LJTProver::initial_sequent(families::lem_dneg(64), {});
  const LJTProver prover;
  for (LJTProver::SearchMode mode : {LJTProver::SearchMode::Adaptive, LJTProver::SearchMode::Guided}) {
    constructive::LJTProofNodePtr root = prover.search(seq, nullptr, mode);
    ASSERT_TRUE(root);
    std::size_t nodes = 0;
    std::thread([&nodes, proof = std::move(root)]() mutable {
      nodes = distinct_nodes(*proof);
      proof.reset();
    }).join();
    EXPECT_GT(nodes, 256u);
  }
}

TEST(LJTSearch, ASequentSharesTheAntecedentsItHasInCommonWithAnother) {
  using constructive::FormulaPool;
  using constructive::Sequent;
  auto pool = std::make_shared<FormulaPool>();
  for (int i = 0; i < 6; ++i) pool->add(numbered_atom('a', i));
  const std::vector<Sequent::Id> leaf_ids{0, 1, 2, 3, 4};
  auto leaf = std::make_shared<const Sequent>(pool, leaf_ids, 5);
  // a prefix of the leaf, then a sequent sharing two of those and keeping one of its own
  const std::vector<Sequent::Id> prefix{0, 1, 2, 3}, mixed{0, 1, 5};
  auto shorter = std::make_shared<const Sequent>(leaf, prefix.size(), prefix, 4);
  auto both = std::make_shared<const Sequent>(shorter, 2, mixed, 3);
  for (const auto& [sequent, ids] : {std::pair{shorter, prefix}, std::pair{both, mixed}}) {
    ASSERT_EQ(sequent->antecedent_count(), ids.size());
    for (std::size_t i = 0; i < ids.size(); ++i) EXPECT_EQ(sequent->antecedent_id(i), ids[i]);
  }
  EXPECT_EQ(*both, Sequent(std::vector<NodePtr>{(*pool)[0], (*pool)[1], (*pool)[5]}, (*pool)[3]));
  leaf.reset();
  shorter.reset();  // the shared indices outlive the sequents that made them
  EXPECT_EQ(both->antecedent_id(1), 1u);
}

}  // namespace
