// Clause normal form of classical first-order formulas.
//
// The clauses are the values of prover/clause.hpp: records (Clause) for
// callers that keep or show them, or the bare literals (AtomClause) that a
// search reads into its own form.  Both forms of a formula hold the same
// literals in the same order.
//
// The pipeline (to_cnf) runs seven steps, each a public function:
//   eliminate_implications  A => B  to  ~A | B,  A <=> B  to  (~A | B) & (~B | A)
//   to_nnf                  negations pushed down onto the atoms
//   standardize_variables   every quantifier gets a variable of its own
//   skolemize               existentials replaced by Skolem constants/functions
//   drop_universals         universal quantifiers removed (variables left free)
//   distribute_cnf          | distributed over &
//   formula_to_clauses      the conjuncts as clauses, tautologies dropped
// The steps live in three files by concern: clausifier.cpp (the connective
// steps and the pipeline), clausifier_quantifiers.cpp (renaming apart,
// Skolemization, removal of universals) and clausifier_clauses.cpp
// (distribution and the reading of clauses).
//
// Skolem symbols are named "sk_c<n>" (constants) and "sk_f<n>" (functions)
// from two process-wide counters that persist between calls until
// reset_skolem_counters().  A counter value whose name the formula already
// uses, or that the signature holds, is skipped, so a Skolem symbol is
// always new.  The counters are atomic: concurrent Skolemizations never
// receive the same value.
//
// to_cnf reads the free variables of its formula as universally quantified
// (the universal closure), and negate_and_clausify negates that closure, so
// the clauses never say more than the formula.
//
// Distribution can grow exponentially; distribute_cnf (and so to_cnf) first
// counts the clauses and literal occurrences it will produce and raises
// ValueError (CnfTooLarge) beyond kMaxCnfClauses or kMaxCnfLiterals.  Steps
// that must unfold shared subformulas (renaming apart, Skolemization) refuse
// formulas whose tree exceeds kMaxTreeNodes.  to_definitional_cnf
// (definitional_cnf.hpp), for searches, names subformulas instead of
// distributing them.  Deep formulas raise RecursionDepthError.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/ast.hpp"
#include "core/limits.hpp"
#include "core/signature.hpp"
#include "prover/clause.hpp"

namespace prover {

// ---------------------------------------------------------------------------
// Limits
// ---------------------------------------------------------------------------
using core::limits::kMaxCnfClauses;
using core::limits::kMaxCnfLiterals;
using core::limits::kMaxTreeNodes;

// The formula is beyond one of these limits (ValueError to the host).  A
// count that exceeds 64 bits is written "more than 2^64".
class CnfTooLarge : public core::ValueError {
 public:
  using ValueError::ValueError;
};

// ---------------------------------------------------------------------------
// The seven steps.  Every step refuses a node it does not accept with
// core::ValueError, the step's message followed by the node's class text
// ("<class 'core.ast.Implies'>"); atoms come back as the very nodes given.
// ---------------------------------------------------------------------------

// "Unsupported formula node: "
NodePtr eliminate_implications(const NodePtr& formula);
// "Unsupported formula node: ", or for a negated operand
// "Unsupported negated formula operand: ".
NodePtr to_nnf(const NodePtr& formula);
// "Unsupported formula: ".  Fresh ids start above every id in the formula.
NodePtr standardize_variables(const NodePtr& formula);

// Skolemization.  `registry` (may be null) receives every new symbol, in
// the order they are made; a registration that raises SymbolClashError
// makes the symbol take the next counter value, any other engine error
// (std::runtime_error) of the registry is ignored; core::Interrupted,
// std::bad_alloc and other exceptions pass.  `enclosing` are universals
// that the formula stands under, outermost first: Skolem functions take them
// as their first arguments.  Other variables free in the formula are left in
// place (they are not arguments of Skolem functions).  The formula must be
// in negation normal form: a quantifier under a negation raises ValueError.
// Other nodes: "Unsupported formula in skolemization: ".
NodePtr skolemize(const NodePtr& formula, core::SymbolRegistry* registry = nullptr,
                  std::vector<core::VariablePtr> enclosing = {});
// Both counters start again at 0.
void reset_skolem_counters();
// The values that the next Skolem constant and function would draw.
std::uint64_t skolem_constant_counter();
std::uint64_t skolem_function_counter();

// "Unsupported formula: "; a quantifier under a negation raises ValueError.
NodePtr drop_universals(const NodePtr& formula);
// "Unsupported formula in CNF distribution: "; ValueError beyond the limits.
NodePtr distribute_cnf(const NodePtr& formula);
// "Unexpected formula inside clause: "; AssertionFailure for a negation of
// a non-atom.  The clauses of the conjuncts, left to right, tautologies left out.
std::vector<Clause> formula_to_clauses(const NodePtr& formula);
// The same clauses as bare literals, each clause's in its fixed order.
std::vector<AtomClause> formula_to_atom_clauses(const NodePtr& formula);

// The pipeline, on the universal closure of `formula`.
std::vector<Clause> to_cnf(const NodePtr& formula, core::SymbolRegistry* registry = nullptr);
// The same clauses (and Skolem symbols) as bare literals, for a search.
std::vector<AtomClause> to_atom_cnf(const NodePtr& formula, core::SymbolRegistry* registry = nullptr);
// to_cnf of the negation of the universal closure of `formula`.
std::vector<Clause> negate_and_clausify(const NodePtr& formula, core::SymbolRegistry* registry = nullptr);

}  // namespace prover
