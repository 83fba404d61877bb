/*
 * Maps input origins and inference rules to the engine's rules and proof names, counts the
 * weight-0 symbol's occurrences for the KBO weight, and reads syntax-tree literals into bank
 * atoms. Reading runs atom_of, then plain_atom, then term_of, then new_term_of, which calls
 * term_of again for each argument. term_of consults the clause's VarMap memo first, so a shared
 * subterm node is converted once. Variable indices come from that same VarMap in order of first
 * occurrence, so each clause needs a fresh VarMap. Input that the engine cannot represent raises
 * core::ValueError.
 */
#include "prover/engine_clauses.hpp"

#include <algorithm>
#include <string>

#include "core/exceptions.hpp"
#include "core/interrupt.hpp"
#include "core/stack_guard.hpp"

namespace prover::engine_parts {

Rule input_rule(InputClause::Origin origin) {
  switch (origin) {
    case InputClause::Origin::NegatedGoal: return Rule::NegatedGoal;
    case InputClause::Origin::Definition: return Rule::Definition;
    default: return Rule::Axiom;
  }
}

const char* rule_name(Rule rule) {
  switch (rule) {
    case Rule::Axiom: return "Axiom";
    case Rule::NegatedGoal: return "NegatedGoal";
    case Rule::Definition: return "Definition";
    case Rule::Resolution: return "BinaryResolution";
    case Rule::Factoring: return "Factoring";
    case Rule::Paramodulation: return "Paramodulation";
    case Rule::EqualityResolution: return "EqualityResolution";
    case Rule::EqualityFactoring: return "EqualityFactoring";
    case Rule::Demodulation: return "Demodulation";
  }
  return "";
}

// An iterative post-order walk. A term is counted only once all its children are: until then it
// stays on count_walk_ with its uncounted children pushed above it, and it is revisited after
// them. Results persist in zero_counts_ across calls until set_zero_weight_symbol clears them.
// Example with z the weight-0 symbol: z(x) counts 1, z(z(x)) counts 2, and h(z(z(x))) counts 2, so
// its KBO weight is 4 - 2 = 2.
std::uint32_t Terms::zero_weight_occurrences(TermId t) const {
  auto counted = [&](TermId u) { return u < zero_counts_.size() && zero_counts_[u] != kNone; };
  count_walk_.clear();
  count_walk_.push_back(t);
  while (!count_walk_.empty()) {
    const TermId u = count_walk_.back();
    if (counted(u)) {
      count_walk_.pop_back();
      continue;
    }
    // The sum is 64-bit so that adding children's counts cannot wrap before the cap below.
    std::uint64_t sum = is_zero_weight(u) ? 1 : 0;
    bool ready = true;
    if (!is_var(u))
      for (TermId c : bank_.children(u)) {
        if (!counted(c)) {
          ready = false;
          count_walk_.push_back(c);
        } else {
          sum += zero_counts_[c];
        }
      }
    // u stays on the stack and is summed again on a later visit, when its children are counted.
    if (!ready) continue;
    if (u >= zero_counts_.size()) zero_counts_.resize(std::max<std::size_t>(u + 1, zero_counts_.size() * 2), kNone);
    // Capping at the term's occurrence count keeps kbo_weight's subtraction from going below zero.
    zero_counts_[u] = static_cast<std::uint32_t>(std::min<std::uint64_t>(sum, bank_.weight(u)));
    count_walk_.pop_back();
  }
  return zero_counts_[t];
}

// Variables are compared structurally with core::equal, not by pointer; an unseen one takes the
// next index, so the first variable met gets 0.
std::uint32_t ClauseReader::VarMap::index_of(const core::VariablePtr& v) {
  for (std::uint32_t i = 0; i < vars.size(); ++i)
    if (core::equal(*vars[i], *v)) return i;
  vars.push_back(v);
  return static_cast<std::uint32_t>(vars.size() - 1);
}

// The memo is keyed by syntax node, so a node met again in the same clause returns its earlier
// term.
TermId ClauseReader::term_of(const core::NodePtr& n, VarMap& vars) {
  if (const TermId* known = vars.shared.find(n)) return *known;
  return vars.shared.store(n, new_term_of(n, vars));
}

TermId ClauseReader::new_term_of(const core::NodePtr& n, VarMap& vars) {
  core::RecursionGuard guard;  // terms nested too deep for the stack raise RecursionDepthError
  using core::NodeKind;
  switch (n->kind()) {
    case NodeKind::Variable: {
      auto v = core::as_ptr<core::Variable>(n);
      // Only individual variables are accepted; any other variable kind is rejected.
      if (v->var_kind() != core::VariableKind::INDIVIDUAL)
        throw core::ValueError("the resolution engine handles first-order clauses only");
      return terms_.var(vars.index_of(v), sort_id(v->sort()));
    }
    case NodeKind::Constant: {
      const auto& c = core::as<core::Constant>(*n);
      // A constant becomes a bank constant over a symbol of arity 0.
      return terms_.bank().constant(terms_.bank().symbol(c.name(), 0), sort_id(c.sort()));
    }
    case NodeKind::FunctionApp: {
      const auto& f = core::as<core::FunctionApp>(*n);
      if (!f.func().is_name()) throw core::ValueError("the resolution engine handles first-order clauses only");
      std::vector<TermId> args;
      for (const auto& a : f.args()) args.push_back(term_of(a, vars));
      SymId s = terms_.bank().symbol(f.func().name(), static_cast<std::uint32_t>(args.size()));
      return terms_.bank().function(s, args, sort_id(f.return_sort()));
    }
    default: throw core::ValueError(std::string("a term of the resolution engine cannot be a ") + n->class_name());
  }
}

TermId ClauseReader::atom_of(const core::NodePtr& atom, VarMap& vars, int* truth) {
  *truth = -1;
  if (atom->kind() == core::NodeKind::PredicateApp) {
    const auto& p = core::as<core::PredicateApp>(*atom);
    if (p.args().empty() && p.pred().is_name() && (p.pred().name() == "_bot" || p.pred().name() == "_top")) {
      *truth = p.pred().name() == "_top";
      return kNone;
    }
  }
  return plain_atom(atom, vars);
}

TermId ClauseReader::plain_atom(const core::NodePtr& atom, VarMap& vars) {
  if (atom->kind() == core::NodeKind::Equality) {
    const auto& e = core::as<core::Equality>(*atom);
    TermId sides[2] = {term_of(e.left(), vars), term_of(e.right(), vars)};
    if (terms_.sort_of(sides[0]) != terms_.sort_of(sides[1]))
      throw core::ValueError("the two sides of an equation have different sorts");
    // Set only after the sort check, so a rejected equation leaves the flag as it was.
    saw_equality_ = true;
    return terms_.equation(sides[0], sides[1]);
  }
  if (atom->kind() != core::NodeKind::PredicateApp)
    throw core::ValueError(std::string("a literal of the resolution engine cannot hold a ") + atom->class_name());
  const auto& p = core::as<core::PredicateApp>(*atom);
  if (!p.pred().is_name()) throw core::ValueError("the resolution engine handles first-order clauses only");
  std::vector<TermId> args;
  for (const auto& a : p.args()) args.push_back(term_of(a, vars));
  SymId s = terms_.bank().symbol(p.pred().name(), static_cast<std::uint32_t>(args.size()));
  return terms_.bank().predicate(s, args);
}

}  // namespace prover::engine_parts
