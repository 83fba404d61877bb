// The formula families of the clausifier benchmarks, for
// bench/bench_clausifier.cpp: the C++ twin of the families of
// bench/bench_clausifier.py, which builds the very same formulas with the
// same pseudo-random draws (tests/test_bench_twins.py holds the two to it;
// keep them in step).
//   alternation n  ∀x0 ∃y0 … ∀x(n-1) ∃y(n-1) ⋀_i (R(xi, yi) ∨ ¬R(yi, x(i+1 mod n))):
//                  Skolem functions of up to n arguments
//   wide_and n     ∀x ∀y ⋀_i (P(x, ci) ∨ ¬Q(f(x), g(y, ci)) ∨ Ri(y)): n clauses
//   wide_or n      ∀x ⋁_i ±Pi(x, f(c(i mod 5))): one clause of n literals
//   iff_chain n    ∀x (…((P0(x) ⇔ P1(x)) ⇔ P2(x)) … ⇔ P(n-1)(x))
//   imp_chain n    ∀x ∃y (D0 ⇒ (D1 ⇒ … ⇒ D(n-1))), Di = Pi(x, y) ∨ Qi(y):
//                  2^(n-1) clauses
//   RandomFormulas seeded random first-order formulas of a given depth
// Wide conjunctions and disjunctions are balanced trees.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/ast.hpp"

namespace clausifier_families {

using core::NodeKind;
using core::NodePtr;

// splitmix64: the Python side draws the same numbers.
class Draws {
 public:
  explicit Draws(std::uint64_t seed) : state_(seed) {}
  std::uint64_t below(std::uint64_t n) { return next() % n; }

 private:
  std::uint64_t next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
  }
  std::uint64_t state_;
};

// ---------------------------------------------------------------------------
// Building blocks
// ---------------------------------------------------------------------------
inline core::VariablePtr var(std::int64_t id) { return core::Variable::make(id); }
inline NodePtr cst(const std::string& name) { return core::Constant::make(name); }
inline NodePtr fun(const std::string& name, std::vector<NodePtr> args) {
  auto n = static_cast<std::int64_t>(args.size());
  return core::FunctionApp::make(core::Symbol(name), n, std::move(args));
}
inline NodePtr pred(const std::string& name, std::vector<NodePtr> args) {
  auto n = static_cast<std::int64_t>(args.size());
  return core::PredicateApp::make(name, n, std::move(args));
}
inline NodePtr quant(NodeKind kind, const core::VariablePtr& v, NodePtr body) {
  return core::Quantifier::make(kind, v, std::move(body));
}
inline NodePtr binary(NodeKind kind, NodePtr l, NodePtr r) {
  return core::BinaryFormula::make(kind, std::move(l), std::move(r));
}

inline NodePtr balanced(NodeKind kind, const std::vector<NodePtr>& items, std::size_t lo, std::size_t hi) {
  if (hi - lo == 1) return items[lo];
  std::size_t mid = lo + (hi - lo) / 2;
  NodePtr left = balanced(kind, items, lo, mid);
  return binary(kind, std::move(left), balanced(kind, items, mid, hi));
}
inline NodePtr balanced(NodeKind kind, const std::vector<NodePtr>& items) {
  return balanced(kind, items, 0, items.size());
}

inline NodePtr left_nested(NodeKind kind, const std::vector<NodePtr>& items) {
  NodePtr out = items.front();
  for (std::size_t i = 1; i < items.size(); ++i) out = binary(kind, out, items[i]);
  return out;
}

inline NodePtr right_nested(NodeKind kind, const std::vector<NodePtr>& items) {
  NodePtr out = items.back();
  for (std::size_t i = items.size() - 1; i-- > 0;) out = binary(kind, items[i], out);
  return out;
}

// "P3": built by appending (prepending the prefix to std::to_string draws a
// false -Wrestrict from GCC 12).
inline std::string indexed(const char* prefix, std::uint64_t i) {
  std::string name = prefix;
  name += std::to_string(i);
  return name;
}

// ---------------------------------------------------------------------------
// Families
// ---------------------------------------------------------------------------
inline NodePtr alternation(int n) {
  std::vector<NodePtr> parts;
  for (int i = 0; i < n; ++i) {
    NodePtr x = var(2 * i), y = var(2 * i + 1), next_x = var(2 * ((i + 1) % n));
    parts.push_back(core::make_or(pred("R", {x, y}), core::make_not(pred("R", {y, next_x}))));
  }
  NodePtr body = balanced(NodeKind::And, parts);
  for (int i = n - 1; i >= 0; --i)
    body = quant(NodeKind::Forall, var(2 * i), quant(NodeKind::Exists, var(2 * i + 1), body));
  return body;
}

inline NodePtr wide_and(int n) {
  auto x = var(0), y = var(1);
  std::vector<NodePtr> parts;
  for (int i = 0; i < n; ++i) {
    NodePtr c = cst(indexed("c", i));
    NodePtr first = pred("P", {x, c});
    NodePtr second = core::make_not(pred("Q", {fun("f", {x}), fun("g", {y, c})}));
    parts.push_back(core::make_or(core::make_or(first, second), pred(indexed("R", i), {y})));
  }
  return quant(NodeKind::Forall, x, quant(NodeKind::Forall, y, balanced(NodeKind::And, parts)));
}

inline NodePtr wide_or(int n) {
  auto x = var(0);
  std::vector<NodePtr> literals;
  for (int i = 0; i < n; ++i) {
    NodePtr atom = pred(indexed("P", i), {x, fun("f", {cst(indexed("c", i % 5))})});
    literals.push_back(i % 2 ? core::make_not(atom) : atom);
  }
  return quant(NodeKind::Forall, x, balanced(NodeKind::Or, literals));
}

inline NodePtr iff_chain(int n) {
  auto x = var(0);
  std::vector<NodePtr> atoms;
  for (int i = 0; i < n; ++i) atoms.push_back(pred(indexed("P", i), {x}));
  return quant(NodeKind::Forall, x, left_nested(NodeKind::Iff, atoms));
}

inline NodePtr imp_chain(int n) {
  auto x = var(0), y = var(1);
  std::vector<NodePtr> links;
  for (int i = 0; i < n; ++i) links.push_back(core::make_or(pred(indexed("P", i), {x, y}), pred(indexed("Q", i), {y})));
  return quant(NodeKind::Forall, x, quant(NodeKind::Exists, y, right_nested(NodeKind::Implies, links)));
}

// Random formulas; every draw is made in a fixed order (never two in one
// expression), as the Python side makes them.
class RandomFormulas {
 public:
  explicit RandomFormulas(std::uint64_t seed) : draws_(seed) {}

  NodePtr formula(int depth) {
    std::uint64_t choice = depth == 0 ? 0 : draws_.below(8);
    switch (choice) {
      case 0: return atom();
      case 1: return core::make_not(formula(depth - 1));
      case 2:
      case 3:
      case 4:
      case 5: {
        static const NodeKind kinds[] = {NodeKind::And, NodeKind::Or, NodeKind::Implies, NodeKind::Iff};
        NodePtr left = formula(depth - 1);
        NodePtr right = formula(depth - 1);
        return binary(kinds[choice - 2], std::move(left), std::move(right));
      }
      default: {
        auto v = var(static_cast<std::int64_t>(draws_.below(3)));
        NodePtr body = formula(depth - 1);
        return quant(choice == 6 ? NodeKind::Forall : NodeKind::Exists, v, std::move(body));
      }
    }
  }

 private:
  NodePtr atom() {
    std::uint64_t j = draws_.below(4);
    std::vector<NodePtr> args;
    for (std::uint64_t k = 0; k < j % 3; ++k) args.push_back(term(2));
    return pred(indexed("P", j), std::move(args));
  }

  NodePtr term(int depth) {
    std::uint64_t choice = depth == 0 ? 0 : draws_.below(4);
    if (choice < 2) return var(static_cast<std::int64_t>(draws_.below(3)));
    if (choice == 2) return cst(indexed("c", draws_.below(2)));
    std::uint64_t g = draws_.below(2);
    std::vector<NodePtr> args;
    for (std::uint64_t k = 0; k <= g; ++k) args.push_back(term(depth - 1));
    return fun(indexed("f", g), std::move(args));
  }

  Draws draws_;
};

}  // namespace clausifier_families
