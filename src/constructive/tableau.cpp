/*
 * Proves a sequent by tableau, turns an open branch into a Kripke countermodel, and writes the
 * text report. The non-const prove builds a run from the prover's limits, delegates to the const
 * overload and copies the run's last node id back into node_counter. The const overload signs the
 * premises T and the target F at w0, expands depth first, and keeps a countermodel only when
 * forcing confirms it refutes the sequent.
 */
#include "constructive/tableau.hpp"

#include <algorithm>

#include "constructive/common.hpp"
#include "core/exceptions.hpp"
#include "core/parser.hpp"

namespace constructive {

// Limits below 1 are raised to 1; for example max_depth 0 becomes 1.
TableauProver::TableauProver(std::int64_t max_depth, std::int64_t max_worlds)
    : max_depth_(std::max<std::int64_t>(max_depth, 1)), max_worlds_(std::max<std::int64_t>(max_worlds, 1)) {}

// Only T-signed atoms become valuations; F-signed formulas add nothing, since a model makes an
// atom false by leaving it out.
std::shared_ptr<KripkeModel> TableauProver::extract_countermodel(const BranchState& state) const {
  auto model = std::make_shared<KripkeModel>();
  for (WorldIndex w : state.worlds) model->add_world(state.world(w));
  // The pairs go in as a batch and the frame conditions are restored once:
  // the same model as closing after every pair.
  for (WorldIndex u : state.worlds)
    if (const IdSet* successors = state.relations.find(u))
      for (WorldIndex v : *successors) model->relations[state.world(u)].insert(state.world(v));
  model->compute_transitive_closure();
  model->enforce_monotonicity();
  const core::Bank& bank = state.bank();
  for (WorldIndex w : state.worlds)
    if (const IdSet* formulas = state.t_formulas.find(w))
      for (core::TermId f : *formulas)
        if (bank.kind(f) == NodeKind::PredicateApp && f != state.falsum_id() && f != state.verum_id())
          model->add_valuation(state.world(w), state.formula(f));
  return model;
}

bool TableauProver::refutes(const KripkeModel& model, const NodePtr& target, const std::vector<NodePtr>& premises) {
  // Index 0 and name "w0" are the same root world that prove starts every branch from.
  const World root{0, "w0"};
  try {
    for (const NodePtr& premise : premises)
      if (!model.evaluate(premise, root)) return false;
    return !model.evaluate(target, root);
  } catch (const core::TypeError&) {
    // A quantifier or an equality is beyond propositional forcing: the model
    // cannot be checked, so it is not reported as a refutation.
    return false;
  }
}

TableauResult TableauProver::prove(const NodePtr& target, const std::vector<NodePtr>& premises) {
  TableauRun proof = run();
  // The const overload resets the run's counter, so node ids start at 1 whatever node_counter
  // held.
  TableauResult result = prove(target, premises, proof);
  node_counter = proof.node_counter;
  return result;
}

TableauResult TableauProver::prove(const NodePtr& target, const std::vector<NodePtr>& premises, TableauRun& run) const {
  // Resetting here makes the first id handed out 1.
  run.node_counter = 0;
  const World root_world{0, "w0"};
  auto tree = std::make_shared<DerivationTree>();
  // The state shares the tree's bank, so formula ids from the branch are valid in the tree's
  // nodes.
  BranchState state(tree->bank());
  const WorldIndex root_index = state.world_index(root_world);
  state.add_world(root_index);
  // Only w0 exists yet, so add_t_formula's upward propagation reaches no other world.
  for (const NodePtr& premise : premises) state.add_t_formula(root_index, state.formula_id(premise));
  state.add_f_formula(root_index, state.formula_id(target));
  const NodeIndex root =
      tree->add_node(run.next_node_id(), SignedFormula{Sign::False, target, root_world}, "Target", root_world);
  ExpandResult expanded = expand_branch(state, *tree, root, 1, run);
  tree->node(root).is_closed = expanded.closed;

  TableauResult result{expanded.closed, tree, nullptr, target, premises};
  // When the result is not closed and no refuting model is found, the verdict is unknown: is_valid
  // is false and countermodel stays null.
  if (!expanded.closed && expanded.open_state) {
    auto model = extract_countermodel(*expanded.open_state);
    // A branch cut by a limit need not describe a model of the sequent; only
    // a model that really refutes it is reported.
    if (refutes(*model, target, premises)) result.countermodel = std::move(model);
  }
  return result;
}

bool TableauProver::is_valid(const NodePtr& target, const std::vector<NodePtr>& premises) {
  return prove(target, premises).is_valid;
}

// Runs a full proof and keeps only its countermodel, so the node_counter is updated as with prove.
std::shared_ptr<KripkeModel> TableauProver::countermodel(const NodePtr& target, const std::vector<NodePtr>& premises) {
  return prove(target, premises).countermodel;
}

TableauResult prove_tableau(const NodePtr& formula, const std::vector<NodePtr>& premises, std::int64_t max_depth,
                            std::int64_t max_worlds) {
  return TableauProver(max_depth, max_worlds).prove(formula, premises);
}

// ---------------------------------------------------------------------------
// Report
// ---------------------------------------------------------------------------
std::string result_report(bool is_valid, const DerivationTree* tree,
                          const std::optional<std::string>& countermodel_text, const NodePtr& target,
                          const std::vector<NodePtr>& premises) {
  std::string out = "=== Intuitionistic Kripke Tableau Proof (IPC) ===";
  if (target) out += "\nTarget: " + core::to_string(*target);
  if (!premises.empty()) {
    out += "\nPremises: ";
    for (std::size_t i = 0; i < premises.size(); ++i) out += (i ? ", " : "") + core::to_string(*premises[i]);
  }
  out += "\nStatus: ";
  // Valid wins; otherwise a present countermodel text means unprovable, and its absence means the
  // search hit a limit.
  out += is_valid            ? "VALID (Intuitionistically Proven)"
         : countermodel_text ? "UNPROVABLE (Countermodel Found)"
                             : "UNKNOWN (Search Limit Reached)";
  // With a null tree the size, depth and derivation tree are all left out.
  if (tree) {
    out += "\nTree Size: " + std::to_string(tree_size(*tree)) + " nodes, Depth: " + std::to_string(tree_depth(*tree));
    out += "\n\n--- Derivation Tree ---\n" + node_text(*tree, DerivationTree::root());
  }
  if (countermodel_text) out += "\n\n--- Falsifying Kripke Countermodel ---\n" + *countermodel_text;
  return out;
}

}  // namespace constructive
