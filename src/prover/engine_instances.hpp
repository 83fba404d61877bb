// Instances of terms under the unifier's current bindings, weighed and
// compared without building them where that settles the question.
//
// The inferences unify first and check the ordering after (is the
// equation's instance still ordered, is the literal still maximal); the
// demodulator matches a unit's side first and checks that the other side's
// instance is below the subterm.  Both ask the same question of the same
// ordering: how two instances compare.  The weights and variable
// occurrences of the instances, read by walking the terms with the
// bindings, settle most cases; between instances equally heavy, the first
// argument where they differ decides, and only that argument's instances
// are built.  Ordering::compare answers the rest on built instances.
//
// Under a unifier's bindings both terms are instantiated (bindings are
// followed again and again); under a matching's, only the second (the
// pattern) is, once, and the first is the subject the pattern matched,
// whose variables the bindings leave alone even where their ids coincide
// with the pattern's.
//
// One per user (the search's inferences, the demodulator), on the search's
// thread; it leaves no binding behind.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "core/unify.hpp"
#include "prover/engine_clauses.hpp"
#include "prover/engine_ordering.hpp"

namespace prover::engine_parts {

class InstanceOrder {
 public:
  // Unifier: both terms stand for their instances; Matching: the second.
  enum class Bindings { Unifier, Matching };
  // The weight of an instance whose walk would take too long.
  static constexpr std::uint64_t kUnknownWeight = ~std::uint64_t{0};

  InstanceOrder(const Terms& terms, core::Unifier& unifier, Ordering& ordering)
      : terms_(terms), unifier_(unifier), ordering_(ordering) {}

  // The KBO weight of t's instance under the unifier's bindings, read
  // without building it, each of its variable occurrences adding `delta` to
  // its entry in balance(); kUnknownWeight when the walk would take more
  // than kInstanceWeightSteps steps (bindings that share much).
  std::uint64_t weight(TermId t, int delta);
  VariableBalance& balance() { return balance_; }
  // Whether every variable of t is bound (t's instance under a matching
  // introduces no variable).
  bool all_variables_bound(TermId t);

  // Whether s and t have the same instance: 1 yes, 0 no, -1 not known
  // within kInstanceWeightSteps steps.
  int equal(TermId s, TermId t, Bindings bindings);
  // The order of the instances of s and t, for instances equally heavy of
  // which neither has a variable occurring more often than the other
  // where that matters to the caller (the caller reads the weights and the
  // occurrences first): under one top symbol the first argument whose
  // instances differ decides, and only it is built; otherwise the whole
  // instances are built and compared.
  Order compare_as_heavy(TermId s, TermId t, Bindings bindings);

  // Whether the equation's instance σ(l) = σ(r), l its side `side`, has
  // σ(l) ⋠ σ(r) under the unifier's bindings.
  bool equation_ordered(TermId equation, std::uint32_t side);
  // Whether literal i of a clause without a selected literal is still
  // maximal (strictly: no other literal is as large) under the unifier's
  // bindings.
  bool maximal(const std::vector<Lit>& lits, std::uint32_t i, bool strict);

 private:
  // The weight of the heaviest term of the literal's instance (its atom, or
  // the heavier side of an equation), or kUnknownWeight.
  std::uint64_t heaviest_term(const Lit& l);
  TermId instance(TermId t, bool pattern, Bindings bindings);

  const Terms& terms_;
  core::Unifier& unifier_;
  Ordering& ordering_;
  VariableBalance balance_;                       // occurrences in one instance less the other's
  std::vector<TermId> walk_;                      // scratch of weight and all_variables_bound
  std::vector<std::pair<TermId, TermId>> pairs_;  // scratch of equal
};

}  // namespace prover::engine_parts
