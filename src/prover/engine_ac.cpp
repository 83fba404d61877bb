#include "prover/engine_ac.hpp"

#include <algorithm>

#include "core/stack_guard.hpp"

namespace prover::engine_parts {
namespace {

bool binary_function(const Terms& terms, TermId t) { return terms.is_function(t) && terms.arity(t) == 2; }

// Both terms binary applications of one symbol.
bool same_binary(const Terms& terms, TermId l, TermId r) {
  return binary_function(terms, l) && binary_function(terms, r) && terms.sym(l) == terms.sym(r);
}

// The argument k of the binary application t when it applies t's own
// symbol again, else kNone.
TermId nested(const Terms& terms, TermId t, std::uint32_t k) {
  const TermId a = terms.arg(t, k);
  return binary_function(terms, a) && terms.sym(a) == terms.sym(t) ? a : kNone;
}

bool distinct_variables(const Terms& terms, TermId x, TermId y, TermId z) {
  return terms.is_var(x) && terms.is_var(y) && terms.is_var(z) && x != y && y != z && x != z;
}

// f(x, y) and f(y, x), x and y distinct variables.
bool states_commutativity(const Terms& terms, TermId l, TermId r) {
  if (!same_binary(terms, l, r)) return false;
  const TermId x = terms.arg(l, 0), y = terms.arg(l, 1);
  return terms.is_var(x) && terms.is_var(y) && x != y && terms.arg(r, 0) == y && terms.arg(r, 1) == x;
}

// f(f(x, y), z) and f(x, f(y, z)), x, y and z distinct variables.
bool states_associativity(const Terms& terms, TermId l, TermId r) {
  if (!same_binary(terms, l, r)) return false;
  const TermId inner_l = nested(terms, l, 0), inner_r = nested(terms, r, 1);
  if (inner_l == kNone || inner_r == kNone) return false;
  const TermId x = terms.arg(inner_l, 0), y = terms.arg(inner_l, 1), z = terms.arg(l, 1);
  return distinct_variables(terms, x, y, z) && terms.arg(r, 0) == x && terms.arg(inner_r, 0) == y &&
         terms.arg(inner_r, 1) == z;
}

// f(x, f(y, z)) and f(y, f(x, z)), x, y and z distinct variables.
bool states_left_commutativity(const Terms& terms, TermId l, TermId r) {
  if (!same_binary(terms, l, r)) return false;
  const TermId inner_l = nested(terms, l, 1), inner_r = nested(terms, r, 1);
  if (inner_l == kNone || inner_r == kNone) return false;
  const TermId x = terms.arg(l, 0), y = terms.arg(inner_l, 0), z = terms.arg(inner_l, 1);
  return distinct_variables(terms, x, y, z) && terms.arg(r, 0) == y && terms.arg(inner_r, 0) == x &&
         terms.arg(inner_r, 1) == z;
}

bool holds(const std::vector<SymId>& symbols, SymId f) {
  return std::find(symbols.begin(), symbols.end(), f) != symbols.end();
}

}  // namespace

void AcTheory::note_unit(TermId equation) {
  const TermId l = terms_.arg(equation, 0), r = terms_.arg(equation, 1);
  std::vector<SymId>* found = nullptr;
  if (states_commutativity(terms_, l, r))
    found = &commutative_;
  else if (states_associativity(terms_, l, r) || states_associativity(terms_, r, l))
    found = &associative_;
  else if (states_left_commutativity(terms_, l, r))
    found = &left_commutative_;
  if (!found) return;
  const SymId f = terms_.sym(l);
  if (holds(*found, f)) return;
  found->push_back(f);
  if (!holds(commutative_, f) || !holds(associative_, f) || !holds(left_commutative_, f)) return;
  ac_.push_back(f);
  memo_.clear();  // normal forms change with the new AC symbol
}

bool AcTheory::is_ac(SymId f) const { return std::find(ac_.begin(), ac_.end(), f) != ac_.end(); }

bool AcTheory::trivial(const std::vector<Lit>& lits) {
  if (ac_.empty()) return false;
  for (const Lit& l : lits)
    if (l.positive && is_equation(terms_, l) && normal(terms_.arg(l.atom, 0)) == normal(terms_.arg(l.atom, 1)))
      return true;
  return false;
}

// The arguments of the nest of f-applications at the top of t (t itself when
// it is no f-application), each of them in normal form already.
void AcTheory::flatten(SymId f, TermId t, std::vector<TermId>& into) const {
  while (binary_function(terms_, t) && terms_.sym(t) == f) {
    core::RecursionGuard guard;  // a deep left nest recurses
    flatten(f, terms_.arg(t, 0), into);
    t = terms_.arg(t, 1);
  }
  into.push_back(t);
}

TermId AcTheory::normal(TermId t) {
  core::RecursionGuard guard;  // terms nested too deep for the stack raise RecursionDepthError
  if (terms_.is_var(t) || terms_.arity(t) == 0) return t;
  if (t < memo_.size() && memo_[t] != kNone) return memo_[t];
  std::vector<TermId> args;
  for (std::uint32_t i = 0, n = terms_.arity(t); i < n; ++i) args.push_back(normal(terms_.arg(t, i)));
  TermId out;
  if (terms_.arity(t) == 2 && terms_.is_function(t) && is_ac(terms_.sym(t))) {
    std::vector<TermId> flat;
    flatten(terms_.sym(t), args[0], flat);
    flatten(terms_.sym(t), args[1], flat);
    std::sort(flat.begin(), flat.end());
    out = flat.back();
    for (std::size_t k = flat.size() - 1; k-- > 0;) {
      const TermId pair[2] = {flat[k], out};
      out = terms_.rebuild(t, pair, 2);
    }
  } else {
    out = terms_.rebuild(t, args.data(), static_cast<std::uint32_t>(args.size()));
  }
  if (t >= memo_.size()) memo_.resize(std::max<std::size_t>(t + 1, memo_.size() * 2), kNone);
  memo_[t] = out;
  return out;
}

}  // namespace prover::engine_parts
