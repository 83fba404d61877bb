// constructive.tableau: the labelled tableau prover for intuitionistic
// propositional logic, with its Kripke countermodels.
//
// The search runs in the engine on engine nodes.  The derivation tree that
// Python sees is made of `TableauNode` records built once the search is over:
// mutable records whose `children` is a real list, so that callers can read
// and grow trees of their own.  The tree's renderings read such a tree back
// into engine nodes and render those.
#include "python/common/bindings.hpp"
#include "python/common/call_back.hpp"
#include "python/common/pickle_by_reference.hpp"
#include "python/common/records.hpp"
#include "python/common/settings.hpp"
#include "python/constructive/tableau_records.hpp"

#include <limits>
#include <utility>

#include "config/defaults.hpp"
#include "constructive/tableau.hpp"
#include "python/constructive/worlds.hpp"
#include "core/interrupt.hpp"
#include "core/parser.hpp"

namespace py = pybind11;
using namespace bindings;
using namespace constructive;

using namespace bindings::tableau_bindings;
using common::attribute_back;

namespace {

// ---------------------------------------------------------------------------
// Reading a result's fields for its renderings
// ---------------------------------------------------------------------------
const PyTree& tree_of(const py::object& tree) {
  // Only a bound TableauProofTree is accepted; any other object raises TypeError naming its class
  // before anything is rendered.
  if (!py::isinstance<PyTree>(tree))
    throw core::TypeError("tree must be a TableauProofTree, got " + common::class_text(tree));
  // The reference points into the Python object itself, so it stays valid only while the caller
  // holds `tree`.
  return tree.cast<const PyTree&>();
}

// The countermodel's text, through its own to_string; absent when there is none.
std::optional<std::string> model_text(const py::object& model) {
  // None means the proof found no countermodel, and the report then leaves that section out.
  if (model.is_none()) return std::nullopt;
  // The class is looked up in constructive.kripke on each call, so the check uses the module's
  // current KripkeModel rather than a class captured at import.
  if (!common::is_instance_back(model, py::module_::import("constructive.kripke").attr("KripkeModel")))
    throw core::TypeError("countermodel must be a KripkeModel, got " + common::class_text(model));
  // The model's own to_string method is called through Python, so an override on a subclass shapes
  // the report.
  return common::str_back(common::call_method_back(model, "to_string"));
}

// An absent target or premise stays None in the dictionary; any other value is converted to an
// engine node and rendered as text.
py::object text_or_none(const py::object& formula) {
  if (formula.is_none()) return py::none();
  return py::str(core::to_string(*common::to_node(formula)));
}

// Every Python field is read into engine values or locals first, so the rendering callback touches
// only those values and the engine tree, never the record.
std::string result_text(const PyResult& r) {
  auto model = model_text(r.countermodel);
  // A None target becomes a null node, which the report treats as having no target.
  core::NodePtr target = r.target.is_none() ? nullptr : common::to_node(r.target);
  auto premises = common::formulas_or_none_from_py(r.premises);
  const bool valid = r.is_valid;
  // The tree is type-checked here, after the model, target and premises have been read, so a bad
  // tree raises only after those fields passed their checks.
  return rendered_without_lock(tree_of(r.tree), [&](const DerivationTree& tree) {
    return result_report(valid, &tree, model, target, premises);
  });
}

// Builds plain values throughout: texts for formulas, the tree's dictionary, and the
// countermodel's own to_dict result.
py::dict result_dict(const PyResult& r) {
  py::dict d;
  d["is_valid"] = r.is_valid;
  d["target"] = text_or_none(r.target);
  py::list premises;
  // Each premise is rendered by the engine's to_string, so the list holds texts, not formula
  // objects.
  for (const auto& p : common::formulas_or_none_from_py(r.premises)) premises.append(core::to_string(*p));
  d["premises"] = premises;
  d["tree"] = with_engine_tree(tree_of(r.tree), tree_dict);
  // The wrapping in py::object gives both branches of the conditional one type; the countermodel's
  // own to_dict is called only when a model is present.
  d["countermodel"] =
      r.countermodel.is_none() ? py::object(py::none()) : common::call_method_back(r.countermodel, "to_dict");
  return d;
}

// ---------------------------------------------------------------------------
// Branch state fields
// ---------------------------------------------------------------------------
py::tuple rule_to_py(const BranchState& s, const RuleInstance& r) {
  // Yields (name, formula, world) or, when the rule has a successor world, (name, formula, world,
  // successor), the same layouts that rule_from_py accepts.
  const char* name = rule_kind_name(r.rule);
  if (r.successor != kNone) return py::make_tuple(name, s.formula(r.formula), s.world(r.world), s.world(r.successor));
  return py::make_tuple(name, s.formula(r.formula), s.world(r.world));
}

// A rule tuple (name, formula, world[, successor]) as an instance on the state's bank and worlds.
RuleInstance rule_from_py(py::handle obj, BranchState& s) {
  // Only a real tuple is accepted, so a list of the same members raises TypeError.
  if (!py::isinstance<py::tuple>(obj))
    throw core::TypeError("a rule instance must be a tuple, got " + common::class_text(obj));
  auto t = obj.cast<py::tuple>();
  if (t.size() != 3 && t.size() != 4)
    throw core::ValueError("a rule instance has 3 or 4 members, got " + std::to_string(t.size()));
  RuleKind kind;
  // The name is taken as text before the type test so the error can quote the value even when it
  // is not a str, for example ("x", f, w) raises "Unknown tableau rule: x".
  std::string name = common::str_back(t[0]);
  if (!py::isinstance<py::str>(t[0]) || !rule_kind_from_name(name, kind))
    throw core::ValueError("Unknown tableau rule: " + name);
  core::NodePtr formula = common::to_node(t[1]);
  World world = worlds::world_from_py(t[2]);
  // The formula and world are turned into ids on `s`, so the instance is meaningful only together
  // with that state's bank and world table.
  RuleInstance r{kind, s.formula_id(formula), s.world_index(world)};
  // A fourth member is read as the successor world of the rule.
  if (t.size() == 4) r.successor = s.world_index(worlds::world_from_py(t[3]));
  return r;
}

// The Python branch state: its five containers, as plain attributes.  The
// operations read them into an engine state, run the engine's operation and
// add what it added back into the same containers, so the caller's edits
// take effect and the containers stay the caller's.
struct PyState {
  // Each field holds the caller's Python object itself, so edits made through these attributes and
  // through the operations both land in one container.
  py::object worlds, relations, t_formulas, f_formulas, applied_rules;

  // Two states are equal when all five fields compare equal through StateRecord.
  bool operator==(const PyState& o) const;
};
using StateRecord = common::ObjectRecord<PyState, &PyState::worlds, &PyState::relations, &PyState::t_formulas,
                                         &PyState::f_formulas, &PyState::applied_rules>;
// Equality is delegated to the record helper, which compares the same five members the record was
// declared with.
bool PyState::operator==(const PyState& o) const { return StateRecord::equal(*this, o); }

// A given container after its members were checked, or a new empty one.
py::object checked(py::handle given, py::object empty, void (*check)(py::handle)) {
  // None yields the fresh container passed in; otherwise `check` raises on a bad member and the
  // caller's own object is kept, not a copy.
  if (given.is_none()) return empty;
  check(given);
  return py::reinterpret_borrow<py::object>(given);
}

std::shared_ptr<PyState> make_state(py::handle worlds_, py::handle relations, py::handle t_formulas,
                                    py::handle f_formulas, py::handle applied_rules) {
  auto s = std::make_shared<PyState>();
  // The readers' results are discarded: they serve only to reject bad members at construction
  // time.
  s->worlds = checked(worlds_, py::list(), [](py::handle v) { worlds::list_from_py(v); });
  s->relations = checked(relations, py::dict(), [](py::handle v) { worlds::relations_from_py(v); });
  s->t_formulas = checked(t_formulas, py::dict(), [](py::handle v) { worlds::formula_map_from_py(v); });
  s->f_formulas = checked(f_formulas, py::dict(), [](py::handle v) { worlds::formula_map_from_py(v); });
  // With no rules given, the state starts with a new empty set.
  if (applied_rules.is_none()) {
    s->applied_rules = py::set();
  } else {
    // The scratch state exists only so each tuple can be checked by rule_from_py; the ids it
    // records are thrown away.
    BranchState scratch;
    common::for_each_back(applied_rules, [&](py::handle item) { rule_from_py(item, scratch); });
    // A set is kept as the caller's object; any other iterable, for example a list of tuples, is
    // copied into a new set.
    s->applied_rules = py::isinstance<py::set>(applied_rules) ? py::reinterpret_borrow<py::object>(applied_rules)
                                                              : py::object(worlds::new_set(applied_rules));
  }
  return s;
}

// Reads a {World: collection} mapping into per-world entries; `member`
// turns each member of a collection into an id.
template <typename Member>
void read_entries(py::handle mapping, BranchState& s, WorldEntries<IdSet>& entries, Member member) {
  // A non-dict mapping raises TypeError; each key must be a World, and errors name it as "key".
  if (!py::isinstance<py::dict>(mapping))
    throw core::TypeError("expected a dict keyed by World, got " + common::class_text(mapping));
  for (auto [key, items] : mapping.cast<py::dict>()) {
    const WorldIndex w = s.world_index(worlds::world_from_py(key, "key"));
    IdSet members;
    // Every member of the world's collection is turned into an id with `member` and gathered into
    // one set.
    common::for_each_back(items, [&](py::handle item) { members.insert(member(item)); });
    // A world that already has an entry keeps its slot, and its members are replaced, not merged.
    const std::uint32_t slot = entries.contains(w) ? entries.slot(w) : entries.add(w);
    entries.value_at(slot) = std::move(members);
  }
}

// The engine state of a Python branch state, read from its attributes, on `bank`.
BranchState engine_state_of(py::handle state, std::shared_ptr<core::Bank> bank = std::make_shared<core::Bank>()) {
  // Any object that is not a _BranchState raises TypeError before a single attribute is read.
  py::object cls = py::module_::import("constructive.tableau").attr("_BranchState");
  if (!common::is_instance_back(state, cls))
    throw core::TypeError("state must be a _BranchState, got " + common::class_text(state));
  // Unless a bank is passed, each call builds a fresh one, so ids from two calls are never
  // comparable.
  BranchState s(std::move(bank));
  auto world_member = [&s](py::handle w) { return s.world_index(worlds::world_from_py(w)); };
  auto formula_member = [&s](py::handle f) { return s.formula_id(common::to_node(f)); };
  // The attributes are read through Python, so containers reassigned by the caller are the ones
  // used, and worlds keep the list's order.
  common::for_each_back(attribute_back(state, "worlds"), [&](py::handle w) { s.worlds.push_back(world_member(w)); });
  read_entries(attribute_back(state, "relations"), s, s.relations, world_member);
  read_entries(attribute_back(state, "t_formulas"), s, s.t_formulas, formula_member);
  read_entries(attribute_back(state, "f_formulas"), s, s.f_formulas, formula_member);
  common::for_each_back(attribute_back(state, "applied_rules"),
                        [&](py::handle item) { s.applied_rules.insert(rule_from_py(item, s)); });
  return s;
}

// Adds to a Python {World: set} mapping what the engine entries hold beyond it.
template <typename MemberToPy>
void grow_map(py::handle mapping, const BranchState& s, const WorldEntries<IdSet>& entries, MemberToPy member) {
  // The mapping only grows: each engine member is added to the world's set, which is created if
  // missing, and nothing already there is removed.
  for (const auto& [w, members] : entries) {
    py::object entry = worlds::entry(mapping, py::cast(s.world(w)));
    for (std::uint32_t m : members) worlds::add_member(entry, member(m));
  }
}

// A new {World: set} dictionary of engine entries.
template <typename MemberToPy>
py::dict entries_to_py(const BranchState& s, const WorldEntries<IdSet>& entries, MemberToPy member) {
  // Unlike grow_map, this builds a new dictionary of new sets and leaves every existing container
  // untouched.
  py::dict out;
  for (const auto& [w, members] : entries) {
    py::set items;
    for (std::uint32_t m : members) common::add_to_set(items, member(m));
    out[py::cast(s.world(w))] = items;
  }
  return out;
}

// The returned lambda holds `s` by reference and must not outlive the state it was made from.
auto world_to_py(const BranchState& s) {
  return [&s](WorldIndex w) { return py::cast(s.world(w)); };
}
auto formula_to_py(const BranchState& s) {
  return [&s](core::TermId f) { return py::cast(s.formula(f)); };
}

// Writes engine results back into the caller's containers, mutating them rather than replacing
// them.
void grow(py::handle state, const BranchState& s) {
  // A world is appended only if the list does not already contain it, so the list's existing order
  // is kept and no world is listed twice.
  py::object listed = attribute_back(state, "worlds");
  for (WorldIndex w : s.worlds) {
    py::object world = py::cast(s.world(w));
    if (!common::contains_back(listed, world)) common::call_method_back(listed, "append", world);
  }
  grow_map(attribute_back(state, "relations"), s, s.relations, world_to_py(s));
  grow_map(attribute_back(state, "t_formulas"), s, s.t_formulas, formula_to_py(s));
  grow_map(attribute_back(state, "f_formulas"), s, s.f_formulas, formula_to_py(s));
  py::object rules = attribute_back(state, "applied_rules");
  // Rule tuples are added to the caller's rule collection, whatever its type.
  for (const auto& r : s.applied_rules) worlds::add_member(rules, rule_to_py(s, r));
}

// Runs an engine operation on the state and keeps what it added.
template <typename Change>
void change_state(py::handle state, Change change) {
  // Each operation starts from a fresh engine state read from the attributes and discards it after
  // `grow`, so the Python containers are the only state that persists; for example add_world(w1)
  // on worlds [w0] ends with [w0, w1] in the list.
  BranchState s = engine_state_of(state);
  change(s);
  grow(state, s);
}

// Used for a state that the engine created and owns; every container in the result is new.
py::object state_to_py(const BranchState& s) {
  auto out = std::make_shared<PyState>();
  py::list listed;
  for (WorldIndex w : s.worlds) listed.append(py::cast(s.world(w)));
  out->worlds = listed;
  out->relations = entries_to_py(s, s.relations, world_to_py(s));
  out->t_formulas = entries_to_py(s, s.t_formulas, formula_to_py(s));
  out->f_formulas = entries_to_py(s, s.f_formulas, formula_to_py(s));
  py::set rules;
  for (const auto& r : s.applied_rules) common::add_to_set(rules, rule_to_py(s, r));
  out->applied_rules = rules;
  return py::cast(out);
}

// A new state with a new list, new dictionaries of new sets and a new set
// of the same worlds, formulas and rule tuples.
py::object copy_state(py::handle state) {
  // Each member set is copied with new_set while the keys are shared, so the copy's sets can
  // change without touching the original's.
  auto copy_map = [](py::handle mapping) {
    py::dict out;
    for (auto [key, members] : mapping.cast<py::dict>())
      common::call_c_api(PyObject_SetItem, out, key, worlds::new_set(members));
    return out;
  };
  py::object cls = py::module_::import("constructive.tableau").attr("_BranchState");
  // The copy is made by calling _BranchState with keywords as Python would, so the constructor's
  // member checks run on the new containers; the worlds, formulas and tuples themselves are
  // shared.
  return common::call_back_keywords(
      cls, py::dict(py::arg("worlds") = worlds::new_list(attribute_back(state, "worlds")),
                    py::arg("relations") = copy_map(attribute_back(state, "relations")),
                    py::arg("t_formulas") = copy_map(attribute_back(state, "t_formulas")),
                    py::arg("f_formulas") = copy_map(attribute_back(state, "f_formulas")),
                    py::arg("applied_rules") = worlds::new_set(attribute_back(state, "applied_rules"))));
}

// ---------------------------------------------------------------------------
// Proofs
// ---------------------------------------------------------------------------
py::object make_result(TableauResult r, py::handle target, py::tuple premises) {
  // The tree record holds the engine tree and no node records.
  PyResult out;
  out.is_valid = r.is_valid;
  out.tree = py::cast(PyTree{std::move(r.tree), nullptr});
  // A countermodel is converted only when the engine produced one; otherwise the field is None.
  out.countermodel = r.countermodel ? worlds::model_to_py(*r.countermodel) : py::none();
  // The target is kept as the caller's object, not as the parsed node.
  out.target = py::reinterpret_borrow<py::object>(target);
  out.premises = std::move(premises);
  return py::cast(std::move(out));
}

py::tuple premise_tuple(py::handle premises) {
  // None gives an empty tuple; any other iterable is snapshotted into a list and then a tuple, so
  // later changes to the caller's container do not reach the result.
  if (premises.is_none()) return py::tuple();
  return py::tuple(common::list_back(premises));
}

// The search runs on engine values only, so other Python threads run
// meanwhile; Ctrl-C reaches it through the interrupt check.
// The proof's state is its own (`run`); the prover is only read meanwhile,
// and its node counter is set once the lock is back, so that proofs on one
// prover from several threads interleave their counts as Python code would.
py::object run_proof(TableauProver& prover, TableauRun run, py::handle target, py::handle premises) {
  // The target and premises are parsed while the lock is still held, since the search below may
  // not touch Python objects.
  core::NodePtr goal = common::formula_from_py(target, "target");
  py::tuple given = premise_tuple(premises);
  std::vector<core::NodePtr> hypotheses = common::premises_from_py(given);
  TableauResult r;
  {
    // The lock is reacquired when this block ends, before the prover's counter is written and the
    // result objects are built.
    common::InterpreterLockReleased unlocked;
    // std::as_const selects the const prove, so the prover is not changed during the unlocked
    // search; the counter advances in `run` instead.
    r = std::as_const(prover).prove(goal, hypotheses, run);
  }
  // A counter assigned from Python while the search ran is overwritten here by the run's final
  // counter.
  prover.node_counter = run.node_counter;
  return make_result(std::move(r), target, given);
}

// The prover as Python holds it: the engine prover and its two limits as the
// caller gave them (an int of any size, a float, ...).  The engine reads each
// limit as the whole count it stands for (common::count_for_use).
struct PyTableauProver : TableauProver {
  // These hold the limits exactly as given; the engine's whole counts are worked out from them at
  // each run.
  py::object depth_setting, worlds_setting;
};

// A limit as stored: given to the constructor, raised to 1 by comparison;
// assigned later, kept as it is.  Either way the engine must be able to read it.
py::object limit_setting(py::handle value, const char* what) {
  // count_for_use is called only to reject values the engine could not read, so a bad limit fails
  // on assignment rather than at prove.
  common::count_for_use(value, what);
  return py::reinterpret_borrow<py::object>(value);
}

PyTableauProver make_prover(py::handle max_depth, py::handle max_worlds) {
  PyTableauProver prover;
  // A limit below one is raised to 1 by the constructor only: TableauProver(max_depth=0) stores 1,
  // while assigning 0 to max_depth later keeps 0.
  prover.depth_setting = limit_setting(common::count_raised_to_one(max_depth), "max_depth");
  prover.worlds_setting = limit_setting(common::count_raised_to_one(max_worlds), "max_worlds");
  return prover;
}

// A proof's run: the whole counts that the two limits stand for, and the
// node counter to go on from.  Nothing is written to the prover.
TableauRun run_with(const TableauProver& prover, py::handle max_depth, py::handle max_worlds) {
  // The run carries the depth limit, the world limit and the prover's current counter, in that
  // order.
  return TableauRun{common::count_for_use(max_depth, "max_depth"), common::count_for_use(max_worlds, "max_worlds"),
                    prover.node_counter};
}

// The run of a proof by `self`, its limits read afresh from the object's
// attributes (a subclass may define them otherwise).
TableauRun run_of(py::handle self) {
  // The cast raises if `self` is not a TableauProver, and the two limits are then read through
  // Python attribute access.
  return run_with(self.cast<PyTableauProver&>(), attribute_back(self, "max_depth"), attribute_back(self, "max_worlds"));
}

py::tuple expand_from_py(py::handle self, py::object state, py::handle node_obj, py::handle depth_obj) {
  // The limits and the starting counter are read before the state is touched, so a bad limit
  // raises before any conversion.
  TableauRun run = run_of(self);
  TableauProver& prover = self.cast<PyTableauProver&>();
  // The stub tree and the state share one bank: the search's formula ids are the tree's.
  auto bank = std::make_shared<core::Bank>();
  BranchState engine_state = engine_state_of(state, bank);
  if (!py::isinstance<PyNode>(node_obj))
    throw core::TypeError("node must be a TableauNode, got " + common::class_text(node_obj));
  PyNode& node = node_obj.cast<PyNode&>();
  // The depth must fit a 64-bit integer.
  const std::int64_t depth = common::int64_from_py(depth_obj, "depth");
  // The node record becomes a one-root engine tree on the shared bank, so the ids the expansion
  // writes under the root line up with the state's ids.
  auto stub = to_engine(node, false, bank);
  const NodeIndex root = DerivationTree::root();
  // The branch is expanded from the stub's root, and the node counter advances in `run`.
  ExpandResult r = prover.expand_branch(engine_state, *stub, root, depth, run);
  prover.node_counter = run.node_counter;
  // The nodes the expansion added under the root are appended to the caller's node record, and the
  // root's closed flag and clash text are copied back onto it.
  append_records(node, *stub, root);
  node.is_closed = stub->node(root).is_closed;
  // The node's clash_details is only written when the expansion recorded a clash; an earlier value
  // is otherwise kept.
  if (const std::string* clash = stub->clash_details(root)) node.clash_details = *clash;
  // The caller's state gains the worlds, formulas, relations and rules that the expansion added.
  grow(state, engine_state);
  py::object open = py::none();
  // An open branch on the caller's own engine state returns the caller's state object; an open
  // branch on an engine-owned state returns a new Python state; with no open branch the result is
  // None.
  if (r.open_state == &engine_state) {
    open = state;
  } else if (r.owned_open) {
    open = state_to_py(*r.owned_open);
  }
  // The result is the pair (closed, open state or None).
  return py::make_tuple(r.closed, open);
}

// ---------------------------------------------------------------------------
// Class bindings
// ---------------------------------------------------------------------------
void bind_signed_formula(py::module_& m) {
  // The sign is stored in engine form and read back through sign_to_py, so a caller sees the
  // module's Sign values.
  py::class_<SignedFormula> cls(m, "SignedFormula", "A formula signed true (T) or false (F) at a world.");
  common::bind_record(
      cls, common::RecordStyle{}, common::constructor([](py::handle sign, py::handle formula, py::handle world) {
        return SignedFormula{sign_from_py(sign), common::to_node(formula), worlds::world_from_py(world)};
      }),
      common::field("sign", [](const SignedFormula& s) { return sign_to_py(s.sign); }),
      common::field("formula", &SignedFormula::formula), common::field("world", &SignedFormula::world));
  // to_string takes the notation, "infix" by default, and __str__ always uses that default.
  cls.def("to_string", &SignedFormula::to_string, py::arg("notation") = "infix",
          "The text of the signed formula, such as T(P, w0).")
      .def("__str__", [](const SignedFormula& s) { return s.to_string(); });
}

void bind_node(py::module_& m) {
  // Nodes are held by shared pointer, so one record can sit in several children lists and each
  // edit shows in all of them.
  py::class_<PyNode, PyNodePtr> cls(m, "TableauNode", "A node of a tableau derivation tree.");
  common::bind_record(
      cls, common::kMutableRecord,
      common::constructor([](std::int64_t id, std::optional<SignedFormula> signed_formula, py::handle rule,
                             std::optional<World> world, std::optional<py::list> children, bool is_closed,
                             py::handle clash_details) {
        // A None clash text leaves the node's clash absent; any other value must be a string.
        std::optional<std::string> clash;
        if (!clash_details.is_none()) clash = common::string_from_py(clash_details, "TableauNode clash_details");
        // A children list that is given is kept as the caller's own list, and the rule must be a
        // string.
        return std::make_shared<PyNode>(PyNode{id, std::move(signed_formula),
                                               common::string_from_py(rule, "TableauNode rule"), std::move(world),
                                               children ? *children : py::list(), is_closed, std::move(clash)});
      }),
      common::member_field<&PyNode::id>("id"),
      common::member_field<&PyNode::signed_formula>("signed_formula", py::none()),
      common::member_field<&PyNode::rule>("rule", std::string()),
      common::member_field<&PyNode::world>("world", py::none()),
      common::member_field<&PyNode::children>("children", py::none()),
      common::member_field<&PyNode::is_closed>("is_closed", false),
      common::member_field<&PyNode::clash_details>("clash_details", py::none()));
  // Leafness is tested by the Python length of `children`, so it follows whatever the caller put
  // there.
  cls.def("is_leaf", [](const PyNode& n) { return common::length_back(n.children) == 0; })
      .def(
          "to_string",
          [](const PyNode& n, const std::string& prefix, bool is_last) {
            // The node and its subtree are converted to an engine tree and rendered from that
            // tree's root with the given prefix and last-child flag.
            return node_rendered_without_lock(n, [&](const DerivationTree& tree) {
              return node_text(tree, DerivationTree::root(), prefix, is_last);
            });
          },
          py::arg("prefix") = "", py::arg("is_last") = true, "The ASCII tree of the node and its subtree.")
      .def("__str__",
           [](const PyNode& n) {
             return node_rendered_without_lock(
                 n, [](const DerivationTree& tree) { return node_text(tree, DerivationTree::root()); });
           })
      .def("to_dict", [](const PyNode& n) { return node_dict(*to_engine(n), DerivationTree::root()); });
}

// A null root pointer, which is what None converts to, is refused with a TypeError.
PyNodePtr checked_root(PyNodePtr root) {
  if (!root) throw core::TypeError("the root of a TableauProofTree must be a TableauNode, got None");
  return root;
}

void bind_tree(py::module_& m) {
  py::class_<PyTree> cls(m, "TableauProofTree", "The derivation tree of one tableau proof.");
  // A tree built from Python starts with node records only and no engine tree.
  cls.def(py::init([](PyNodePtr root) {
            return PyTree{nullptr, checked_root(std::move(root))};
          }),
          py::arg("root"))
      .def_property("root", &tree_root,
                    [](PyTree& t, PyNodePtr root) {
                      // Assigning a new root drops the engine tree, so later reads and renderings
                      // follow the new records instead of a stale tree.
                      t.records = checked_root(std::move(root));
                      t.engine_root.reset();
                    })
      .def("is_closed",
           [](const PyTree& t) {
             // Closedness is read from the engine tree when one is held, and otherwise from the
             // root record.
             return t.engine_root ? t.engine_root->node(DerivationTree::root()).is_closed : t.records->is_closed;
           })
      .def("get_depth",
           [](const PyTree& t) {
             return rendered_without_lock(t, [](const DerivationTree& d) { return tree_depth(d); });
           })
      .def("get_size",
           [](const PyTree& t) {
             return rendered_without_lock(t, [](const DerivationTree& d) { return tree_size(d); });
           })
      .def("to_dict", [](const PyTree& t) { return with_engine_tree(t, tree_dict); })
      .def("to_string", [](const PyTree& t) { return rendered_without_lock(t, tree_text); })
      .def("__str__", [](const PyTree& t) { return rendered_without_lock(t, tree_text); })
      .def(
          "to_latex",
          [](const PyTree& t) {
            return rendered_without_lock(t, [](const DerivationTree& d) { return tree_latex(d); });
          },
          "The tree as LaTeX markup for the forest package.");
  // The tree is rebuilt from its root attribute alone.
  common::bind_rebuilt_from(cls, {"root"});
}

void bind_result(py::module_& m) {
  // Every field of a result can be reassigned; premises default to an empty tuple and the other
  // optional fields to None.
  py::class_<PyResult> cls(m, "TableauProofResult", "The verdict, derivation tree and countermodel of one proof.");
  common::bind_record(
      cls, common::kMutableRecord,
      common::constructor(
          [](bool is_valid, py::object tree, py::object countermodel, py::object target, py::object premises) {
            // The fields are stored as given, with no checks; the checks happen only when the
            // result is rendered or turned into a dictionary.
            return PyResult{is_valid, std::move(tree), std::move(countermodel), std::move(target), std::move(premises)};
          }),
      common::member_field<&PyResult::is_valid>("is_valid"), common::member_field<&PyResult::tree>("tree"),
      common::member_field<&PyResult::countermodel>("countermodel", py::none()),
      common::member_field<&PyResult::target>("target", py::none()),
      common::member_field<&PyResult::premises>("premises", py::tuple()));
  // to_string and __str__ share one function, so they always give the same text.
  cls.def("to_string", &result_text, "The text report.")
      .def("__str__", &result_text)
      .def("to_dict", &result_dict, "The result as plain values.");
}

// The state's operations that add a signed formula at a world.
template <void (BranchState::*Add)(WorldIndex, core::TermId)>
void add_formula_from_py(py::handle self, py::handle w, py::handle f) {
  // The world and formula are converted before the state is read, so a bad argument raises before
  // any engine work.
  World world = worlds::world_from_py(w);
  core::NodePtr formula = common::to_node(f);
  // One function serves both add_t_formula and add_f_formula by calling the member function named
  // in the template argument.
  change_state(self, [&](BranchState& s) { (s.*Add)(s.world_index(world), s.formula_id(formula)); });
}

void bind_branch_state(py::module_& m) {
  // dynamic_attr lets instances carry extra attributes besides the five containers.
  py::class_<PyState, std::shared_ptr<PyState>> cls(
      m, "_BranchState", "Internal container for the state of a single tableau branch.", py::dynamic_attr());
  // Each container defaults to None, which make_state turns into a new empty container.
  common::bind_record(cls, common::kMutableRecord, common::constructor(&make_state),
                      common::member_field<&PyState::worlds>("worlds", py::none()),
                      common::member_field<&PyState::relations>("relations", py::none()),
                      common::member_field<&PyState::t_formulas>("t_formulas", py::none()),
                      common::member_field<&PyState::f_formulas>("f_formulas", py::none()),
                      common::member_field<&PyState::applied_rules>("applied_rules", py::none()));
  cls.def(
         "add_world",
         [](py::handle self, py::handle w) {
           World world = worlds::world_from_py(w);
           // The world is turned into an index on the fresh engine state, and grow then writes
           // back whatever the engine added.
           change_state(self, [&](BranchState& s) { s.add_world(s.world_index(world)); });
         },
         py::arg("world"), "Registers a world in this branch state ensuring reflexivity.")
      .def("add_t_formula", &add_formula_from_py<&BranchState::add_t_formula>, py::arg("world"), py::arg("formula"),
           "Adds a true formula at world and propagates along accessibility relation.")
      .def("add_f_formula", &add_formula_from_py<&BranchState::add_f_formula>, py::arg("world"), py::arg("formula"),
           "Adds a false formula at world.")
      .def(
          "add_relation",
          [](py::handle self, py::handle a, py::handle b) {
            // The labels "source" and "target" name the failing argument in conversion errors.
            World source = worlds::world_from_py(a, "source"), target = worlds::world_from_py(b, "target");
            change_state(self, [&](BranchState& s) { s.add_relation(s.world_index(source), s.world_index(target)); });
          },
          py::arg("source"), py::arg("target"),
          "Makes target (and every world above it) accessible from source and the worlds below it.")
      .def("copy", &copy_state, "An independent copy of the branch state.");
}

void bind_prover(py::module_& m) {
  py::class_<PyTableauProver> cls(m, "TableauProver",
                                  "Automated Theorem Prover and Countermodel Builder for Intuitionistic Logic.\n\n"
                                  "Implements labelled semantic tableaux with explicit Kripke frame semantics.");
  // The defaults come from the configuration constants and pass through make_prover, so they too
  // are raised to at least 1.
  cls.def(py::init(&make_prover), py::arg("max_depth") = config::kMaxDepth, py::arg("max_worlds") = config::kMaxWorlds)
      .def_property(
          "max_depth", [](const PyTableauProver& p) { return p.depth_setting; },
          [](PyTableauProver& p, py::handle v) { p.depth_setting = limit_setting(v, "max_depth"); })
      .def_property(
          "max_worlds", [](const PyTableauProver& p) { return p.worlds_setting; },
          [](PyTableauProver& p, py::handle v) { p.worlds_setting = limit_setting(v, "max_worlds"); })
      .def_property(
          "_node_counter", [](const PyTableauProver& p) { return p.node_counter; },
          [](PyTableauProver& p, py::handle v) { p.node_counter = common::int64_from_py(v, "_node_counter"); })
      .def("_next_node_id", &TableauProver::next_node_id)
      .def(
          "_check_clash",
          [](const PyTableauProver& p, py::handle s) -> py::object {
            // The clash is checked on a fresh engine state read from `s`, and a found clash comes
            // back as the tuple (world, formula, message).
            auto clash = p.check_clash(engine_state_of(s));
            if (!clash) return py::none();
            return py::make_tuple(clash->world, clash->formula, clash->message);
          },
          py::arg("state"))
      .def(
          "_extract_countermodel",
          [](const PyTableauProver& p, py::handle s) {
            // The countermodel is extracted from a fresh engine state read from `s` and converted
            // to a Python model.
            return worlds::model_to_py(*p.extract_countermodel(engine_state_of(s)));
          },
          py::arg("state"))
      .def(
          "prove",
          [](py::handle self, py::handle target, py::handle premises) {
            // Each proof reads its limits afresh through run_of and then releases the lock for the
            // search inside run_proof.
            return run_proof(self.cast<PyTableauProver&>(), run_of(self), target, premises);
          },
          py::arg("target"), py::arg("premises") = py::none(), "Runs one tableau proof and returns its result.")
      .def("_expand_branch", &expand_from_py, py::arg("state"), py::arg("node"), py::arg("depth"))
      .def(
          "is_valid",
          [](py::object self, py::handle target, py::handle premises) {
            // The proof goes through self's prove, so an override on a subclass is the one that
            // runs, and each call runs a new proof.
            return attribute_back(common::call_prove(self, target, premises), "is_valid");
          },
          py::arg("target"), py::arg("premises") = py::none(), "Whether every branch of a new proof closes.")
      .def(
          "countermodel",
          [](py::object self, py::handle target, py::handle premises) {
            // The same applies here: a fresh proof is run through self's prove, and only its
            // countermodel attribute is returned.
            return attribute_back(common::call_prove(self, target, premises), "countermodel");
          },
          py::arg("target"), py::arg("premises") = py::none(), "The verified countermodel of a new proof, or None.");
  // A prover is rebuilt from its two limits, so its node counter is not carried over.
  common::bind_rebuilt_from(cls, {"max_depth", "max_worlds"});
}

}  // namespace

PYBIND11_MODULE(tableau, m) {
  m.doc() = "Labelled tableau prover for intuitionistic propositional logic with Kripke countermodels.";
  // This is set up before any class is bound.
  common::refuse_bare_new();
  // Docstrings are the functions' own texts, without a generated signature line.
  py::options options;
  options.disable_function_signatures();
  // These modules are imported first; constructive.common and constructive.kripke supply the names
  // that are re-exported below.
  py::module_::import("core.ast");
  py::module_::import("core.parser");
  py::module_ common = py::module_::import("constructive.common");
  py::module_ kripke = py::module_::import("constructive.kripke");

  // FALSUM and VERUM are the same objects as in constructive.common, not copies of them.
  m.attr("FALSUM") = common.attr("FALSUM");
  m.attr("VERUM") = common.attr("VERUM");
  // The Sign enum is based on StrEnum, with TRUE standing for "T" and FALSE for "F", and is kept
  // in g_sign.
  g_sign = common::make_string_enum(m, "Sign", "Truth sign of a signed formula.", {{"TRUE", "T"}, {"FALSE", "F"}},
                                    "StrEnum");
  // World and KripkeModel are the classes of constructive.kripke, re-exported here.
  m.attr("World") = kripke.attr("World");
  m.attr("KripkeModel") = kripke.attr("KripkeModel");
  // The classes are bound one after another, and the module function is defined only once all of
  // them are in place.
  bind_signed_formula(m);
  bind_node(m);
  bind_tree(m);
  bind_result(m);
  bind_branch_state(m);
  bind_prover(m);
  m.def(
      "prove_tableau",
      [](py::handle formula, py::handle premises, py::handle max_depth, py::handle max_worlds) {
        // A temporary prover applies the constructor's raising to both limits, and its run is
        // built from the settings it just stored.
        PyTableauProver prover = make_prover(max_depth, max_worlds);
        return run_proof(prover, run_with(prover, prover.depth_setting, prover.worlds_setting), formula, premises);
      },
      py::arg("formula"), py::arg("premises") = py::none(), py::arg("max_depth") = config::kMaxDepth,
      py::arg("max_worlds") = config::kMaxWorlds, "Proves the formula from the premises with a new TableauProver.");

  // _BranchState is left out of __all__, so a star import skips it.
  py::list names;
  for (const char* name : {"FALSUM", "VERUM", "Sign", "World", "SignedFormula", "KripkeModel", "TableauNode",
                           "TableauProofTree", "TableauProofResult", "TableauProver", "prove_tableau"})
    names.append(name);
  m.attr("__all__") = names;
  // These run last, once every class and function is on the module.
  common::refuse_none_self(m);
  common::pickle_by_reference(m);
}
