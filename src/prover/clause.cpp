/*
 * Defines the prover's literals and clauses. A literal pairs an atom with a sign and stores its
 * free variables and a hash when it is built. A clause is a set of literals; each constructor ends
 * in finish(), which computes the clause's hash, tautology flag and free variables once.
 * Substitution builds new objects and never changes an existing one. Equality checks the stored
 * hashes before comparing contents.
 */
#include "prover/clause.hpp"

#include <algorithm>
#include <memory>
#include <utility>

#include "core/exceptions.hpp"
#include "core/node_walk.hpp"
#include "core/visitors.hpp"
#include "prover/formula_shape.hpp"

namespace prover {

using core::NodeKind;
using core::pyhash::hash_t;

namespace {

// Stand-ins for the class component of the record hashes (hash((cls, ...))):
// fixed values, so that hashes depend only on the literal's content.
constexpr hash_t kLiteralClassHash = 0x4C6974657261;  // "Litera"
constexpr hash_t kClauseClassHash = 0x436C61757365;   // "Clause"

// One shared empty set, so every clause without variables points to the same object instead of
// allocating its own.
const core::VarSetPtr& no_variables() {
  static const core::VarSetPtr empty = std::make_shared<const core::VarSet>();
  return empty;
}

// The sign takes part in the hash, so p and ¬p hash differently.
hash_t literal_hash(const NodePtr& atom, bool positive) {
  return core::pyhash::of_tuple({kLiteralClassHash, atom->hash(), core::pyhash::of_int(positive ? 1 : 0)});
}

}  // namespace

// ---------------------------------------------------------------------------
// Literal
// ---------------------------------------------------------------------------
Literal::Literal(NodePtr atom, bool positive)
    : atom_(std::move(atom)),
      free_vars_(core::FreeVariableWalk().of(atom_)),
      hash_(literal_hash(atom_, positive)),
      positive_(positive) {}

// The copy keeps the atom and its free variables; the hash must be recomputed, or operator== would
// reject a freshly built literal of the same sign.
Literal Literal::negate() const {
  Literal other = *this;
  other.positive_ = !positive_;
  other.hash_ = literal_hash(atom_, !positive_);
  return other;
}

// An empty substitution returns an unchanged copy; otherwise the substituted atom must still be an
// atom, else AssertionFailure.
Literal Literal::substitute(const Substitution& subst) const {
  if (subst.empty()) return *this;
  NodePtr atom = core::substitute_formula(atom_, subst);
  if (!shape::is_atom(*atom)) throw core::AssertionFailure();
  return Literal(std::move(atom), positive_);
}

std::string Literal::to_string() const {
  core::require_printable(*atom_);
  if (atom_->kind() == NodeKind::Equality) {
    const auto& eq = core::as<core::Equality>(*atom_);
    return core::repr(*eq.left()) + (positive_ ? " = " : " \u2260 ") + core::repr(*eq.right());
  }
  return (positive_ ? "" : "\u00AC") + core::repr(*atom_);
}

// Differing hashes reject cheaply; equal hashes still need structural equality of the atoms.
bool Literal::operator==(const Literal& other) const {
  return hash_ == other.hash_ && positive_ == other.positive_ && core::equal(*atom_, *other.atom_);
}

// ---------------------------------------------------------------------------
// Clause
// ---------------------------------------------------------------------------
Clause::Clause() { finish(); }

Clause::Clause(const std::vector<Literal>& literals) {
  for (const auto& literal : literals) literals_.insert(literal);
  finish();
}

Clause::Clause(LiteralSet literals) : literals_(std::move(literals)) { finish(); }

// Every constructor calls this, since the hash, the tautology flag and the free variables are only
// read afterwards.
void Clause::finish() {
  // The hash of a set must not depend on the order of its members.
  core::pyhash::SetHasher members;
  for (const auto& literal : literals_) members.add(literal.hash());
  hash_ = core::pyhash::of_tuple({kClauseClassHash, members.finish()});

  is_tautology_ = has_complementary_pair(literals_);

  // A single literal's variable set is shared by pointer rather than copied.
  if (literals_.size() == 1) {
    free_vars_ = literals_.items().front().free_vars();
  } else {
    auto vars = std::make_shared<core::VarSet>();
    for (const auto& literal : literals_) vars->insert_all(*literal.free_vars());
    free_vars_ = vars->empty() ? no_variables() : core::VarSetPtr(std::move(vars));
  }
}

// Substituted literals can coincide and merge in the set: P(x) ∨ P(a) under x:=a becomes the one
// literal P(a).
Clause Clause::substitute(const Substitution& subst) const {
  if (subst.empty()) return *this;
  LiteralSet out;
  for (const auto& literal : literals_) out.insert(literal.substitute(subst));
  return Clause(std::move(out));
}

std::string Clause::to_string() const {
  if (literals_.empty()) return "\u25A1";
  std::vector<std::string> texts;
  texts.reserve(literals_.size());
  for (const auto& literal : literals_) texts.push_back(literal.to_string());
  // std::string compares bytes as unsigned char, and UTF-8 byte order is
  // code point order.
  std::sort(texts.begin(), texts.end());
  // texts is nonempty here because the empty clause returned above.
  std::string out = texts.front();
  for (std::size_t i = 1; i < texts.size(); ++i) out += " \u2228 " + texts[i];
  return out;
}

bool Clause::operator==(const Clause& other) const { return hash_ == other.hash_ && literals_ == other.literals_; }

}  // namespace prover
