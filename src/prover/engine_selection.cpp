/*
 * Picks the given clause from three min-heaps of packed rank-and-id entries and from a cursor that
 * walks the clause store in id order. add() pushes a clause into every heap. next() starts each
 * call at the queue kTurn names for that turn, and falls through to the following queues when one
 * yields no passive clause. Picking discards stale entries for good. learn_goal() marks the goal's
 * symbols, drops the cached term weights and rebuilds all three heaps, because the GoalFirst ranks
 * depend on those symbols.
 */
#include "prover/engine_selection.hpp"

#include <algorithm>
#include <array>
#include <vector>

#include "core/limits.hpp"

namespace prover::engine_parts {

namespace {

using Queue = ClauseSelector::Queue;

// The picks of one round, in order: one each.
constexpr std::array kTurn{Queue::Age, Queue::GoalFirst, Queue::Symbols, Queue::Maximal};

// The weights of one occurrence, and the surcharge of a maximal term or
// literal, in percent.
constexpr std::uint64_t kSymbolWeight = 10;
constexpr std::uint64_t kGoalSymbolWeight = 5;
constexpr std::uint64_t kVariableWeight = 10;
constexpr std::uint64_t kMaximalPercent = 150;

// Ranks are capped at 2^31 - 1, so after a shift left by 32 they stay below the top bit and never
// reach the id in the low 32 bits.
constexpr std::uint64_t kRankLimit = (std::uint64_t{1} << 31) - 1;

// Example: rank 40 for clause 7 gives 40 << 32 | 7, and a clause of rank 40 with id 3 sorts before
// it, so equal ranks go to the lower, older id; the cast back to 32 bits recovers the id.
std::uint64_t entry(std::uint64_t rank, std::uint32_t id) { return (std::min(rank, kRankLimit) << 32) | id; }

std::uint64_t surcharged(std::uint64_t w) { return w * kMaximalPercent / 100; }

}  // namespace

void ClauseSelector::learn_goal() {
  goal_symbols_.clear();
  weights_.clear();
  std::vector<bool> seen;  // by term id: shared subterms are walked once
  for (const StoredClause& c : clauses_) {
    if (c.rule != Rule::NegatedGoal) continue;
    for (const Lit& l : c.lits) {
      walk_.assign(1, l.atom);
      while (!walk_.empty()) {
        const TermId t = walk_.back();
        walk_.pop_back();
        // Variables add no symbols, and a term already walked is not walked again, nor are its
        // arguments.
        if (terms_.is_var(t) || (t < seen.size() && seen[t])) continue;
        if (t >= seen.size()) seen.resize(std::max<std::size_t>(t + 1, seen.size() * 2), false);
        seen[t] = true;
        const SymId s = terms_.sym(t);
        if (s != Terms::kEquality) {
          if (s >= goal_symbols_.size()) goal_symbols_.resize(s + 1, false);
          goal_symbols_[s] = true;
        }
        for (std::uint32_t k = 0; k < terms_.arity(t); ++k) walk_.push_back(terms_.arg(t, k));
      }
    }
  }
  // The heaps are emptied before the clauses are added again, otherwise already queued clauses
  // would appear twice; the age cursor keeps its place.
  goal_first_ = Heap();
  symbols_ = Heap();
  maximal_ = Heap();
  for (std::uint32_t id = 0; id < clauses_.size(); ++id)
    if (clauses_[id].state == ClauseState::Passive && !clauses_[id].lits.empty()) add(id);
}

void ClauseSelector::add(std::uint32_t id) {
  const StoredClause& c = clauses_[id];
  // Goal-derived clauses rank below the others: the upper half of the ranks is theirs.
  constexpr std::uint64_t half = kRankLimit / 2;
  // With half = 2^30 - 1, a goal-derived clause of weight 40 ranks 40 and any other clause of
  // weight 10 ranks half + 10; capping weights at half - 1 keeps the two bands apart.
  goal_first_.push(entry((c.goal ? 0 : half) + std::min(weight(c, true), half - 1), id));
  symbols_.push(entry(c.weight, id));
  maximal_.push(entry(weight(c, false), id));
}

std::uint32_t ClauseSelector::next() {
  // turn_ grows on each call, so the first queue cycles through kTurn; on a miss the others follow
  // in enum order, e.g. after GoalFirst come Symbols, Maximal, then Age.
  const auto first = static_cast<std::uint32_t>(kTurn[turn_++ % kTurn.size()]);
  for (std::uint32_t k = 0; k < kQueues; ++k) {
    const std::uint32_t id = pick(static_cast<Queue>((first + k) % kQueues));
    if (id != kNone) return id;
  }
  return kNone;
}

std::uint32_t ClauseSelector::pick(Queue queue) {
  switch (queue) {
    case Queue::Age: return oldest();
    case Queue::GoalFirst: return lightest(goal_first_);
    case Queue::Symbols: return lightest(symbols_);
    case Queue::Maximal: return lightest(maximal_);
  }
  return kNone;
}

// The cursor never moves back, so this queue returns each id at most once.
std::uint32_t ClauseSelector::oldest() {
  while (age_cursor_ < clauses_.size()) {
    const std::uint32_t id = age_cursor_++;
    if (clauses_[id].state == ClauseState::Passive) return id;
  }
  return kNone;
}

std::uint32_t ClauseSelector::lightest(Heap& heap) {
  while (!heap.empty()) {
    const auto id = static_cast<std::uint32_t>(heap.top());
    heap.pop();
    // The entry is popped either way: a stale entry is discarded, and a passive clause leaves this
    // heap once it is picked.
    if (clauses_[id].state == ClauseState::Passive) return id;
  }
  return kNone;
}

std::uint64_t ClauseSelector::weight(const StoredClause& c, bool goal_relative) {
  std::uint64_t sum = 0, heaviest = 0;
  for (const Lit& l : c.lits) {
    const std::uint64_t w = literal_weight(l, goal_relative);
    sum += w;
    heaviest = std::max(heaviest, w);
  }
  // Only one heaviest literal is surcharged: literals weighing 20 and 30 give 20 + 45 = 65, and an
  // empty clause weighs 0.
  return sum - heaviest + surcharged(heaviest);
}

std::uint64_t ClauseSelector::literal_weight(const Lit& l, bool goal_relative) {
  if (!is_equation(terms_, l)) return term_weight(l.atom, goal_relative);
  const TermId left = terms_.arg(l.atom, 0), right = terms_.arg(l.atom, 1);
  const std::uint64_t a = term_weight(left, goal_relative), b = term_weight(right, goal_relative);
  // An equation too large for a derived clause (an input's) is not
  // compared: its terms may be deep, or shared and far larger as trees.
  if (std::uint64_t{terms_.symbol_count(left)} + terms_.symbol_count(right) > core::limits::kMaxClauseWeight)
    return surcharged(a + b);
  // Example: sides weighing 20 and 10 give 30 + 10 = 40 when the left is greater, 20 + 15 = 35
  // when it is less, and 45 for any other answer.
  switch (ordering_.compare(left, right)) {
    case Order::Greater: return surcharged(a) + b;
    case Order::Less: return a + surcharged(b);
    default: return surcharged(a + b);
  }
}

// The goal-relative weight of each term is computed once (the bank shares
// equal terms), its arguments before it, on an explicit stack: input terms
// may be deep.
std::uint64_t ClauseSelector::term_weight(TermId t, bool goal_relative) {
  if (!goal_relative) return kSymbolWeight * terms_.symbol_count(t);
  auto weighed = [&](TermId u) { return u < weights_.size() && weights_[u] != kNone; };
  walk_.assign(1, t);
  while (!walk_.empty()) {
    const TermId u = walk_.back();
    if (weighed(u)) {
      walk_.pop_back();
      continue;
    }
    // An occurrence weighs 10, or 5 for a goal symbol: f(x) with f in the goal weighs 5 + 10 = 15,
    // otherwise 20.
    std::uint64_t sum = kVariableWeight;
    if (!terms_.is_var(u)) {
      const SymId s = terms_.sym(u);
      sum = s < goal_symbols_.size() && goal_symbols_[s] ? kGoalSymbolWeight : kSymbolWeight;
    }
    bool ready = true;
    for (std::uint32_t k = 0; k < terms_.arity(u); ++k) {
      const TermId a = terms_.arg(u, k);
      if (weighed(a)) {
        sum += weights_[a];
      } else {
        ready = false;
        walk_.push_back(a);
      }
    }
    // A term with unweighed arguments stays on the stack under them and is summed again once they
    // are done.
    if (!ready) continue;
    if (u >= weights_.size()) weights_.resize(std::max<std::size_t>(u + 1, weights_.size() * 2), kNone);
    weights_[u] = static_cast<std::uint32_t>(std::min(sum, kRankLimit));
    walk_.pop_back();
  }
  return weights_[t];
}

}  // namespace prover::engine_parts
