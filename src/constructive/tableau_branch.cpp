/*
 * Keeps the facts of one tableau branch (its worlds, the accessibility relation between them, the
 * true and false formulas at each world, and the rule instances already applied) and can take them
 * back. Every mutator adds only what is new. While recording is on, it also pushes an Undo entry
 * naming the kind of change and the slot it touched. undo_to then pops entries down to a mark,
 * reversing each one with a pop_back, so changes come off strictly in the reverse of their making.
 * The relation is kept reflexive and transitive, and true formulas are carried up to every world
 * above them.
 */
#include "constructive/tableau.hpp"

#include "constructive/common.hpp"
#include "constructive/tableau_intern.hpp"
#include "core/hash_mix.hpp"

namespace constructive {

using tableau_detail::intern;

namespace {
// Position i holds the name of RuleKind value i; both functions below rely on that order.
constexpr const char* kRuleNames[] = {"T_And", "F_Or", "T_Not", "F_Imp", "F_Not",
                                      "F_And", "T_Or", "T_Imp", "T_Iff", "F_Iff"};
}

// No range check: kind must be one of the ten listed rules.
const char* rule_kind_name(RuleKind kind) { return kRuleNames[static_cast<int>(kind)]; }

// On no match, kind is left as it was and false is returned.
bool rule_kind_from_name(std::string_view name, RuleKind& kind) {
  for (int i = 0; i < 10; ++i) {
    if (name == kRuleNames[i]) {
      kind = static_cast<RuleKind>(i);
      return true;
    }
  }
  return false;
}

std::size_t RuleInstanceHash::operator()(const RuleInstance& r) const {
  // Formula goes in the high half and world in the low half of the first word; successor is
  // shifted past the rule's low 8 bits in the second. For example, formula 5 at world 2 gives
  // 5·2^32+2.
  std::uint64_t h = core::hash_mix(std::uint64_t{r.formula} << 32 | r.world,
                                   std::uint64_t{r.successor} << 8 | static_cast<std::uint64_t>(r.rule));
  return static_cast<std::size_t>(core::hash_finish(h));
}

// Falsum and verum are interned once here, so clash checks can compare term ids.
BranchState::BranchState(std::shared_ptr<core::Bank> bank)
    : bank_(std::move(bank)), falsum_(bank_->from_node(falsum())), verum_(bank_->from_node(verum())) {}

WorldIndex BranchState::world_index(const World& world) { return intern(world_values_, world_indices_, world); }

// Changes made while recording is off leave no trail entry, so undo_to cannot take them back.
void BranchState::log(Change change, std::uint32_t slot) {
  if (recording_) trail_.push_back(Undo{change, slot});
}

// The slot of the world's entry, made (and logged as `made`) when missing.
std::uint32_t BranchState::entry_of(WorldEntries<IdSet>& entries, WorldIndex world, Change made) {
  std::uint32_t slot = entries.slot(world);
  if (slot != kNone) return slot;
  slot = entries.add(world);
  log(made);
  return slot;
}

// Only a member that was really new is logged, so undoing pops exactly what this call appended.
void BranchState::insert(WorldEntries<IdSet>& entries, std::uint32_t slot, std::uint32_t member, Change change) {
  if (entries.value_at(slot).insert(member)) log(change, slot);
}

void BranchState::add_world(WorldIndex world) {
  if (std::find(worlds.begin(), worlds.end(), world) == worlds.end()) {
    worlds.push_back(world);
    log(Change::World);
  }
  if (!relations.contains(world)) {
    // A new relation entry starts with the world itself, which keeps accessibility reflexive.
    relations.value_at(relations.add(world)).insert(world);
    log(Change::RelationEntry);
  }
  // Both signed entries must exist, because the add_*_formula calls look up the slot without
  // checking it.
  entry_of(t_formulas, world, Change::TEntry);
  entry_of(f_formulas, world, Change::FEntry);
}

void BranchState::add_t_formula(WorldIndex world, core::TermId formula) {
  add_world(world);
  insert(t_formulas, t_formulas.slot(world), formula, Change::TFormula);
  // Only T entries change below, so the successor set can be walked as it is.
  for (WorldIndex w : *relations.find(world))
    insert(t_formulas, entry_of(t_formulas, w, Change::TEntry), formula, Change::TFormula);
}

void BranchState::add_f_formula(WorldIndex world, core::TermId formula) {
  add_world(world);
  insert(f_formulas, f_formulas.slot(world), formula, Change::FFormula);
}

// For example, with w0 reaching w1, add_relation(w1, w2) gives w2 to both w0 and w1, since both
// already reach w1.
void BranchState::add_relation(WorldIndex source, WorldIndex target) {
  add_world(source);
  add_world(target);
  insert(relations, relations.slot(source), target, Change::Relation);
  // Everything at or above target becomes accessible from source and from
  // every world that reaches source.
  const std::vector<WorldIndex> above_target = relations.find(target)->items();
  for (WorldIndex w : worlds) {
    const std::uint32_t slot = relations.slot(w);
    if (slot == kNone || !relations.value_at(slot).contains(source)) continue;
    for (WorldIndex x : above_target) insert(relations, slot, x, Change::Relation);
  }
  // Every world at or above target receives the true formulas of the worlds
  // below it.
  for (WorldIndex x : above_target) {
    const std::uint32_t here = entry_of(t_formulas, x, Change::TEntry);
    for (WorldIndex w : worlds) {
      if (w == x) continue;
      const IdSet* successors = relations.find(w);
      const IdSet* below = t_formulas.find(w);
      if (!successors || !below || !successors->contains(x)) continue;
      // `below` is another entry than `here`: it does not change meanwhile.
      for (core::TermId f : *below) insert(t_formulas, here, f, Change::TFormula);
    }
  }
}

void BranchState::add_rule(const RuleInstance& rule) {
  // Applied rules are logged too, so undoing a split also forgets its instance.
  if (applied_rules.insert(rule)) log(Change::Rule);
}

// The copy starts with an empty trail and recording off, so it can undo nothing made before or
// after the copy.
BranchState BranchState::copy() const {
  BranchState out(*this);
  out.recording_ = false;
  out.trail_.clear();
  return out;
}

// mark is an earlier trail length; each case pops the last element, which is only right because
// entries come off in reverse order.
void BranchState::undo_to(std::size_t mark) {
  while (trail_.size() > mark) {
    const Undo u = trail_.back();
    trail_.pop_back();
    switch (u.change) {
      case Change::World: worlds.pop_back(); break;
      case Change::RelationEntry: relations.pop_back(); break;
      case Change::Relation: relations.value_at(u.slot).pop_back(); break;
      case Change::TEntry: t_formulas.pop_back(); break;
      case Change::TFormula: t_formulas.value_at(u.slot).pop_back(); break;
      case Change::FEntry: f_formulas.pop_back(); break;
      case Change::FFormula: f_formulas.value_at(u.slot).pop_back(); break;
      case Change::Rule: applied_rules.pop_back(); break;
    }
  }
}

}  // namespace constructive
