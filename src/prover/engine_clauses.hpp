// The engine's clauses: literals over the shared term bank, the clauses the
// search stores, and their reading from the syntax tree.
//
// Terms and atoms live in one core::Bank (core/bank.hpp): equal structure
// gives equal ids, so term equality is id equality, and each id carries its
// number of symbol and variable occurrences and groundness.  Terms adds what
// the search reads: a top symbol per atom or term, with one reserved value
// (Terms::kEquality) for equations, and the three measures read from the
// occurrence count under their own names: the KBO weight (the ordering's),
// the symbol count (the given-clause selection's weight and the size
// limits), and the positions (pre-order steps within a term).  Unification and
// matching are the bank's trail unifier (core/unify.hpp).
//
// Invariants of a stored clause: its variables are numbered 0, 1, ... in
// order of first occurrence; a literal occurs in it at most once; its
// weight is the sum of its atoms' symbol counts.  The given clause is renamed
// into the variables from kShift on, so that it shares none with a partner.
//
// Everything here belongs to one search, and a search to one thread.
#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>
#include <span>
#include <utility>
#include <vector>

#include "core/ast.hpp"
#include "core/bank.hpp"
#include "core/visitors.hpp"
#include "prover/engine_search.hpp"

namespace prover::engine_parts {

using TermId = std::uint32_t;
using SymId = std::uint32_t;
constexpr std::uint32_t kNone = std::numeric_limits<std::uint32_t>::max();

// Variables of a stored clause are numbered from 0; the given clause is
// renamed into the range from kShift on.
constexpr std::uint32_t kShift = 1u << 24;

class Terms {
 public:
  static constexpr SymId kEquality = kNone - 1;

  core::Bank& bank() { return bank_; }
  const core::Bank& bank() const { return bank_; }
  SymId equality() const { return kEquality; }

  bool is_var(TermId t) const { return bank_.is_variable(t); }
  std::uint32_t var_index(TermId t) const { return static_cast<std::uint32_t>(bank_.variable_id(t)); }
  SymId sym(TermId t) const { return bank_.kind(t) == core::NodeKind::Equality ? kEquality : bank_.symbol_of(t); }
  bool is_predicate(TermId t) const { return bank_.kind(t) == core::NodeKind::PredicateApp; }
  std::uint32_t arity(TermId t) const { return bank_.is_variable(t) ? 0 : bank_.arity(t); }
  TermId arg(TermId t, std::uint32_t i) const { return bank_.children(t)[i]; }
  // The Knuth-Bendix weight of t, of the top symbol of t (not a variable),
  // and of a variable: every symbol and variable weighs 1 but the unary
  // function symbol that set_zero_weight_symbol names, which weighs 0 (the
  // ordering then puts it above every other function symbol).
  std::uint32_t kbo_weight(TermId t) const {
    if (zero_weight_symbol_ == kNone) return bank_.weight(t);
    const std::uint32_t count = bank_.weight(t);
    return count == std::numeric_limits<std::uint32_t>::max() ? count : count - zero_weight_occurrences(t);
  }
  std::uint32_t symbol_weight(TermId t) const { return is_zero_weight(t) ? 0 : 1; }
  std::uint32_t variable_weight() const { return 1; }
  void set_zero_weight_symbol(SymId s) {
    zero_weight_symbol_ = s;
    zero_counts_.clear();
  }
  SymId zero_weight_symbol() const { return zero_weight_symbol_; }
  bool is_zero_weight(TermId t) const {
    return zero_weight_symbol_ != kNone && bank_.kind(t) == core::NodeKind::FunctionApp &&
           bank_.symbol_of(t) == zero_weight_symbol_;
  }
  // Whether t is a term headed by a function symbol or a constant.
  bool is_function(TermId t) const {
    return bank_.kind(t) == core::NodeKind::FunctionApp || bank_.kind(t) == core::NodeKind::Constant;
  }
  // The occurrences of symbols and variables in t: how large the given-clause
  // selection and the size limits take it to be.
  std::uint32_t symbol_count(TermId t) const { return bank_.weight(t); }
  // The pre-order positions of t (itself and every subterm occurrence,
  // variables counted): how far a position walk steps to pass t.
  std::uint32_t positions(TermId t) const { return bank_.weight(t); }
  bool ground(TermId t) const { return bank_.is_ground(t); }
  std::uint32_t sort_of(TermId t) const { return bank_.sort_of(t); }

  TermId var(std::uint32_t index, std::uint32_t sort) { return bank_.variable(index, sort); }
  // A term like `like` (kind, symbol, sort) with other arguments.
  TermId rebuild(TermId like, const TermId* args, std::uint32_t n) {
    return bank_.rebuild(like, std::span<const TermId>(args, n));
  }
  TermId equation(TermId left, TermId right) { return bank_.equality(left, right); }

 private:
  // The occurrences of the weight-0 symbol in t, counted once per term.
  std::uint32_t zero_weight_occurrences(TermId t) const;

  core::Bank bank_;
  SymId zero_weight_symbol_ = kNone;
  mutable std::vector<std::uint32_t> zero_counts_;  // by term; kNone: not counted yet
  mutable std::vector<TermId> count_walk_;          // scratch of zero_weight_occurrences
};

struct Lit {
  TermId atom;
  bool positive;
  bool operator==(const Lit& o) const { return atom == o.atom && positive == o.positive; }
};

inline bool is_equation(const Terms& terms, const Lit& l) { return terms.sym(l.atom) == terms.equality(); }

// Variable occurrences counted with a sign (those of one term less those of
// another), in a short list: the few variables of a literal or an equation.
struct VariableBalance {
  std::vector<std::pair<TermId, int>> counts;

  void clear() { counts.clear(); }
  void add(TermId v, int delta) {
    for (auto& entry : counts)
      if (entry.first == v) {
        entry.second += delta;
        return;
      }
    counts.emplace_back(v, delta);
  }
  // Whether some variable occurs more often on the positive side.
  bool any_positive() const {
    return std::any_of(counts.begin(), counts.end(), [](const auto& c) { return c.second > 0; });
  }
  bool any_negative() const {
    return std::any_of(counts.begin(), counts.end(), [](const auto& c) { return c.second < 0; });
  }
};

// How a clause came about: the input's origins, then the inferences.
enum class Rule : std::uint8_t {
  Axiom,
  NegatedGoal,
  Definition,
  Resolution,
  Factoring,
  Paramodulation,
  EqualityResolution,
  EqualityFactoring,
  Demodulation
};
Rule input_rule(InputClause::Origin origin);
// The rule's name in a proof ("BinaryResolution", ...).
const char* rule_name(Rule rule);

// Passive clauses wait for selection; active ones are indexed as partners;
// dead ones were subsumed (or replaced by their rewritten form) and take
// part in nothing.
enum class ClauseState : std::uint8_t { Passive, Active, Dead };

struct StoredClause {
  std::vector<Lit> lits;
  std::uint32_t weight = 0;
  std::uint32_t parents[2] = {kNone, kNone};
  Rule rule = Rule::Axiom;
  ClauseState state = ClauseState::Passive;
  bool goal = false;               // of the negated target, or a parent is
  std::uint64_t key_mask = 0;      // bloom filter of the literals' predicate-and-sign keys
  std::vector<bool> eligible;      // filled when the clause becomes active
  bool has_selection = false;      // a negative literal is selected (the one eligible)
  std::uint32_t rewrites = kNone;  // the search's RewriteLog of a rewritten clause
};

// Reads the literals of syntax-tree clauses into bank atoms.  Each clause
// numbers its own variables (a VarMap per clause).
class ClauseReader {
 public:
  explicit ClauseReader(Terms& terms) : terms_(terms) {}

  // The variables of one clause in order of first occurrence, and the terms
  // of its shared subterms (each converted once, whatever its occurrences).
  struct VarMap {
    std::vector<core::VariablePtr> vars;
    core::SharedNodeMemo<TermId> shared;
    std::uint32_t index_of(const core::VariablePtr& v);
  };

  // The atom of a literal, or kNone for _bot / _top (*truth set to their value).
  TermId atom_of(const core::NodePtr& atom, VarMap& vars, int* truth);
  // The atom as it stands (falsum and verum as ordinary atoms).
  TermId plain_atom(const core::NodePtr& atom, VarMap& vars);
  // Whether an equation was read.
  bool saw_equality() const { return saw_equality_; }

 private:
  TermId term_of(const core::NodePtr& n, VarMap& vars);
  TermId new_term_of(const core::NodePtr& n, VarMap& vars);
  std::uint32_t sort_id(const core::SortPtr& sort) { return terms_.bank().sort(sort); }

  Terms& terms_;
  bool saw_equality_ = false;
};

}  // namespace prover::engine_parts
