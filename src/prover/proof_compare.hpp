// The proof checker's comparisons of clauses up to a renaming of their
// variables, one literal of the first clause possibly rewritten at one
// position without being built (the conclusion of a Demodulation step as
// its parent and the rewrite describe it).
//
// The checker shares no code with the search: everything here works on the
// syntax tree (core/ast.hpp).  A pair of subterms of which one is ground is
// compared by core::equal, whose hash comparison and pointer shortcut make
// a subterm that two steps share, or two that differ, cost next to nothing;
// subterms with variables are walked with an explicit stack, so depth costs
// no native stack, and after limits::kPlainComparisonSteps pairs a walk
// remembers the pairs it met, so sharing costs no more than the distinct
// pairs.
//
// Terms are what the resolution engine's clauses hold: variables,
// constants and function applications under predicate applications and
// equations.  A node of any other kind inside an atom is compared as a
// whole by core::equal (its variables are never renamed), and no position
// lies below it.
//
// Threads: the values are the caller's and read only; a Renaming and a
// Comparison belong to one call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "core/ast.hpp"
#include "core/interrupt.hpp"
#include "prover/clause.hpp"

namespace prover::proof_check {

// Variables compared by value (id, kind and sort), as core::equal does.
struct VariableHash {
  std::size_t operator()(const core::Variable* v) const { return static_cast<std::size_t>(v->hash()); }
};
struct VariableEq {
  bool operator()(const core::Variable* a, const core::Variable* b) const { return core::equal(*a, *b); }
};

// The children of the nodes through which positions run: the arguments of
// applications, the two sides of an equation.  Other nodes have none here.
inline std::uint32_t child_count(const core::Node& n) {
  switch (n.kind()) {
    case core::NodeKind::FunctionApp:
    case core::NodeKind::PredicateApp: return static_cast<std::uint32_t>(core::as_application(n)->args().size());
    case core::NodeKind::Equality: return 2;
    default: return 0;
  }
}
inline const core::Node& child(const core::Node& n, std::uint32_t k) {
  if (n.kind() == core::NodeKind::Equality) {
    const auto& e = core::as<core::Equality>(n);
    return k == 0 ? *e.left() : *e.right();
  }
  return *core::as_application(n)->args()[k];
}

// Whether the node is known to hold no variable (a constant, or an
// application or equation whose free variables are none).
inline bool ground(const core::Node& n) {
  switch (n.kind()) {
    case core::NodeKind::Constant: return true;
    case core::NodeKind::FunctionApp:
    case core::NodeKind::PredicateApp: return core::as_application(n)->free_vars()->empty();
    case core::NodeKind::Equality: return core::as<core::Equality>(n).free_vars()->empty();
    default: return false;
  }
}

// Structural equality (core::equal), without a walk where the pointers or
// the hashes already tell.
inline bool same_node(const core::Node& a, const core::Node& b) {
  return &a == &b || (a.hash() == b.hash() && core::equal(a, b));
}

// A one-to-one pairing of the variables of one clause with those of
// another, of the same kind and sort, made as comparisons meet them and
// undone to a mark.  An identity renaming pairs a variable only with
// itself: it compares two literals of one clause.
class Renaming {
 public:
  using Mark = std::size_t;
  explicit Renaming(bool identity = false) : identity_(identity) {}

  bool identity() const { return identity_; }
  // Pairs `left` with `right`; false when `right` is no variable of its
  // kind and sort, or either is paired with another already.
  bool pair(const core::Variable& left, const core::Node& right);
  Mark mark() const { return trail_.size(); }
  void undo(Mark mark);

 private:
  using Pairs = std::unordered_map<const core::Variable*, const core::Variable*, VariableHash, VariableEq>;
  bool identity_;
  Pairs forward_, backward_;
  std::vector<const core::Variable*> trail_;  // the left variables, in the order paired
};

// Variables of the unit equation and the terms they stand for: those that
// a match bound (to subterms of the clause it matched in), or those that
// the replacement's instance chose (to subterms of the other clause).
using Binding = std::unordered_map<const core::Variable*, const core::Node*, VariableHash, VariableEq>;

// A position in an atom: the child indices from the atom down.
using Path = std::vector<std::uint32_t>;

// One literal of a clause rewritten at one position: the subterm at `path`
// of literal `literal` (an index in the clause's literal order) replaced by
// an instance of `replacement` (a side of the unit equation) that extends
// `binding`: the unit's variables that `binding` leaves out may stand for
// any terms, one term each.
struct Rewrite {
  std::size_t literal;
  const Path& path;
  const core::Node& replacement;
  const Binding& binding;
};

// A literal of the first clause, as it stands or rewritten.
struct LiteralView {
  const Literal* literal;
  const Rewrite* rewrite = nullptr;
};

// The literal of the other clause that the rewritten literal is to pair
// with, where the caller knows it: its index, whether it pairs crosswise,
// and its node at the rewritten position, which is compared first (a wrong
// rewrite shows there, before the walk down to it).
struct Partner {
  std::size_t index;
  bool crosswise;
  const core::Node* at_path;
};

// Literal against literal under a renaming, which it extends.  On false
// the renaming may hold pairs that the comparison made: the caller undoes
// them to its mark.
class Comparison {
 public:
  Comparison(Renaming& renaming, core::InterruptPoller& poller) : renaming_(renaming), poller_(poller) {}

  // Same sign and atoms equal under the renaming; `crosswise` compares the
  // sides of two equations crosswise (an equation is read both ways round).
  // `at_path`, if given, is the node of `right` at the rewritten position.
  bool same_literal(const LiteralView& left, const Literal& right, bool crosswise, const core::Node* at_path = nullptr);

 private:
  // What the left node of a pair is: a node of the first clause, a node of
  // the rewritten literal on the way to the rewritten position (`depth`
  // steps down the path), or a node of the replacement (the unit's naming).
  enum class Side : std::uint8_t { Plain, OnPath, Replacement };
  struct Pair {
    const core::Node* left;
    const core::Node* right;
    Side side;
    std::uint32_t depth;
  };

  bool step(const Pair& pair);
  bool plain(const core::Node& left, const core::Node& right);
  bool on_path(const Pair& pair);
  bool replacement(const core::Node& left, const core::Node& right);
  bool same_choice(const core::Variable& var, const core::Node& right);
  // Pushes the children's pairs of two nodes of one kind and own fields;
  // the one on the path (index `path_child`, if any) as OnPath at `depth`.
  void push_children(const core::Node& left, const core::Node& right, Side side, bool crosswise,
                     std::uint32_t path_child, std::uint32_t depth);

  Renaming& renaming_;
  core::InterruptPoller& poller_;
  const Rewrite* rewrite_ = nullptr;
  const core::Node* at_path_ = nullptr;  // its replacement's pair is pushed first
  std::vector<Pair> work_;
  Binding chosen_;  // the unit's variables that `binding` leaves out, as this literal's instance has them
  core::NodePairs met_;
  std::size_t steps_ = 0;
};

// Whether `left` with the literal that `rewrite` names rewritten is the
// clause `right` up to a renaming of variables: the literals pair one to
// one, equations either way round, under one renaming, the rewritten one
// with `partner` if given, or left out where it can equal another literal
// of `left` (a clause holds each literal once).
bool same_clause_after(const Clause& left, const Rewrite& rewrite, const Clause& right, const Partner* partner,
                       core::InterruptPoller& poller);

// Whether `left` is the clause `right` up to a renaming of variables: the
// literals pair one to one, equations either way round, under one renaming.
bool same_clause(const Clause& left, const Clause& right, core::InterruptPoller& poller);

}  // namespace prover::proof_check
