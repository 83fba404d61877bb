// The relational translation of IPC into classical first-order logic, its
// frame axioms, and the classical problem of an intuitionistic one: what a
// prover hands to the classical engine.
//
// A formula is read at a world: an atom P becomes the one-place atom P(w),
// and an implication or a negation quantifies over the worlds that the
// relation "R" reaches from w.  The frame axioms make "R" a preorder and
// every atom monotone along it, as in a Kripke model.
//
// A problem is assembled in two steps, so that a caller can register the
// problem's symbols between them (the relation "R" of arity 2, one
// predicate of arity 1 per atom name, the root world "w0"):
//   1. normalized_problem: the target and the premises normalised, and the
//      names of their atoms;
//   2. translate_problem: the target and each premise translated at the root
//      world (the world variables of each numbered from 1), and the frame
//      axioms of the names.
// The classical engine proves the translated target from the frame axioms
// followed by the translated premises (engine_premises).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/ast.hpp"
#include "core/limits.hpp"

namespace constructive {

// tau(f, world): atoms become one-place atoms at the world, implications and
// negations quantify over the worlds that "R" reaches.  `counter` is the id
// of the next world variable and is raised for each one made (also when a
// later step fails).  A formula that is not propositional (an atom with
// arguments, an equality, a quantifier) raises ValueError naming its class:
// reading it classically would drop what it says.
// A formula of more than kMaxTranslatedNodes nodes as a tree (shared
// subformulas counted at every occurrence, as the translation writes them)
// raises ValueError.
using core::limits::kMaxTranslatedNodes;
core::NodePtr translate_ipc_to_fol(const core::NodePtr& f, const core::NodePtr& world, std::int64_t& counter);

// The names of the atoms of a formula, in order of first appearance, without
// falsum's and verum's names; quantifiers and equalities are not looked into.
std::vector<std::string> predicate_names(const core::NodePtr& f);

// Reflexivity and transitivity of "R", then one monotonicity axiom per
// distinct name (sorted), skipping "R", "_bot" and "_top".
std::vector<core::NodePtr> frame_axioms(std::vector<std::string> names);

struct TranslationProblem {
  core::NodePtr target_ipc;                 // the target, normalised
  std::vector<core::NodePtr> premises_ipc;  // the premises, normalised, in order
  std::vector<std::string> atom_names;      // of the target and the premises, distinct, ascending
  core::NodePtr target_fol;                 // the target translated at the root world
  std::vector<core::NodePtr> premises_fol;  // the premises translated at the root world, in order
  std::vector<core::NodePtr> frame_axioms;  // of "R" and of the atom names

  // What the engine proves the target from: the frame axioms, then the
  // translated premises.
  std::vector<core::NodePtr> engine_premises() const;
};

// The root world: the constant "w0" of sort Ind.
core::NodePtr root_world();

// Step 1: the normalised target and premises and their atom names.
TranslationProblem normalized_problem(const core::NodePtr& target, const std::vector<core::NodePtr>& premises);

// Step 2: the translations and the frame axioms.  Errors as translate_ipc_to_fol's.
void translate_problem(TranslationProblem& problem);

// Both steps.
TranslationProblem translation_problem(const core::NodePtr& target, const std::vector<core::NodePtr>& premises);

}  // namespace constructive
