// The clausifier's face: the connective steps (implication elimination,
// negation normal form) and the pipeline that runs every step in turn.  The
// quantifier steps are in clausifier_quantifiers.cpp, distribution and the
// reading of clauses in clausifier_clauses.cpp.
#include "prover/clausifier.hpp"

#include <memory>
#include <utility>

#include "core/interrupt.hpp"
#include "core/stack_guard.hpp"
#include "core/visitors.hpp"
#include "prover/formula_shape.hpp"

namespace prover {

using core::NodeKind;
using namespace shape;

// ---------------------------------------------------------------------------
// Implication elimination
// ---------------------------------------------------------------------------
namespace {

class ImplicationEliminator {
 public:
  NodePtr walk(const NodePtr& f) {
    return rewrite_once(shared_, f, [&](const core::Node& n) -> NodePtr {
      switch (n.kind()) {
        case NodeKind::Not: return std::make_shared<const core::Not>(walk(operand_of(n)));
        case NodeKind::Implies: {
          NodePtr a = walk(left_of(n));
          NodePtr b = walk(right_of(n));
          return make_binary(NodeKind::Or, std::make_shared<const core::Not>(std::move(a)), std::move(b));
        }
        case NodeKind::Iff: {
          NodePtr a = walk(left_of(n));
          NodePtr b = walk(right_of(n));
          NodePtr forward = make_binary(NodeKind::Or, std::make_shared<const core::Not>(a), b);
          NodePtr backward = make_binary(NodeKind::Or, std::make_shared<const core::Not>(b), a);
          return make_binary(NodeKind::And, std::move(forward), std::move(backward));
        }
        case NodeKind::And:
        case NodeKind::Or:
        case NodeKind::Forall:
        case NodeKind::Exists: return rebuilt_around(n, [this](const NodePtr& c) { return walk(c); });
        default: refuse("Unsupported formula node: ", n);
      }
    });
  }

 private:
  core::SharedNodeMemo<NodePtr> shared_;
};

}  // namespace

NodePtr eliminate_implications(const NodePtr& formula) { return ImplicationEliminator().walk(formula); }

// ---------------------------------------------------------------------------
// Negation normal form
// ---------------------------------------------------------------------------
namespace {

class NegationNormalizer {
 public:
  NodePtr walk(const NodePtr& f) {
    return rewrite_once(walked_, f, [&](const core::Node& n) -> NodePtr {
      switch (n.kind()) {
        case NodeKind::Not: return negated(operand_of(n), &f);
        case NodeKind::And:
        case NodeKind::Or:
        case NodeKind::Forall:
        case NodeKind::Exists: return rebuilt_around(n, [this](const NodePtr& c) { return walk(c); });
        case NodeKind::Implies:
        case NodeKind::Iff: return walk(eliminate_implications(f));
        default: refuse("Unsupported formula node: ", n);
      }
    });
  }

 private:
  // The normal form of the negation of `g`.  `written` is the negation node
  // of the argument when it stands there as written (not an intermediate
  // one), so that a negated atom comes back as that very node.
  NodePtr negated(const NodePtr& g, const NodePtr* written) {
    if (!written) {
      if (const NodePtr* done = negated_.find(g)) return *done;
    }
    core::RecursionGuard guard;
    const core::Node& n = *g;
    NodePtr result;
    switch (n.kind()) {
      case NodeKind::Not: return walk(operand_of(n));
      case NodeKind::And:
      case NodeKind::Or: {
        NodePtr a = negated(left_of(n), nullptr);
        NodeKind dual = n.kind() == NodeKind::And ? NodeKind::Or : NodeKind::And;
        result = make_binary(dual, std::move(a), negated(right_of(n), nullptr));
        break;
      }
      case NodeKind::Forall:
      case NodeKind::Exists: {
        const auto& q = quantifier_of(n);
        NodeKind dual = n.kind() == NodeKind::Forall ? NodeKind::Exists : NodeKind::Forall;
        result = make_quantifier(dual, q.variable(), negated(q.body(), nullptr));
        break;
      }
      case NodeKind::Implies:
      case NodeKind::Iff: result = negated(eliminate_implications(g), nullptr); break;
      case NodeKind::PredicateApp:
      case NodeKind::Equality:
        if (written) return *written;
        result = std::make_shared<const core::Not>(g);
        break;
      default: refuse("Unsupported negated formula operand: ", n);
    }
    if (written) return result;
    return negated_.store(g, std::move(result));
  }

  core::SharedNodeMemo<NodePtr> walked_, negated_;  // normal forms of subformulas and of their negations
};

}  // namespace

NodePtr to_nnf(const NodePtr& formula) { return NegationNormalizer().walk(formula); }

// ---------------------------------------------------------------------------
// The pipeline
// ---------------------------------------------------------------------------
namespace {

// The formula in conjunctive normal form, on its universal closure: every
// step but the reading of clauses.
NodePtr cnf_formula(const NodePtr& formula, core::SymbolRegistry* registry) {
  // Each step's result replaces the one before, so that at most two forms
  // of a large formula live at a time (and an error frees little).
  NodePtr f = eliminate_implications(formula);
  f = to_nnf(f);
  f = standardize_variables(f);
  // Renaming apart leaves the free variables as they are: they are the
  // universals of the closure.
  f = skolemize(f, registry, closure_variables(f));
  f = drop_universals(f);
  return distribute_cnf(f);
}

}  // namespace

std::vector<Clause> to_cnf(const NodePtr& formula, core::SymbolRegistry* registry) {
  return formula_to_clauses(cnf_formula(formula, registry));
}

std::vector<AtomClause> to_atom_cnf(const NodePtr& formula, core::SymbolRegistry* registry) {
  return formula_to_atom_clauses(cnf_formula(formula, registry));
}

std::vector<Clause> negate_and_clausify(const NodePtr& formula, core::SymbolRegistry* registry) {
  if (!formula->is_formula()) refuse("Unsupported formula node: ", *formula);
  return to_cnf(std::make_shared<const core::Not>(universal_closure(formula)), registry);
}

}  // namespace prover
