// Where the search meets the syntax tree: the input clauses read into the
// engine's form, and the derivation read back into proof steps.
#include "prover/engine_loop.hpp"

#include <algorithm>
#include <unordered_map>
#include <vector>

namespace prover {

using namespace engine_parts;

void Refutation::State::load(const std::vector<InputClause>& input) {
  for (const InputClause& ic : input) {
    poller.poll();
    ClauseReader::VarMap vars;
    std::vector<Lit> lits;
    bool true_clause = false;
    for (const SignedAtom& pl : ic.literals) {
      int truth;
      TermId atom = reader.atom_of(pl.atom(), vars, &truth);
      if (atom == kNone) {
        if ((truth == 1) == pl.positive()) true_clause = true;  // _top, or ¬_bot
        continue;                                               // _bot, or ¬_top: a false literal
      }
      Lit l{atom, pl.positive()};
      if (std::find(lits.begin(), lits.end(), l) == lits.end()) lits.push_back(l);
    }
    if (true_clause) continue;
    add_to_passive(std::move(lits), input_rule(ic.origin), kNone, kNone);
    if (refuted()) return;
  }
  // Nothing was ordered yet: the input's clauses are rewritten by no
  // equation and selected by none of the ordering's choices.
  generate_kbo(terms, ordering, clauses);
  // The input's clauses are weighed again, now that the goal's are known.
  selector.learn_goal();
}

// The clauses the empty clause was derived from, in the order they were
// kept, each step naming its parents by their place in the proof; a
// rewritten clause adds a step per rewrite.
ProofDAG Refutation::State::proof() {
  ProofDAG dag;
  if (!refuted()) return dag;
  std::vector<std::uint32_t> used;
  std::vector<std::uint32_t> stack{empty_clause};
  std::vector<bool> seen(clauses.size(), false);
  while (!stack.empty()) {
    poller.poll();
    std::uint32_t id = stack.back();
    stack.pop_back();
    if (seen[id]) continue;
    seen[id] = true;
    used.push_back(id);
    const StoredClause& c = clauses[id];
    for (std::uint32_t p : c.parents)
      if (p != kNone) stack.push_back(p);
    if (c.rewrites != kNone)
      for (const RewriteStep& r : rewrite_logs[c.rewrites].steps) stack.push_back(r.equation);
  }
  std::sort(used.begin(), used.end());
  std::unordered_map<std::uint32_t, std::size_t> step_of;
  for (std::uint32_t id : used) {
    poller.poll();
    const StoredClause& c = clauses[id];
    if (c.rewrites != kNone) {
      add_rewrite_steps(dag, c, step_of);
    } else {
      ProofStep step;
      step.rule = rule_name(c.rule);
      step.clause = clause_of(c.lits);
      for (std::uint32_t p : c.parents)
        if (p != kNone) step.parents.push_back(static_cast<std::int64_t>(step_of.at(p)));
      dag.steps.push_back(std::move(step));
    }
    step_of.emplace(id, dag.steps.size() - 1);
  }
  return dag;
}

void Refutation::State::add_rewrite_steps(ProofDAG& dag, const StoredClause& c,
                                          const std::unordered_map<std::uint32_t, std::size_t>& step_of) {
  const RewriteLog& log = rewrite_logs[c.rewrites];
  std::vector<Lit> lits;
  std::int64_t previous;
  if (log.origin != kNone) {
    lits = clauses[log.origin].lits;
    previous = static_cast<std::int64_t>(step_of.at(log.origin));
  } else {
    lits = log.before;
    ProofStep step;
    step.rule = rule_name(c.rule);
    step.clause = clause_of(lits);
    for (std::uint32_t p : c.parents)
      if (p != kNone) step.parents.push_back(static_cast<std::int64_t>(step_of.at(p)));
    dag.steps.push_back(std::move(step));
    previous = static_cast<std::int64_t>(dag.steps.size() - 1);
  }
  for (std::size_t k = 0; k < log.steps.size(); ++k) {
    poller.poll();
    const RewriteStep& r = log.steps[k];
    replay_rewrite(terms, unifier, lits, r, clauses[r.equation].lits[0].atom);
    ProofStep step;
    step.rule = rule_name(Rule::Demodulation);
    step.clause = clause_of(k + 1 == log.steps.size() ? c.lits : lits);
    step.parents = {previous, static_cast<std::int64_t>(step_of.at(r.equation))};
    dag.steps.push_back(std::move(step));
    previous = static_cast<std::int64_t>(dag.steps.size() - 1);
  }
}

Clause Refutation::State::clause_of(const std::vector<Lit>& lits) {
  std::vector<Literal> out;
  for (const Lit& l : lits) out.emplace_back(terms.bank().to_node(l.atom), l.positive);
  return Clause(out);
}

}  // namespace prover
