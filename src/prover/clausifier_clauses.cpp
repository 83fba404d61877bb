// The clausifier's last steps: | distributed over & (after counting what
// distribution will make, against the limits), and the conjuncts read as
// clauses, either as records (Clause) or as the bare literals a search takes
// in (AtomClause).
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/interrupt.hpp"
#include "core/release.hpp"
#include "core/stack_guard.hpp"
#include "prover/clausifier.hpp"
#include "prover/formula_shape.hpp"

namespace prover {

using core::NodeKind;
using namespace shape;

// ---------------------------------------------------------------------------
// Distribution
// ---------------------------------------------------------------------------
namespace {

// How many clauses, and literal occurrences over all of them, the
// conjunctive normal form of a quantifier-free formula has.
struct CnfCount {
  std::uint64_t clauses;
  std::uint64_t literals;
};

class CnfCounter {
 public:
  CnfCount count(const NodePtr& f) {
    if (const CnfCount* known = memo_.find(f)) return *known;
    core::RecursionGuard guard;
    const core::Node& n = *f;
    CnfCount result{1, 1};
    if (n.kind() == NodeKind::And || n.kind() == NodeKind::Or) {
      CnfCount a = count(left_of(n));
      CnfCount b = count(right_of(n));
      if (n.kind() == NodeKind::And) {
        result = {add_sat(a.clauses, b.clauses), add_sat(a.literals, b.literals)};
      } else {
        // Every clause of one side is joined with every clause of the other.
        result = {mul_sat(a.clauses, b.clauses),
                  add_sat(mul_sat(a.literals, b.clauses), mul_sat(b.literals, a.clauses))};
      }
      memo_.store(f, result);
    }
    return result;
  }

 private:
  core::SharedNodeMemo<CnfCount> memo_;
};

void check_cnf_size(const NodePtr& formula, const char* step) {
  CnfCount size = CnfCounter().count(formula);
  if (size.clauses > kMaxCnfClauses || size.literals > kMaxCnfLiterals)
    throw CnfTooLarge(std::string(step) + ": the conjunctive normal form would have " + count_text(size.clauses) +
                      " clauses with " + count_text(size.literals) + " literals, more than the limit of " +
                      std::to_string(kMaxCnfClauses) + " clauses or " + std::to_string(kMaxCnfLiterals) + " literals.");
}

class Distributor {
 public:
  NodePtr walk(const NodePtr& f) {
    return rewrite_once(shared_, f, [&](const core::Node& n) -> NodePtr {
      switch (n.kind()) {
        case NodeKind::Not: return f;
        case NodeKind::And: return binary_over(NodeKind::And, n, [this](const NodePtr& c) { return walk(c); });
        case NodeKind::Or: {
          NodePtr a = walk(left_of(n));
          NodePtr b = walk(right_of(n));
          return join(a, b);
        }
        default: refuse("Unsupported formula in CNF distribution: ", n);
      }
    });
  }

 private:
  // The disjunction of two formulas in conjunctive normal form, in that form:
  // a conjunction on the left is split first, then one on the right.
  NodePtr join(const NodePtr& left, const NodePtr& right) {
    core::RecursionGuard guard;
    if (left->kind() == NodeKind::And) {
      NodePtr a = join(left_of(*left), right);
      return make_binary(NodeKind::And, std::move(a), join(right_of(*left), right));
    }
    if (right->kind() == NodeKind::And) {
      NodePtr a = join(left, left_of(*right));
      return make_binary(NodeKind::And, std::move(a), join(left, right_of(*right)));
    }
    return make_binary(NodeKind::Or, left, right);
  }

  core::SharedNodeMemo<NodePtr> shared_;
};

}  // namespace

NodePtr distribute_cnf(const NodePtr& formula) {
  check_cnf_size(formula, "CNF distribution");
  return Distributor().walk(formula);
}

// ---------------------------------------------------------------------------
// Clause extraction
// ---------------------------------------------------------------------------
namespace {

// Reads the conjuncts of a formula in conjunctive normal form (the leaves of
// its And tree, left to right) as sets of literals of type Lit (Literal or
// SignedAtom: each literal once, at its first place), and hands each set to
// `take`.
template <typename Lit, typename LitHash, typename Take>
void for_each_clause(const NodePtr& formula, Take take) {
  check_cnf_size(formula, "Clause extraction");
  core::InterruptPoller poller;

  std::vector<const NodePtr*> conjuncts;
  std::vector<const NodePtr*> todo{&formula};
  while (!todo.empty()) {
    poller.poll();
    const NodePtr* f = todo.back();
    todo.pop_back();
    if ((*f)->kind() == NodeKind::And) {
      todo.push_back(&right_of(**f));
      todo.push_back(&left_of(**f));
    } else {
      conjuncts.push_back(f);
    }
  }

  for (const NodePtr* conjunct : conjuncts) {
    core::OrderedValueSet<Lit, LitHash> literals;
    todo.assign(1, conjunct);
    while (!todo.empty()) {
      poller.poll();
      const NodePtr& f = *todo.back();
      todo.pop_back();
      switch (f->kind()) {
        case NodeKind::Or:
          todo.push_back(&right_of(*f));
          todo.push_back(&left_of(*f));
          break;
        case NodeKind::Not:
          if (!is_atom(*operand_of(*f))) throw core::AssertionFailure();
          literals.insert(Lit(operand_of(*f), false));
          break;
        case NodeKind::PredicateApp:
        case NodeKind::Equality: literals.insert(Lit(f, true)); break;
        default: refuse("Unexpected formula inside clause: ", *f);
      }
    }
    take(std::move(literals));
  }
}

}  // namespace

std::vector<Clause> formula_to_clauses(const NodePtr& formula) {
  core::ReleaseOnUnwind<std::vector<Clause>> clauses;  // many small parts: freed off the path of an error
  for_each_clause<Literal, LiteralHash>(formula, [&](LiteralSet literals) {
    Clause clause(std::move(literals));
    if (!clause.is_tautology()) clauses->push_back(std::move(clause));
  });
  return std::move(*clauses);
}

std::vector<AtomClause> formula_to_atom_clauses(const NodePtr& formula) {
  core::ReleaseOnUnwind<std::vector<AtomClause>> clauses;
  for_each_clause<SignedAtom, SignedAtomHash>(formula,
                                              [&](const core::OrderedValueSet<SignedAtom, SignedAtomHash>& literals) {
                                                if (!has_complementary_pair(literals))
                                                  clauses->push_back(literals.items());
                                              });
  return std::move(*clauses);
}

}  // namespace prover
