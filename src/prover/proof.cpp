/*
 * Checks a recorded refutation one step at a time. check_derivation walks the steps in order,
 * checks each rule's parent count and that every parent is an earlier step, then asks follows
 * whether the step's clause can be re-derived. Demodulation goes to its own checker. Every other
 * rule regenerates all of its conclusions from the parents, and each one is compared with the
 * recorded clause by same_clause, which pairs literals one to one under a variable renaming. The
 * interrupt poller is polled for each step and each candidate conclusion.
 */
#include "prover/proof.hpp"

#include <optional>

#include "core/exceptions.hpp"
#include "core/interrupt.hpp"
#include "core/substitutions.hpp"
#include "prover/proof_compare.hpp"
#include "prover/proof_demodulation.hpp"
#include "prover/rules.hpp"

namespace prover {
namespace {

using Conclusions = std::vector<Clause>;

bool is_equation(const Literal& l) { return l.atom()->kind() == core::NodeKind::Equality; }
const core::Equality& equation(const Literal& l) { return core::as<core::Equality>(*l.atom()); }

// The clause without its literal at `skip`, plus `extra`.
Clause without(const Clause& c, std::size_t skip, const std::optional<Literal>& extra = std::nullopt) {
  // The kept literals stay in their order and `extra` goes last: for [A, B, C], skip 1 and extra
  // D, the result is [A, C, D].
  std::vector<Literal> lits;
  for (std::size_t i = 0; i < c.literals().size(); ++i)
    if (i != skip) lits.push_back(c.literals()[i]);
  if (extra) lits.push_back(*extra);
  return Clause(lits);
}

// From C ∨ s ≠ t with σ = mgu(s, t): Cσ.
Conclusions equality_resolvents(const Clause& c) {
  Conclusions out;
  for (std::size_t i = 0; i < c.literals().size(); ++i) {
    const Literal& l = c.literals()[i];
    if (l.positive() || !is_equation(l)) continue;
    // A failed unification throws, and the empty catch just skips that literal, so a clause with
    // no unifiable negative equation gives no resolvents.
    try {
      core::Substitution sigma = core::unify_terms(equation(l).left(), equation(l).right());
      out.push_back(without(c, i).substitute(sigma));
    } catch (const core::UnificationError&) {
    }
  }
  return out;
}

// From C ∨ s = t ∨ u = v with σ = mgu(s, u): (C ∨ t ≠ v ∨ u = v)σ, each
// equation taken both ways round.
Conclusions equality_factors(const Clause& c) {
  Conclusions out;
  const auto& lits = c.literals();
  for (std::size_t i = 0; i < lits.size(); ++i) {
    if (!lits[i].positive() || !is_equation(lits[i])) continue;
    for (std::size_t j = 0; j < lits.size(); ++j) {
      if (j == i || !lits[j].positive() || !is_equation(lits[j])) continue;
      const auto& first = equation(lits[i]);
      const auto& second = equation(lits[j]);
      // si and sj choose which side of each equation plays s and u, so each ordered pair (i, j) is
      // tried four ways; j also runs over every other positive equation, so each pair is tried
      // with either equation dropped.
      for (int si = 0; si < 2; ++si) {
        for (int sj = 0; sj < 2; ++sj) {
          const core::NodePtr& s = si ? first.right() : first.left();
          const core::NodePtr& t = si ? first.left() : first.right();
          const core::NodePtr& u = sj ? second.right() : second.left();
          const core::NodePtr& v = sj ? second.left() : second.right();
          try {
            core::Substitution sigma = core::unify_terms(s, u);
            // The literal at i is dropped, the one at j stays, and t ≠ v is added before σ is
            // applied.
            out.push_back(without(c, i, Literal(core::Equality::make(t, v), false)).substitute(sigma));
          } catch (const core::UnificationError&) {
          }
        }
      }
    }
  }
  return out;
}

// What the rule derives from the parents (a rule of one or two parents
// other than Demodulation).
Conclusions conclusions(const std::string& rule, const std::vector<const Clause*>& parents,
                        core::InterruptPoller& poller) {
  Conclusions out;
  if (rule == "BinaryResolution") {
    // parents[0] and parents[1] are passed in recorded order, so for Paramodulation the equation's
    // clause must be the first parent.
    for (auto& r : resolve_clauses(*parents[0], *parents[1], &poller)) out.push_back(std::move(r.clause));
  } else if (rule == "Factoring") {
    for (auto& r : factor_clause(*parents[0], &poller)) out.push_back(std::move(r.clause));
  } else if (rule == "Paramodulation") {
    for (auto& r : paramodulate(*parents[0], *parents[1], &poller)) out.push_back(std::move(r.clause));
  } else if (rule == "EqualityResolution") {
    out = equality_resolvents(*parents[0]);
  } else if (rule == "EqualityFactoring") {
    out = equality_factors(*parents[0]);
  }
  return out;
}

// Whether the step's clause follows from its parents by its rule.
bool follows(const ProofStep& step, const std::vector<const Clause*>& parents, core::InterruptPoller& poller) {
  if (step.rule == "Demodulation")
    return proof_check::follows_by_demodulation(*parents[0], *parents[1], step.clause, poller);
  for (const Clause& derived : conclusions(step.rule, parents, poller)) {
    poller.poll();
    if (proof_check::same_clause(derived, step.clause, poller)) return true;
  }
  return false;
}

int parent_count(const std::string& rule) {
  // Unknown names give -1, which check_derivation rejects before anything reads `parents`; an
  // accepted step always has exactly as many parents as conclusions and follows index.
  if (rule == "Axiom" || rule == "NegatedGoal" || rule == "Definition") return 0;
  if (rule == "BinaryResolution" || rule == "Paramodulation" || rule == "Demodulation") return 2;
  if (rule == "Factoring" || rule == "EqualityResolution" || rule == "EqualityFactoring") return 1;
  return -1;
}

}  // namespace

std::string check_derivation(const ProofDAG& proof) {
  if (proof.steps.empty()) return "the derivation has no steps";
  core::InterruptPoller poller;
  for (std::size_t i = 0; i < proof.steps.size(); ++i) {
    poller.poll();
    const ProofStep& step = proof.steps[i];
    std::string where = "step " + std::to_string(i) + " (" + step.rule + ")";
    int expected = parent_count(step.rule);
    if (expected < 0) return where + ": unknown rule";
    if (static_cast<int>(step.parents.size()) != expected)
      return where + ": takes " + std::to_string(expected) + " parent(s), has " + std::to_string(step.parents.size());
    std::vector<const Clause*> parents;
    for (std::int64_t p : step.parents) {
      // Requiring p < i rules out self and forward references, so every parent was itself checked
      // earlier.
      if (p < 0 || static_cast<std::size_t>(p) >= i)
        return where + ": parent " + std::to_string(p) + " is not an earlier step";
      parents.push_back(&proof.steps[static_cast<std::size_t>(p)].clause);
    }
    // Steps with no parents are accepted as given and are not compared with any premise.
    if (expected == 0) continue;
    if (!follows(step, parents, poller))
      return where + ": " + step.clause.to_string() + " does not follow from its parents";
  }
  // The end clause is only checked once every step has passed; the empty string means the whole
  // derivation holds.
  if (!proof.steps.back().clause.is_empty()) return "the derivation does not end in the empty clause";
  return {};
}

}  // namespace prover
