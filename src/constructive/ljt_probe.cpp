#include "constructive/ljt_search.hpp"

#include <algorithm>
#include <optional>

#include "core/hash_mix.hpp"

namespace constructive::ljt_detail {

std::optional<bool> Search::ask(Frame& f) {
  const Premise& p = f.premises[0];
  if (f.filtered && f.rule == rule_name::kLImpImp) return ask_filtered(p);
  edit(f, p);
  const std::optional<bool> answer = known_answer(f, p.goal);
  if (answer) {
    restore(f, p);
    return answer;
  }
  // The plain search of the premise for at most kProbeSteps sequents.
  // Most questions of a proof are settled so in less time than the
  // procedure takes; a derivation found is remembered, so the premise's
  // search finds it again.  A probe that runs out of steps unwinds like
  // any failed search, restoring the antecedents on its way out.
  f.outer_limit = step_limit_;
  step_limit_ = std::min(step_limit_, searched_ + kProbeSteps);
  f.probing = true;
  return std::nullopt;
}

std::optional<bool> Search::known_answer(Frame& f, Id goal) {
  if (info(goal).verum) return true;
  question_.clear();
  question_marks_.next_round(table_.value_count());
  std::uint64_t set_key = 0;  // a sum over the distinct values: order and repetition do not count
  for (Id id : gamma_) {
    if (info(id).falsum || value(id) == value(goal)) return true;
    if (!question_marks_.mark(value(id))) continue;
    question_.push_back(value(id));
    set_key += info(id).key;
  }
  using Truth = RightRules::Truth;
  if (const Truth t = inert_antecedents() ? right_rules_.of(goal, question_, question_marks_) : Truth::Unknown;
      t != Truth::Unknown)
    return t == Truth::Yes;
  f.question_key = core::hash_finish(core::hash_mix(set_key, value(goal)));
  return answers_.find(f.question_key, value(goal), question_, question_marks_);
}

Search::Next Search::after_probe(Frame& f, bool proved) {
  f.probing = false;
  const Premise& p = f.premises[0];
  step_limit_ = f.outer_limit;
  std::optional<bool> settled;
  if (!exhausted_)
    settled = proved;
  else
    exhausted_ = searched_ >= f.outer_limit;  // the search's own bound stays; the probe's is lifted
  bool provable = false;
  bool restored = false;
  if (!exhausted_) {  // else the search is over: no answer to remember
    if (settled) {
      provable = *settled;
    } else if (f.filtered && f.rule == rule_name::kLImpImp) {
      restore(f, p);
      restored = true;
      provable = ask_alternative(p.added[1], p.goal);
    } else {
      provable = procedure_.proves(gamma_.ids(), p.goal);
    }
    const Id goal_value = value(p.goal);
    answers_budget_.charge([&] { return answers_.remember(f.question_key, goal_value, question_, provable); },
                           [&]() noexcept { answers_.forget(); });
  }
  if (!restored) restore(f, p);
  if (!provable) return next_alternative(f);
  f.d.clear();
  f.next_premise = 0;
  return start_premise(f);
}

// An alternative of a wide choice that no world held refutes: an axiom, or
// the procedure's answer.  A probe would search sequents that each look
// through the whole of the antecedents for a ready implication (the atom E
// it adds makes those of E ready, wherever they stand), only to fail on
// nearly every alternative that the worlds have not refuted already: an
// API problem of 10 000 premises looked through 117 million antecedents
// so.  Nor are such answers remembered: each alternative of a choice asks
// its own question, and the world that refutes it is kept with it.
//
// The premise is an axiom where its goal F is verum or among the
// antecedents other than the alternative (which F is part of), or is its E,
// or falsum is among them, E included: looked up without editing them.
bool Search::ask_filtered(const Premise& p) {
  const Id e = p.added[1], goal = p.goal;
  if (info(goal).verum || info(e).falsum || gamma_.holds_falsum() || value(e) == value(goal) ||
      gamma_.holds_value(value(goal)))
    return true;
  return ask_alternative(e, goal);
}

bool Search::inert_antecedents() const {
  for (Id id : gamma_) {
    const FormulaInfo& f = info(id);
    if (f.left_rule == LeftRule::None) continue;
    if (f.left_rule != LeftRule::ImpAtom || holds_among_antecedents(value(f.left))) return false;
  }
  return true;
}

bool Search::filtered_out(std::size_t i) {
  track_antecedents();
  const Id implication = at(i);
  const Id e_f = info(implication).left;
  if (refuting_world_.size() <= value(implication)) refuting_world_.resize(table_.value_count());
  return procedure_.refuted_by_worlds(info(e_f).left, info(e_f).right, refuting_world_[value(implication)]);
}

void Search::track_antecedents() {
  if (!gamma_.journal_kept()) {  // the first choice, or one after a long way
    procedure_.untrack_all();
    for (Id id : gamma_) {
      poller_.poll();
      procedure_.track(id, 1);
    }
    gamma_.keep_journal();
    return;
  }
  // The net count of each value: a formula that came and went again (the
  // probes', the premises' that failed) needs no atom.
  if (journal_counts_.size() < table_.value_count()) journal_counts_.resize(table_.value_count(), 0);
  journal_formulas_.clear();
  for (const Antecedents::Edit& e : gamma_.journal()) {
    std::int32_t& count = journal_counts_[value(e.id)];
    if (count == 0) journal_formulas_.push_back(e.id);
    count += e.count;
  }
  for (Id id : journal_formulas_) {
    poller_.poll();
    std::int32_t& count = journal_counts_[value(id)];
    if (count != 0) procedure_.track(id, count);
    count = 0;
  }
  gamma_.clear_journal();
}

bool Search::ask_alternative(Id condition, Id goal) {
  track_antecedents();
  const bool proved = procedure_.proves_beside_tracked(condition, goal);
  if (!proved) procedure_.hold_countermodel();
  return proved;
}

}  // namespace constructive::ljt_detail
