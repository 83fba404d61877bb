// The antecedents of an LJT search (constructive/ljt_antecedents.hpp): the
// part of the list whose nested implications a choice found refuted follows
// the edits, so that it never holds one that was not found so.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "constructive/ljt_antecedents.hpp"
#include "constructive/ljt_table.hpp"
#include "core/ast.hpp"

namespace {

using namespace constructive::ljt_detail;
using core::make_implies;
using core::NodePtr;
using core::PredicateApp;

// `prefix` followed by the digits of `i` (built by appending: GCC 12 warns
// wrongly of overlapping copies in a literal + std::to_string).
std::string numbered(const char* prefix, int i) {
  std::string name(prefix);
  name += std::to_string(i);
  return name;
}

struct Formulas {
  FormulaTable table;
  Id atom(const std::string& name) { return table.intern(PredicateApp::atom(name)); }
  // (name -> b) -> c, a nested implication.
  Id nested(const std::string& name) {
    const NodePtr a = PredicateApp::atom(name), b = PredicateApp::atom("b"), c = PredicateApp::atom("c");
    return table.intern(make_implies(make_implies(a, b), c));
  }
};

std::optional<std::pair<std::size_t, std::uint32_t>> refuted(const Antecedents& gamma) {
  const std::optional<Antecedents::Refuted> part = gamma.refuted();
  if (!part) return std::nullopt;
  return std::make_pair(part->end, part->alternatives);
}

TEST(LJTAntecedents, TheRefutedPartFollowsTheEdits) {
  Formulas f;
  Antecedents gamma(f.table);
  const Id n1 = f.nested("n1"), x = f.atom("x"), n2 = f.nested("n2"), y = f.atom("y"), n3 = f.nested("n3");
  for (Id id : {n1, x, n2, y, n3}) gamma.push_back(id);
  EXPECT_EQ(refuted(gamma), std::nullopt);
  gamma.mark_refuted(4, 2);  // n1 and n2, before n3
  using Part = std::pair<std::size_t, std::uint32_t>;
  // Taken out and put back before its end: an atom, then a nested implication.
  gamma.erase_at(1);
  EXPECT_EQ(refuted(gamma), (Part{3, 2}));
  gamma.erase_at(1);
  EXPECT_EQ(refuted(gamma), (Part{2, 1}));
  gamma.insert_at(1, x);
  EXPECT_EQ(refuted(gamma), (Part{3, 1}));
  // Edits at or past its end leave it.
  gamma.erase_at(3);
  gamma.push_back(n2);
  EXPECT_EQ(refuted(gamma), (Part{3, 1}));
  gamma.pop_back();
  gamma.insert_at(3, n3);
  EXPECT_EQ(refuted(gamma), (Part{3, 1}));
  // A nested implication put back within it was not found refuted: the part ends.
  gamma.insert_at(2, n2);
  EXPECT_EQ(refuted(gamma), std::nullopt);
  // Taken from the end within it.
  gamma.mark_refuted(5, 3);
  gamma.pop_back();
  EXPECT_EQ(refuted(gamma), (Part{4, 2}));
  gamma.pop_back();
  gamma.pop_back();
  EXPECT_EQ(refuted(gamma), (Part{2, 1}));
}

TEST(LJTAntecedents, TheRefutedPartFollowsTheEditsOfAWideList) {
  // Past a few hundred formulas the list keeps a gap where it was edited
  // last; the part's end counts formulas, not places.
  Formulas f;
  Antecedents gamma(f.table);
  std::vector<Id> ids;
  for (int i = 0; i < 600; ++i) ids.push_back(i % 3 == 0 ? f.nested(numbered("n", i)) : f.atom(numbered("a", i)));
  for (Id id : ids) gamma.push_back(id);
  gamma.mark_refuted(300, 100);
  using Part = std::pair<std::size_t, std::uint32_t>;
  gamma.erase_at(450);
  gamma.erase_at(10);
  gamma.erase_at(3);  // a nested implication
  EXPECT_EQ(refuted(gamma), (Part{298, 99}));
  gamma.insert_at(3, ids[3]);
  EXPECT_EQ(refuted(gamma), std::nullopt);
  gamma.mark_refuted(299, 100);
  gamma.insert_at(10, ids[11]);
  gamma.insert_at(450, ids[450]);
  EXPECT_EQ(refuted(gamma), (Part{300, 100}));
  EXPECT_EQ(gamma.size(), 600u);
}

}  // namespace
