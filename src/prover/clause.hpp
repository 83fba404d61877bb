// Literals and clauses: the values every classical prover of the library
// shares (the clausifier makes them, the rules and the proof checker read and
// build them, the engine's proofs are made of them).
//
// Literal and Clause are immutable and cheap to compare: each computes its
// hash once, on construction, and keeps the free variables of its atoms.
// They hold the engine's shared formula nodes (core::NodePtr); nothing is
// copied.  Their hashes are the ones Python sees (hash(literal),
// hash(clause)).
//
// A clause keeps its literals in a fixed order: the order in which they were
// given, each literal once (a repeated literal keeps its first place).  Every
// loop over a clause follows that order, so every run is deterministic;
// equality, hashing and the text of a clause do not depend on it.
//
// SignedAtom is a literal without the record: the atom and its sign.  The
// clausifier hands a search its clauses in this form (AtomClause), since the
// search reads the atoms into its own term bank and needs neither a hash nor
// the free variables.
//
// Threads: the values are immutable; any thread may read them at once.
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "core/ast.hpp"
#include "core/ordered.hpp"
#include "core/pyhash.hpp"
#include "core/substitutions.hpp"

namespace prover {

using core::NodePtr;
using core::Substitution;

// ---------------------------------------------------------------------------
// Literal: an atom (PredicateApp or Equality) with a sign.
// ---------------------------------------------------------------------------
class Literal {
 public:
  // Any node is accepted as the atom (the clausifier only makes literals over
  // PredicateApp and Equality); `atom` must not be null.
  explicit Literal(NodePtr atom, bool positive = true);

  const NodePtr& atom() const { return atom_; }
  bool positive() const { return positive_; }
  core::pyhash::hash_t hash() const { return hash_; }
  // The free variables of the atom, computed once.
  const core::VarSetPtr& free_vars() const { return free_vars_; }

  // The complementary literal (same atom object, other sign).
  Literal negate() const;
  // An empty substitution gives a copy of this literal (the same atom
  // object); otherwise the atom goes through core::substitute_formula, whose
  // sort checks and errors pass through.  AssertionFailure when the result
  // is neither a PredicateApp nor an Equality.
  Literal substitute(const Substitution& subst) const;

  // "P(...)" / "¬P(...)" (the atom's record text), or for an equation
  // "s = t" / "s ≠ t" (the terms' record texts).
  std::string to_string() const;

  // Same sign and structurally equal atoms (hashes compared first).
  bool operator==(const Literal& other) const;

 private:
  NodePtr atom_;
  core::VarSetPtr free_vars_;
  core::pyhash::hash_t hash_;
  bool positive_;
};

struct LiteralHash {
  std::size_t operator()(const Literal& l) const { return static_cast<std::size_t>(l.hash()); }
};
using LiteralSet = core::OrderedValueSet<Literal, LiteralHash>;

// ---------------------------------------------------------------------------
// Clause: a set of literals, read as their disjunction.
// ---------------------------------------------------------------------------
class Clause {
 public:
  Clause();  // the empty clause
  // Repeated literals are kept once, at their first place.
  explicit Clause(const std::vector<Literal>& literals);
  explicit Clause(LiteralSet literals);

  // The literals in the clause's fixed order.
  const std::vector<Literal>& literals() const { return literals_.items(); }
  const LiteralSet& literal_set() const { return literals_; }
  std::size_t size() const { return literals_.size(); }
  bool is_empty() const { return literals_.empty(); }
  bool is_unit() const { return literals_.size() == 1; }
  // Some atom occurs both positively and negatively (atoms compared as nodes).
  bool is_tautology() const { return is_tautology_; }
  bool contains(const Literal& literal) const { return literals_.contains(literal); }
  core::pyhash::hash_t hash() const { return hash_; }
  // The free variables of all literals, in literal order.
  const core::VarSetPtr& free_vars() const { return free_vars_; }

  // An empty substitution gives a copy of this clause; otherwise every
  // literal is substituted (in order) and equal results merge.
  Clause substitute(const Substitution& subst) const;

  // "□" for the empty clause; otherwise the literal texts sorted by code
  // point and joined by " ∨ ".
  std::string to_string() const;

  // The same literals, whatever their order.
  bool operator==(const Clause& other) const;

 private:
  void finish();  // hash, tautology flag, free variables

  LiteralSet literals_;
  core::VarSetPtr free_vars_;
  core::pyhash::hash_t hash_ = 0;
  bool is_tautology_ = false;
};

struct ClauseHash {
  std::size_t operator()(const Clause& c) const { return static_cast<std::size_t>(c.hash()); }
};

// ---------------------------------------------------------------------------
// SignedAtom: a literal as a search takes it in.
// ---------------------------------------------------------------------------
class SignedAtom {
 public:
  explicit SignedAtom(NodePtr atom, bool positive = true) : atom_(std::move(atom)), positive_(positive) {}

  const NodePtr& atom() const { return atom_; }
  bool positive() const { return positive_; }
  SignedAtom negate() const { return SignedAtom(atom_, !positive_); }

  // Same sign and structurally equal atoms, as for Literal.
  bool operator==(const SignedAtom& other) const {
    return positive_ == other.positive_ && atom_->hash() == other.atom_->hash() && core::equal(*atom_, *other.atom_);
  }

 private:
  NodePtr atom_;
  bool positive_;
};

struct SignedAtomHash {
  std::size_t operator()(const SignedAtom& l) const {
    return static_cast<std::size_t>(l.atom()->hash()) ^ static_cast<std::size_t>(l.positive());
  }
};

// The literals of one clause in the clause's fixed order, each once.
using AtomClause = std::vector<SignedAtom>;

// Whether some atom of a set of literals (Literal or SignedAtom) occurs both
// positively and negatively.
template <typename LiteralSetOf>
bool has_complementary_pair(const LiteralSetOf& literals) {
  for (const auto& literal : literals)
    if (!literal.positive() && literals.contains(literal.negate())) return true;
  return false;
}

}  // namespace prover
