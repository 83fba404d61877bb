// The proof checker's judgement of a Demodulation step: its clause is its
// first parent with one subterm s = lσ replaced by rσ, where l = r is the
// second parent, a positive unit equation taken either way round, and σ a
// matching (the first parent's variables stay as they are; a variable of r
// that l lacks may stand for any term), up to a renaming of variables and
// with the rewritten literal merged into an equal one.  The equation is not
// ordered.  As in the search, a literal whose tree (shared subterms counted
// at every occurrence) has more than limits::kMaxIndexedTermWeight nodes is
// never rewritten, and neither are variables, the atom itself, or anything
// below a node that is not a term, an atom or an equation.
//
// The rewrite is found, not searched for: the step's clause is compared
// with its parent literal by literal, and the position where a pair first
// differs in more than the names of variables, reading from the left and
// from the right, bounds the rewritten position from below (it is that
// position's deepest common ancestor or above it); only that position and
// the ones above it are matched and checked, each without building the
// rewritten clause (proof_compare.hpp).  Only when no pair of literals
// differs so (a rewrite that changes no more than names, or none) is every
// position of the literals tried.  A deep term thus costs its depth, where
// trying every position would cost its depth squared.
//
// It works on the syntax tree alone and shares no code with the search.
// Every walk keeps an explicit stack and polls the caller's poller.
#pragma once

#include "core/interrupt.hpp"
#include "prover/clause.hpp"

namespace prover::proof_check {

// Whether `conclusion` follows from `clause` and `unit` by one rewrite.
bool follows_by_demodulation(const Clause& clause, const Clause& unit, const Clause& conclusion,
                             core::InterruptPoller& poller);

}  // namespace prover::proof_check
