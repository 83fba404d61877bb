// The clausifier's quantifier steps: bound variables renamed apart,
// existentials replaced by Skolem terms (with the process-wide counters of
// their names), universals dropped.  Renaming apart and Skolemization unfold
// shared subformulas, so both first check the formula's size as a tree.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "core/interrupt.hpp"
#include "core/node_walk.hpp"
#include "core/stack_guard.hpp"
#include "core/visitors.hpp"
#include "prover/clausifier.hpp"
#include "prover/formula_shape.hpp"

namespace prover {

using core::NodeKind;
using namespace shape;

namespace {

// The number of formula nodes of `formula` as a tree (shared subformulas
// counted at every occurrence), computed over its distinct nodes.
std::uint64_t tree_size(const NodePtr& formula, core::SharedNodeMemo<std::uint64_t>& memo) {
  if (const std::uint64_t* known = memo.find(formula)) return *known;
  core::RecursionGuard guard;
  const core::Node& n = *formula;
  std::uint64_t size = 1;
  if (n.kind() == NodeKind::Not) {
    size = add_sat(1, tree_size(operand_of(n), memo));
  } else if (core::is_binary(n.kind())) {
    size = add_sat(1, add_sat(tree_size(left_of(n), memo), tree_size(right_of(n), memo)));
  } else if (core::is_quantifier(n.kind())) {
    size = add_sat(1, tree_size(quantifier_of(n).body(), memo));
  } else {
    return 1;
  }
  return memo.store(formula, size);
}

void check_tree_size(const NodePtr& formula, const char* step) {
  if (!formula->is_formula()) return;
  core::SharedNodeMemo<std::uint64_t> memo;
  std::uint64_t size = tree_size(formula, memo);
  if (size > kMaxTreeNodes)
    throw CnfTooLarge(std::string(step) + ": the formula has " + count_text(size) +
                      " nodes once its shared subformulas are unfolded, more than the limit of " +
                      std::to_string(kMaxTreeNodes) + ".");
}

}  // namespace

// ---------------------------------------------------------------------------
// Renaming bound variables apart
// ---------------------------------------------------------------------------
namespace {

class VariableStandardizer {
 public:
  // Fresh ids start above `largest_id`.
  explicit VariableStandardizer(std::int64_t largest_id) : last_id_(largest_id) {}

  NodePtr walk(const NodePtr& f) {
    core::RecursionGuard guard;
    const core::Node& n = *f;
    switch (n.kind()) {
      case NodeKind::PredicateApp:
      case NodeKind::Equality: return rename_in_atom(f);
      case NodeKind::Not: return std::make_shared<const core::Not>(walk(operand_of(n)));
      case NodeKind::And:
      case NodeKind::Or:
      case NodeKind::Implies:
      case NodeKind::Iff: {
        return binary_over(n.kind(), n, [this](const NodePtr& c) { return walk(c); });
      }
      case NodeKind::Forall:
      case NodeKind::Exists: {
        const auto& q = quantifier_of(n);
        const core::VariablePtr& old_var = q.variable();
        auto fresh = core::Variable::make(take_id(), old_var->var_kind(), old_var->sort());
        auto& stack = renamings_[old_var];
        stack.push_back(fresh);
        struct Pop {
          std::vector<core::VariablePtr>& stack;
          ~Pop() { stack.pop_back(); }
        } pop{stack};
        return make_quantifier(n.kind(), fresh, walk(q.body()));
      }
      default: refuse("Unsupported formula: ", n);
    }
  }

 private:
  std::int64_t take_id() { return last_id_ = core::fresh_id_after(last_id_); }

  // The atom with the variables that enclosing quantifiers renamed replaced
  // by their innermost fresh variables (through the substitution of core).
  NodePtr rename_in_atom(const NodePtr& atom) {
    const core::VarSetPtr vars = core::FreeVariableWalk().of(atom);
    Substitution renaming;
    for (const auto& var : *vars) {
      auto it = renamings_.find(var);
      if (it != renamings_.end() && !it->second.empty()) renaming.set(var, it->second.back());
    }
    if (renaming.empty()) return atom;
    return core::substitute_formula(atom, renaming);
  }

  std::int64_t last_id_;
  // For each bound variable of the argument, the fresh variables of the
  // quantifiers binding it that enclose the current node, innermost last.
  std::unordered_map<core::VariablePtr, std::vector<core::VariablePtr>, core::NodeHash, core::NodeEq> renamings_;
};

}  // namespace

NodePtr standardize_variables(const NodePtr& formula) {
  check_tree_size(formula, "Renaming apart");
  std::int64_t largest = 0;
  for (const auto& var : core::free_variables(formula)) largest = std::max(largest, var->id());
  for (const auto& var : core::bound_variables(*formula)) largest = std::max(largest, var->id());
  return VariableStandardizer(largest).walk(formula);
}

// ---------------------------------------------------------------------------
// Skolemization
// ---------------------------------------------------------------------------
namespace {

std::atomic<std::uint64_t> g_skolem_constant_counter{0};
std::atomic<std::uint64_t> g_skolem_function_counter{0};

// Names in the formula that a Skolem symbol could collide with (only those
// beginning with "sk_" can), over its distinct nodes.
std::unordered_set<std::string> skolem_like_names(const NodePtr& formula) {
  std::unordered_set<std::string> names;
  auto note = [&](const std::string& name) {
    if (name.size() > 3 && name.compare(0, 3, "sk_") == 0) names.insert(name);
  };
  core::for_each_distinct_node(*formula, [&](const core::Node& n) {
    if (n.kind() == NodeKind::Constant) note(core::as<core::Constant>(n).name());
    const core::Application* app = core::as_application(n);
    if (app && app->symbol().is_name()) note(app->symbol().name());
  });
  return names;
}

class Skolemizer {
 public:
  Skolemizer(const NodePtr& formula, std::vector<core::VariablePtr> closure, core::SymbolRegistry* registry)
      : formula_(formula), outer_(std::move(closure)), registry_(registry) {}

  NodePtr walk(const NodePtr& f, bool under_negation) {
    core::RecursionGuard guard;
    const core::Node& n = *f;
    switch (n.kind()) {
      case NodeKind::PredicateApp:
      case NodeKind::Equality: return f;
      case NodeKind::Not: return std::make_shared<const core::Not>(walk(operand_of(n), true));
      case NodeKind::And:
      case NodeKind::Or: {
        return binary_over(n.kind(), n, [&](const NodePtr& c) { return walk(c, under_negation); });
      }
      case NodeKind::Forall: {
        if (under_negation) refuse_negated(n);
        const auto& q = quantifier_of(n);
        outer_.push_back(q.variable());
        struct Pop {
          std::vector<core::VariablePtr>& outer;
          ~Pop() { outer.pop_back(); }
        } pop{outer_};
        return make_quantifier(NodeKind::Forall, q.variable(), walk(q.body(), false));
      }
      case NodeKind::Exists: {
        if (under_negation) refuse_negated(n);
        const auto& q = quantifier_of(n);
        NodePtr body = core::substitute_formula(q.body(), Substitution{{q.variable(), skolem_term(*q.variable())}});
        return walk(body, false);
      }
      default: refuse("Unsupported formula in skolemization: ", n);
    }
  }

 private:
  [[noreturn]] static void refuse_negated(const core::Node& n) {
    refuse("Skolemization needs negation normal form; a quantifier stands under a negation: ", n);
  }

  // A new Skolem constant, or a Skolem function of the enclosing universals,
  // of the variable's sort; registered when a registry was given.
  NodePtr skolem_term(const core::Variable& var) {
    if (!names_known_) {
      used_names_ = skolem_like_names(formula_);
      names_known_ = true;
    }
    const bool constant = outer_.empty();
    std::vector<core::SortPtr> argument_sorts;
    std::vector<NodePtr> args;
    for (const auto& universal : outer_) {
      argument_sorts.push_back(universal->sort());
      args.push_back(universal);
    }
    const auto arity = static_cast<std::int64_t>(args.size());
    for (;;) {
      std::uint64_t n = (constant ? g_skolem_constant_counter : g_skolem_function_counter).fetch_add(1);
      std::string name = (constant ? "sk_c" : "sk_f") + std::to_string(n);
      if (used_names_.count(name) || (registry_ && registry_->holds_name(name))) continue;
      NodePtr term = constant ? NodePtr(core::Constant::make(name, var.sort()))
                              : NodePtr(core::FunctionApp::make(core::Symbol(name), arity, args, var.sort()));
      if (register_symbol(name, constant, arity, argument_sorts, var.sort())) return term;
    }
  }

  // False when the registry says the name is taken; every other failure of
  // the registry is ignored.
  bool register_symbol(const std::string& name, bool constant, std::int64_t arity,
                       const std::vector<core::SortPtr>& argument_sorts, const core::SortPtr& sort) {
    if (!registry_) return true;
    try {
      if (constant)
        registry_->register_constant(name, sort);
      else
        registry_->register_function(name, arity, argument_sorts, sort);
    } catch (const core::SymbolClashError&) {
      return false;
    } catch (const std::runtime_error&) {
      // A registry that fails otherwise does not stop Skolemization.  (The
      // engine's errors are runtime errors; interruption, exhausted memory
      // and a host's own pending exceptions are not, and pass.)
    }
    return true;
  }

  const NodePtr& formula_;
  std::vector<core::VariablePtr> outer_;  // enclosing universals, outermost first
  core::SymbolRegistry* registry_;
  std::unordered_set<std::string> used_names_;
  bool names_known_ = false;
};

}  // namespace

NodePtr skolemize(const NodePtr& formula, core::SymbolRegistry* registry, std::vector<core::VariablePtr> enclosing) {
  check_tree_size(formula, "Skolemization");
  return Skolemizer(formula, std::move(enclosing), registry).walk(formula, false);
}

void reset_skolem_counters() {
  g_skolem_constant_counter.store(0);
  g_skolem_function_counter.store(0);
}

std::uint64_t skolem_constant_counter() { return g_skolem_constant_counter.load(); }
std::uint64_t skolem_function_counter() { return g_skolem_function_counter.load(); }

// ---------------------------------------------------------------------------
// Removal of universals
// ---------------------------------------------------------------------------
namespace {

class UniversalDropper {
 public:
  NodePtr walk(const NodePtr& f, bool under_negation) {
    return rewrite_once(shared_[under_negation], f, [&](const core::Node& n) -> NodePtr {
      switch (n.kind()) {
        case NodeKind::Forall:
          if (under_negation) refuse_negated(n);
          return walk(quantifier_of(n).body(), false);
        case NodeKind::Exists: {
          if (under_negation) refuse_negated(n);
          const auto& q = quantifier_of(n);
          return make_quantifier(NodeKind::Exists, q.variable(), walk(q.body(), false));
        }
        case NodeKind::Not: return std::make_shared<const core::Not>(walk(operand_of(n), true));
        case NodeKind::And:
        case NodeKind::Or: return binary_over(n.kind(), n, [&](const NodePtr& c) { return walk(c, under_negation); });
        default: refuse("Unsupported formula: ", n);
      }
    });
  }

 private:
  [[noreturn]] static void refuse_negated(const core::Node& n) {
    refuse("Removal of universals needs negation normal form; a quantifier stands under a negation: ", n);
  }
  std::array<core::SharedNodeMemo<NodePtr>, 2> shared_;  // by under_negation
};

}  // namespace

NodePtr drop_universals(const NodePtr& formula) { return UniversalDropper().walk(formula, false); }

}  // namespace prover
