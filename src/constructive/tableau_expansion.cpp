#include "constructive/tableau.hpp"

#include <limits>
#include <stdexcept>

#include "constructive/common.hpp"
#include "core/interrupt.hpp"
#include "core/parser.hpp"

namespace constructive {

namespace {

// The operand of a negation: of a Not, or the antecedent of A -> falsum;
// kNoTerm when the formula is no negation.
core::TermId negated_operand(const BranchState& s, core::TermId f) {
  const core::Bank& bank = s.bank();
  if (bank.kind(f) == NodeKind::Not) return bank.children(f)[0];
  if (bank.kind(f) == NodeKind::Implies && bank.children(f)[1] == s.falsum_id()) return bank.children(f)[0];
  return core::kNoTerm;
}

// An implication whose consequent is not falsum.
bool is_proper_implication(const BranchState& s, core::TermId f) {
  return s.bank().kind(f) == NodeKind::Implies && s.bank().children(f)[1] != s.falsum_id();
}

core::TermId left_of(const BranchState& s, core::TermId f) { return s.bank().children(f)[0]; }
core::TermId right_of(const BranchState& s, core::TermId f) { return s.bank().children(f)[1]; }

struct Found {
  core::TermId formula;
  WorldIndex world;
  WorldIndex successor;  // kNone unless the rule applies per accessible world
};

// The first instance of `rule` not yet applied on the branch: worlds in list
// order, formulas of the T (or F) set in insertion order, and for rules that
// apply per accessible world the successors in insertion order.
template <typename Matches>
std::optional<Found> find_instance(const BranchState& s, RuleKind rule, Sign side, bool per_successor,
                                   Matches matches) {
  const auto& signed_sets = side == Sign::True ? s.t_formulas : s.f_formulas;
  for (WorldIndex w : s.worlds) {
    const IdSet* formulas = signed_sets.find(w);
    if (!formulas) continue;
    for (core::TermId f : *formulas) {
      if (!matches(f)) continue;
      if (!per_successor) {
        if (!s.applied_rules.contains(RuleInstance{rule, f, w, kNone})) return Found{f, w, kNone};
        continue;
      }
      const IdSet* successors = s.relations.find(w);
      if (!successors) continue;
      for (WorldIndex v : *successors)
        if (!s.applied_rules.contains(RuleInstance{rule, f, w, v})) return Found{f, w, v};
    }
  }
  return std::nullopt;
}

WorldIndex new_world_for(BranchState& s) {
  const auto id = static_cast<std::int64_t>(s.worlds.size());
  std::string name = "w";  // appended, not "w" + ...: GCC 12 then sees no overlapping copy (-Wrestrict)
  name += std::to_string(id);
  return s.world_index(World{id, std::move(name)});
}

}  // namespace

// One side of a split: the formula it adds at the split's world, with its sign and label.
struct SplitSide {
  Sign sign;
  core::TermId part;
  std::string label;
};

struct TableauProver::Step {
  enum class Kind { Closed, Open, Continue, Split };
  Kind kind = Kind::Open;
  NodeIndex child = kNone;   // Continue
  WorldIndex place = kNone;  // Split: where both sides add their part
  std::optional<SplitSide> left, right;

  static Step of(Kind kind) {
    Step step;
    step.kind = kind;
    return step;
  }
  static Step next(NodeIndex child) {
    Step step = of(Kind::Continue);
    step.child = child;
    return step;
  }
  static Step split(WorldIndex place, SplitSide left, SplitSide right) {
    Step step = of(Kind::Split);
    step.place = place;
    step.left = std::move(left);
    step.right = std::move(right);
    return step;
  }
};

std::int64_t TableauRun::next_node_id() {
  if (node_counter == std::numeric_limits<std::int64_t>::max())
    throw std::overflow_error("_node_counter is at the 64-bit maximum; no further node id can be handed out");
  return ++node_counter;
}

std::int64_t TableauProver::next_node_id() {
  TableauRun counting = run();
  const std::int64_t id = counting.next_node_id();
  node_counter = counting.node_counter;
  return id;
}

std::optional<Clash> TableauProver::check_clash(const BranchState& state) const {
  for (WorldIndex w : state.worlds) {
    const IdSet* t = state.t_formulas.find(w);
    const IdSet* f = state.f_formulas.find(w);
    const World& world = state.world(w);
    if (t && t->contains(state.falsum_id()))
      return Clash{world, state.formula(state.falsum_id()), "Falsum bot asserted TRUE at " + world.name};
    if (f && f->contains(state.verum_id()))
      return Clash{world, state.formula(state.verum_id()), "Verum top asserted FALSE at " + world.name};
    if (t && f)
      for (core::TermId a : *t)
        if (f->contains(a)) {
          NodePtr formula = state.formula(a);
          return Clash{world, formula, "Complementary clash on " + core::to_string(*formula) + " at " + world.name};
        }
  }
  return std::nullopt;
}

namespace {

// Makes a node and appends it to the children of `parent`.
NodeIndex add_child_node(TableauRun& run, DerivationTree& tree, NodeIndex parent, const BranchState& s, Sign sign,
                         core::TermId formula, WorldIndex at, std::string_view rule, WorldIndex node_world) {
  NodeIndex child = tree.add_node(run.next_node_id(), sign, formula, s.bank(), s.world(at), rule, s.world(node_world));
  tree.add_child(parent, child);
  return child;
}

void add_signed(BranchState& s, Sign sign, WorldIndex w, core::TermId f) {
  if (sign == Sign::True) {
    s.add_t_formula(w, f);
  } else {
    s.add_f_formula(w, f);
  }
}

}  // namespace

TableauProver::Step TableauProver::expand_once(BranchState& s, DerivationTree& tree, NodeIndex node, std::int64_t depth,
                                               TableauRun& run) const {
  if (auto clash = check_clash(s)) {
    tree.node(node).is_closed = true;
    tree.set_clash_details(node, clash->message);
    return Step::of(Step::Kind::Closed);
  }
  const auto world_count = static_cast<std::int64_t>(s.worlds.size());
  if (depth >= run.max_depth || world_count > run.max_worlds) {
    tree.node(node).is_closed = false;
    return Step::of(Step::Kind::Open);
  }

  // Applies a rule that keeps the branch whole: records the instance, makes
  // the child showing the decomposed formula, then lets `change` extend s.
  auto continue_with = [&](RuleKind rule, const Found& at, Sign sign, std::string_view label, WorldIndex node_world,
                           auto change) {
    s.add_rule(RuleInstance{rule, at.formula, at.world, at.successor});
    change();
    return Step::next(add_child_node(run, tree, node, s, sign, at.formula, at.world, label, node_world));
  };
  auto split = [&](RuleKind rule, const Found& at, WorldIndex place, SplitSide left, SplitSide right) {
    s.add_rule(RuleInstance{rule, at.formula, at.world, at.successor});
    return Step::split(place, std::move(left), std::move(right));
  };
  auto any = [&s](NodeKind kind) { return [&s, kind](core::TermId f) { return s.bank().kind(f) == kind; }; };
  auto is_negation = [&s](core::TermId f) { return negated_operand(s, f) != core::kNoTerm; };
  auto is_implication = [&s](core::TermId f) { return is_proper_implication(s, f); };
  auto implication = [&s](core::TermId from, core::TermId to) { return s.bank().binary(NodeKind::Implies, from, to); };
  auto left = [&s](const Found& at) { return left_of(s, at.formula); };
  auto right = [&s](const Found& at) { return right_of(s, at.formula); };

  if (auto at = find_instance(s, RuleKind::T_And, Sign::True, false, any(NodeKind::And))) {
    return continue_with(RuleKind::T_And, *at, Sign::True, "T_And", at->world, [&] {
      s.add_t_formula(at->world, left(*at));
      s.add_t_formula(at->world, right(*at));
    });
  }
  if (auto at = find_instance(s, RuleKind::F_Or, Sign::False, false, any(NodeKind::Or))) {
    return continue_with(RuleKind::F_Or, *at, Sign::False, "F_Or", at->world, [&] {
      s.add_f_formula(at->world, left(*at));
      s.add_f_formula(at->world, right(*at));
    });
  }
  if (auto at = find_instance(s, RuleKind::T_Not, Sign::True, true, is_negation)) {
    return continue_with(RuleKind::T_Not, *at, Sign::True, "T_Not", at->successor,
                         [&] { s.add_f_formula(at->successor, negated_operand(s, at->formula)); });
  }
  if (world_count < run.max_worlds) {
    // F_Imp and F_Not: a new world above the formula's world.
    auto open_world = [&](const Found& at, const char* rule_label, core::TermId true_part, core::TermId false_part,
                          RuleKind rule) {
      const WorldIndex fresh = new_world_for(s);
      const std::string label =
          std::string(rule_label) + " (" + s.world(at.world).name + " <= " + s.world(fresh).name + ")";
      return continue_with(rule, at, Sign::False, label, fresh, [&] {
        s.add_world(fresh);
        s.add_relation(at.world, fresh);
        s.add_t_formula(fresh, true_part);
        s.add_f_formula(fresh, false_part);
      });
    };
    if (auto at = find_instance(s, RuleKind::F_Imp, Sign::False, false, is_implication))
      return open_world(*at, "F_Imp", left(*at), right(*at), RuleKind::F_Imp);
    if (auto at = find_instance(s, RuleKind::F_Not, Sign::False, false, is_negation))
      return open_world(*at, "F_Not", negated_operand(s, at->formula), s.falsum_id(), RuleKind::F_Not);
  }
  if (auto at = find_instance(s, RuleKind::F_And, Sign::False, false, any(NodeKind::And)))
    return split(RuleKind::F_And, *at, at->world, {Sign::False, left(*at), "F_And_L"},
                 {Sign::False, right(*at), "F_And_R"});
  if (auto at = find_instance(s, RuleKind::T_Or, Sign::True, false, any(NodeKind::Or)))
    return split(RuleKind::T_Or, *at, at->world, {Sign::True, left(*at), "T_Or_L"}, {Sign::True, right(*at), "T_Or_R"});
  if (auto at = find_instance(s, RuleKind::T_Imp, Sign::True, true, is_implication)) {
    const WorldIndex v = at->successor;
    const std::string& name = s.world(v).name;
    return split(RuleKind::T_Imp, *at, v, {Sign::False, left(*at), "T_Imp_F (" + name + ")"},
                 {Sign::True, right(*at), "T_Imp_T (" + name + ")"});
  }
  if (auto at = find_instance(s, RuleKind::T_Iff, Sign::True, false, any(NodeKind::Iff))) {
    return continue_with(RuleKind::T_Iff, *at, Sign::True, "T_Iff", at->world, [&] {
      s.add_t_formula(at->world, implication(left(*at), right(*at)));
      s.add_t_formula(at->world, implication(right(*at), left(*at)));
    });
  }
  if (auto at = find_instance(s, RuleKind::F_Iff, Sign::False, false, any(NodeKind::Iff)))
    return split(RuleKind::F_Iff, *at, at->world, {Sign::False, implication(left(*at), right(*at)), "F_Iff_L"},
                 {Sign::False, implication(right(*at), left(*at)), "F_Iff_R"});
  tree.node(node).is_closed = false;
  return Step::of(Step::Kind::Open);
}

// A split whose right side is still to be explored: the node that split,
// the undo mark right after the split's rule instance was recorded (the
// state every side starts from) and the right side's part.
struct TableauProver::Pending {
  NodeIndex parent;
  std::size_t mark;
  WorldIndex place;
  SplitSide right;
  std::int64_t depth;  // depth of the children
};

namespace {

// Turns the undo log of a state on for the length of one expansion and
// leaves the state's log as it found it, also when the expansion throws.
class Recording {
 public:
  explicit Recording(BranchState& state) : state_(state), was_on_(state.recording()), base_(state.mark()) {
    state_.set_recording(true);
  }
  ~Recording() {
    state_.set_recording(was_on_);
    if (!was_on_) state_.forget_log(base_);
  }

 private:
  BranchState& state_;
  bool was_on_;
  std::size_t base_;
};

}  // namespace

// Depth first and left first.  Every side of a split extends `state` in
// place; a closed side is taken back to the split's mark before the next side
// starts, which leaves exactly the copy of the state at the split that each
// side would otherwise get.  Once the search is over, the caller's state is
// what it was at the first split (or at the open leaf if nothing split), and
// an open branch that lies beyond a split is handed back as a copy.
ExpandResult TableauProver::expand_branch(BranchState& state, DerivationTree& tree, NodeIndex node, std::int64_t depth,
                                          TableauRun& run) const {
  Recording recording(state);
  std::vector<Pending> pending;
  std::optional<std::size_t> first_split;
  // The nodes made here follow one another in the arena, parents first.
  const std::size_t first_made = tree.node_count();
  NodeIndex at = node;

  auto start_side = [&](NodeIndex parent, WorldIndex place, const SplitSide& side, std::int64_t child_depth) {
    add_signed(state, side.sign, place, side.part);
    at = add_child_node(run, tree, parent, state, side.sign, side.part, place, side.label, place);
    depth = child_depth;
  };

  ExpandResult result;
  core::InterruptPoller poller;
  for (;;) {
    poller.poll();
    Step step = expand_once(state, tree, at, depth, run);
    if (step.kind == Step::Kind::Continue) {
      at = step.child;
      ++depth;
    } else if (step.kind == Step::Kind::Split) {
      if (!first_split) first_split = state.mark();
      pending.push_back(Pending{at, state.mark(), step.place, std::move(*step.right), depth + 1});
      start_side(at, step.place, *step.left, depth + 1);
    } else if (step.kind == Step::Kind::Open) {
      result.closed = false;
      if (first_split) {
        result.owned_open = std::make_unique<BranchState>(state.copy());
        result.open_state = result.owned_open.get();
      } else {
        result.open_state = &state;
      }
      break;
    } else if (pending.empty()) {
      result.closed = true;
      break;
    } else {
      // Closed leaf: the deepest split still waiting explores its right side.
      Pending p = std::move(pending.back());
      pending.pop_back();
      state.undo_to(p.mark);
      start_side(p.parent, p.place, p.right, p.depth);
    }
  }
  if (first_split) state.undo_to(*first_split);

  // A node is closed when every child is; leaves were set by the expansion.
  for (std::size_t i = tree.node_count(); i-- > first_made;) {
    poller.poll();
    TableauNode& n = tree.node(static_cast<NodeIndex>(i));
    if (n.is_leaf()) continue;
    bool all_closed = true;
    tree.for_each_child(static_cast<NodeIndex>(i),
                        [&](NodeIndex c) { all_closed = all_closed && tree.node(c).is_closed; });
    n.is_closed = all_closed;
  }
  tree.node(node).is_closed = result.closed;
  return result;
}

}  // namespace constructive
