// What the right rules alone make of a goal over antecedents that no left
// rule takes apart (used by ljt_search.hpp alone), as the search would try
// them: verum and a goal among the antecedents are axioms, a conjunction
// needs both sides (the right one only when the left holds), a disjunction
// either (the right one only when the left fails); any other goal fails,
// except an implication, which would add an antecedent (Unknown).
//
// The answers are kept by value for as long as the questions have the same
// antecedents: a choice between the sides of a disjunction asks about the
// left side, and the premise it picks asks again about the left side's
// left side, which the first answer has already met.  (Unkept, a goal that
// nests its disjunctions to the left cost time quadratic in its size at
// each such choice.)  The walk keeps its own stack, so a goal may nest as
// deep as memory holds.  An object belongs to one search and one thread.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "constructive/ljt_memory.hpp"
#include "constructive/ljt_table.hpp"

namespace constructive::ljt_detail {

class RightRules {
 public:
  enum class Truth : std::uint8_t { No, Yes, Unknown };

  explicit RightRules(const FormulaTable& table) : table_(table) {}

  // The truth of `goal` over the antecedents whose distinct values are
  // `question`, each marked in `marks`.
  Truth of(Id goal, const std::vector<Id>& question, const Marks& marks) {
    if (question != question_ || truths_.size() < table_.value_count()) {  // (or the table grew)
      question_ = question;
      kept_.next_round(table_.value_count());
      truths_.resize(std::max(truths_.size(), table_.value_count()));
    }
    marks_ = &marks;
    Truth done = Truth::Unknown;  // the truth of the formula last settled
    steps_.clear();
    if (!enter(goal, done)) return done;
    while (!steps_.empty()) {
      Step& top = steps_.back();
      const FormulaInfo& f = table_[top.goal];
      if (top.sides_asked == 0) {
        top.sides_asked = 1;
        if (enter(f.left, done)) continue;  // may move `top`
      }
      Truth truth = done;
      if (top.sides_asked == 1 && done == (f.shape == Shape::And ? Truth::Yes : Truth::No)) {
        top.sides_asked = 2;
        if (enter(f.right, done)) continue;
        truth = done;
      }
      keep(f.value, truth);
      done = truth;
      steps_.pop_back();
    }
    return done;
  }

 private:
  // A conjunction or disjunction whose sides are being asked about.
  struct Step {
    Id goal;
    std::uint8_t sides_asked;
  };

  // Settles `goal` into `truth`, or puts it on the stack (true) when its
  // sides must be asked.
  bool enter(Id goal, Truth& truth) {
    const FormulaInfo& f = table_[goal];
    if (f.verum || marks_->marked(f.value)) {
      truth = Truth::Yes;
      return false;
    }
    if (kept_.marked(f.value)) {
      truth = truths_[f.value];
      return false;
    }
    if (f.shape == Shape::And || f.shape == Shape::Or) {
      steps_.push_back({goal, 0});
      return true;
    }
    truth = f.shape == Shape::Implies ? Truth::Unknown : Truth::No;
    keep(f.value, truth);
    return false;
  }

  void keep(Id v, Truth truth) {
    kept_.mark(v);
    truths_[v] = truth;
  }

  const FormulaTable& table_;
  const Marks* marks_ = nullptr;  // of the question at hand
  // What was made of each value marked in kept_, over the antecedents question_.
  std::vector<Id> question_;
  Marks kept_;
  std::vector<Truth> truths_;
  std::vector<Step> steps_;
};

}  // namespace constructive::ljt_detail
