// constructive.ljt: backward proof search in LJT (G4ip) for intuitionistic
// propositional logic, with checkable proof trees rendered as text, LaTeX
// and dictionaries.
//
// The whole search runs in the engine.  Only when a Python subclass or an
// instance replaces `_search` does each premise go back through that
// replacement, so that it sees every sequent of the search.
#include "common/bindings.hpp"
#include "common/records.hpp"
#include "constructive/common.hpp"
#include "constructive/ljt.hpp"

#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/interrupt.hpp"

namespace py = pybind11;
using constructive::LJTProofNode;
using constructive::LJTProofNodePtr;
using constructive::LJTProofTree;
using constructive::LJTProver;
using constructive::Sequent;
using constructive::SequentPtr;
using core::NodePtr;

namespace {

template <typename Items>
py::tuple to_py_tuple(const Items& items) {
  py::tuple out(items.size());
  for (std::size_t i = 0; i < items.size(); ++i) out[i] = py::cast(items[i]);
  return out;
}

// A Python object kept by a sequent; released under the interpreter lock,
// whichever thread drops the sequent.
std::shared_ptr<const void> keep_py(py::handle obj) {
  obj.inc_ref();
  return std::shared_ptr<const void>(obj.ptr(), [](const void* p) {
    if (!Py_IsInitialized()) return;
    py::gil_scoped_acquire gil;
    Py_DECREF(static_cast<PyObject*>(const_cast<void*>(p)));
  });
}

// The antecedents as the caller gave them when that was a tuple, else a new tuple.
py::tuple antecedents_to_py(const Sequent& s) {
  if (s.origin()) return py::reinterpret_borrow<py::tuple>(static_cast<PyObject*>(const_cast<void*>(s.origin().get())));
  return to_py_tuple(s.antecedents());
}

const LJTProofNode& root_of(const LJTProofTree& tree) {
  if (!tree.root) throw core::TypeError("the root of an LJTProofTree must be an LJTProofNode, got None");
  return *tree.root;
}

// The tree, once its root is known to be a node.
const LJTProofTree& rooted(const LJTProofTree& tree) {
  root_of(tree);
  return tree;
}

std::vector<LJTProofNodePtr> premises_from_py(py::handle items) {
  std::vector<LJTProofNodePtr> out;
  for (auto item : py::iter(items)) {
    if (!py::isinstance<LJTProofNode>(item))
      throw core::TypeError("premises must be LJTProofNode objects, got " + common::class_text(item));
    out.push_back(item.cast<LJTProofNodePtr>());
  }
  return out;
}

LJTProofNodePtr search_result_from_py(const py::object& result) {
  if (result.is_none()) return nullptr;
  if (!py::isinstance<LJTProofNode>(result))
    throw core::TypeError("_search must return an LJTProofNode or None, got " + common::class_text(result));
  return result.cast<LJTProofNodePtr>();
}

// ---------------------------------------------------------------------------
// Proof nodes as Python values
// ---------------------------------------------------------------------------
// A derivation may be 10^5 nodes deep and share its subtrees heavily, so
// each operation below walks it with a stack of its own, and those that
// need each node once (pickle, deep copy) take every shared node once.

// The Python object of a node when one is alive, else null.
py::handle object_of(const LJTProofNode& node) {
  static const py::detail::type_info* const info = py::detail::get_type_info(typeid(LJTProofNode));
  return py::detail::find_registered_python_instance(const_cast<LJTProofNode*>(&node), info);
}

// The class of a node as Python would see it: that of its live object, else
// the record's own.
py::handle class_of(const LJTProofNode& node) {
  py::handle obj = object_of(node);
  return obj ? py::handle(py::type::handle_of(obj)) : py::handle(py::type::of<LJTProofNode>());
}

// The distinct nodes of a derivation, each once and after its premises; the root last.
std::vector<const LJTProofNode*> distinct_nodes_bottom_up(const LJTProofNode& root) {
  std::vector<const LJTProofNode*> order;
  std::unordered_set<const LJTProofNode*> met{&root};
  std::vector<std::pair<const LJTProofNode*, std::size_t>> stack{{&root, 0}};  // node, next premise
  core::InterruptPoller poller;
  while (!stack.empty()) {
    poller.poll();
    auto& [node, next] = stack.back();
    if (next == node->premises().size()) {
      order.push_back(node);
      stack.pop_back();
      continue;
    }
    const LJTProofNode* premise = node->premises()[next++].get();
    if (met.insert(premise).second) stack.emplace_back(premise, 0);
  }
  return order;
}

// The dictionary of a node, depth first: each node's text and rule before its
// premises' dictionaries.  A node met again gets a dictionary of its own.
py::dict node_to_dict(const LJTProofNode& root) {
  py::dict result;
  std::vector<std::pair<const LJTProofNode*, py::list>> todo{{&root, py::list()}};  // node, where its dict goes
  core::InterruptPoller poller;
  bool first = true;
  while (!todo.empty()) {
    poller.poll();
    auto [node, into] = std::move(todo.back());
    todo.pop_back();
    py::dict d;
    d["sequent"] = node->sequent()->to_string();
    d["rule"] = node->rule();
    py::list premises;
    d["premises"] = premises;
    if (first)
      result = d, first = false;
    else
      into.append(d);
    for (auto p = node->premises().rbegin(); p != node->premises().rend(); ++p) todo.emplace_back(p->get(), premises);
  }
  return result;
}

// The text form, as the record binder writes it field by field:
// LJTProofNode(sequent=..., rule=..., premises=(...)), a premise written in
// its place by the same loop unless its class writes itself otherwise.
std::string node_repr(py::handle self) {
  const py::object own_repr = py::type::of<LJTProofNode>().attr("__repr__");
  const std::string name = py::type::of<LJTProofNode>().attr("__qualname__").cast<std::string>();
  struct Piece {
    const LJTProofNode* node;  // null: copy `text`
    std::string text;
  };
  std::vector<Piece> todo{{&common::record_of<LJTProofNode>(self), {}}};
  std::string out;
  core::InterruptPoller poller;
  while (!todo.empty()) {
    Piece piece = std::move(todo.back());
    todo.pop_back();
    if (!piece.node) {
      out += piece.text;
      continue;
    }
    poller.poll();
    const LJTProofNode& node = *piece.node;
    out += name + "(sequent=" + py::repr(py::cast(node.sequent())).cast<std::string>() +
           ", rule=" + py::repr(py::str(node.rule())).cast<std::string>() + ", premises=(";
    const auto premises = node.premises();
    todo.push_back({nullptr, premises.size() == 1 ? ",))" : "))"});
    for (std::size_t i = premises.size(); i-- > 0;) {
      py::handle obj = object_of(*premises[i]);
      if (obj && !py::object(py::type::handle_of(obj).attr("__repr__")).is(own_repr))
        todo.push_back({nullptr, py::repr(obj).cast<std::string>()});
      else
        todo.push_back({premises[i].get(), {}});
      if (i) todo.push_back({nullptr, ", "});
    }
  }
  return out;
}

// A shallow copy, as the record binder makes one: the class called with the
// fields, the premises shared.
py::object copy_node(py::handle self) {
  const LJTProofNode& node = common::record_of<LJTProofNode>(self);
  return py::type::handle_of(self)(node.sequent(), node.rule(), to_py_tuple(node.premises()));
}

// A pickle of a derivation is flat: one table of entries that core.ast
// rebuilds in one loop (see its _node_from_entries), each entry after those
// it refers to.  The formulas of the sequents that the search built come
// first, each distinct subformula once (the sequents of one proof share
// them), then those sequents, then the distinct nodes, premises first.  A
// sequent built in Python is kept as the object it is, antecedents and all.
py::tuple reduce_node(py::handle self) {
  const LJTProofNode& root = common::record_of<LJTProofNode>(self);
  const std::vector<const LJTProofNode*> nodes = distinct_nodes_bottom_up(root);
  py::module_ ast = py::module_::import("core.ast");

  std::unordered_map<const core::Node*, std::size_t> formula_slot;
  py::list formulas;
  auto note = [&](const NodePtr& f) {
    if (formula_slot.emplace(f.get(), formula_slot.size()).second) formulas.append(py::cast(f));
  };
  for (const LJTProofNode* node : nodes) {
    const Sequent& s = *node->sequent();
    if (s.origin()) continue;
    for (std::size_t i = 0; i < s.antecedent_count(); ++i) note(s.antecedent(i));
    note(s.succedent());
  }
  py::tuple written = ast.attr("_entries_of_nodes")(formulas);
  py::list entries(written[0]);
  py::tuple formula_numbers = written[1];
  auto number_of = [&](const NodePtr& f) { return formula_numbers[formula_slot.at(f.get())]; };

  const py::dict no_keywords;
  const py::tuple sequent_links = py::make_tuple(0, 1), node_links = py::make_tuple(0, 2),
                  premise_links = py::make_tuple(2);
  std::unordered_map<const Sequent*, py::object> sequent_ref;  // an entry's number, or the sequent itself
  auto sequent_of = [&](const SequentPtr& s) -> py::object {
    if (auto known = sequent_ref.find(s.get()); known != sequent_ref.end()) return known->second;
    py::object ref;
    if (s->origin()) {
      ref = py::cast(s);
    } else {
      py::tuple antecedents(s->antecedent_count());
      for (std::size_t i = 0; i < s->antecedent_count(); ++i) antecedents[i] = number_of(s->antecedent(i));
      entries.append(py::make_tuple(py::type::of<Sequent>(), py::make_tuple(antecedents, number_of(s->succedent())),
                                    no_keywords, sequent_links));
      ref = py::int_(py::len(entries) - 1);
    }
    return sequent_ref.emplace(s.get(), ref).first->second;
  };

  std::unordered_map<const LJTProofNode*, py::int_> node_number;
  for (const LJTProofNode* node : nodes) {
    py::tuple premises(node->premises().size());
    for (std::size_t i = 0; i < premises.size(); ++i) premises[i] = node_number.at(node->premises()[i].get());
    py::object sequent = sequent_of(node->sequent());
    py::handle cls = node == &root ? py::handle(py::type::handle_of(self)) : class_of(*node);
    entries.append(py::make_tuple(cls, py::make_tuple(sequent, node->rule(), premises), no_keywords,
                                  py::isinstance<py::int_>(sequent) ? node_links : premise_links));
    node_number.emplace(node, py::int_(py::len(entries) - 1));
  }
  return py::make_tuple(ast.attr("_node_from_entries"), py::make_tuple(py::tuple(entries)));
}

// A deep copy: new nodes and new sequents, the formulas shared (a formula is
// its own deep copy), and a shared node copied once.  A sequent built in
// Python is deep-copied as Python copies it; one the search built is copied
// here, keeping its formulas.  A node whose Python object is alive goes
// through `memo` as copy.deepcopy would take it.
py::object deepcopy_node(py::handle self, py::dict memo) {
  const LJTProofNode& root = common::record_of<LJTProofNode>(self);
  py::object deepcopy = py::module_::import("copy").attr("deepcopy");
  py::object keep_alive = py::module_::import("copy").attr("_keep_alive");
  std::unordered_map<const Sequent*, SequentPtr> sequent_copies;
  auto copy_sequent = [&](const SequentPtr& s) -> SequentPtr {
    if (auto known = sequent_copies.find(s.get()); known != sequent_copies.end()) return known->second;
    SequentPtr copy;
    if (s->origin()) {
      copy = deepcopy(py::cast(s), memo).cast<SequentPtr>();
    } else {
      std::vector<Sequent::Id> ids(s->antecedent_count());
      for (std::size_t i = 0; i < ids.size(); ++i) ids[i] = s->antecedent_id(i);
      copy = std::make_shared<const Sequent>(s->pool(), ids, s->succedent_id());
    }
    return sequent_copies.emplace(s.get(), copy).first->second;
  };

  std::unordered_map<const LJTProofNode*, LJTProofNodePtr> copies;
  py::object result;
  for (const LJTProofNode* node : distinct_nodes_bottom_up(root)) {
    py::handle obj = node == &root ? self : object_of(*node);
    py::int_ key(reinterpret_cast<std::uintptr_t>(obj.ptr()));
    if (obj && node != &root && memo.contains(key)) {
      copies.emplace(node, memo[key].cast<LJTProofNodePtr>());
      continue;
    }
    std::vector<LJTProofNodePtr> premises;
    for (const auto& p : node->premises()) premises.push_back(copies.at(p.get()));
    SequentPtr sequent = copy_sequent(node->sequent());
    py::object copy;
    if (obj && !py::type::handle_of(obj).is(py::type::of<LJTProofNode>())) {  // a Python subclass builds its own
      copy = py::type::handle_of(obj)(sequent, node->rule(), to_py_tuple(premises));
    } else {
      copy = py::cast(LJTProofNodePtr(std::make_shared<const LJTProofNode>(sequent, node->rule(), std::move(premises))));
    }
    if (obj && node != &root) {
      memo[key] = copy;
      keep_alive(obj, memo);
    }
    copies.emplace(node, copy.cast<LJTProofNodePtr>());
    if (node == &root) result = copy;
  }
  return result;
}

// Replaces a method that the record binder defined.
template <typename Class, typename Function, typename... Extra>
void replace_method(Class& cls, const char* name, Function&& f, const Extra&... extra) {
  cls.attr(name) = py::cpp_function(std::forward<Function>(f), py::name(name), py::is_method(cls), extra...);
}

py::dict tree_to_dict(const LJTProofTree& tree) {
  py::dict d;
  d["root"] = node_to_dict(root_of(tree));
  d["depth"] = tree.depth();
  d["size"] = tree.size();
  d["is_valid"] = tree.is_valid();
  return d;
}

// LJTProver._search as the class defines it.  The search has been replaced
// when `self._search` is anything but that function bound to `self`: a
// subclass's method or a callable set on the instance.
py::object g_base_search;

bool replaces_search(py::handle self);

// LJTProver.prove as the class defines it; replaced like _search.
py::object g_base_prove;

bool replaces(py::handle self, const char* name, const py::object& base) {
  py::object bound = self.attr(name);
  return !(PyMethod_Check(bound.ptr()) && PyMethod_GET_FUNCTION(bound.ptr()) == base.ptr() &&
           PyMethod_GET_SELF(bound.ptr()) == self.ptr());
}

// The engine's search of one sequent, run without the interpreter lock.
py::object search_in_engine(const SequentPtr& seq, LJTProver::Memory memory = LJTProver::Memory::Adaptive) {
  if (!seq) throw core::TypeError("seq must be a Sequent, got None");
  LJTProofNodePtr node;
  {
    py::gil_scoped_release released;
    node = LJTProver().search(seq, nullptr, memory);
  }
  return py::cast(node);
}

bool replaces_search(py::handle self) { return replaces(self, "_search", g_base_search); }

py::object search(py::object self, const SequentPtr& seq) {
  LJTProver prover;
  if (!replaces_search(self)) return search_in_engine(seq);
  if (!seq) throw core::TypeError("seq must be a Sequent, got None");
  auto through_replacement = [&self](const SequentPtr& premise) {
    return search_result_from_py(self.attr("_search")(premise));
  };
  return py::cast(prover.search(seq, through_replacement));
}

SequentPtr initial_sequent(py::handle target, py::handle premises) {
  NodePtr goal = common::formula_from_py(target, "target");
  return LJTProver::initial_sequent(goal, common::premises_from_py(premises));
}

py::object prove(py::object self, py::handle target, py::handle premises) {
  SequentPtr seq = initial_sequent(target, premises);
  LJTProofNodePtr root = search_result_from_py(self.attr("_search")(seq));
  if (!root) return py::none();
  return py::cast(std::make_shared<LJTProofTree>(LJTProofTree{std::move(root)}));
}

// Whether prove finds a derivation.  Where neither prove nor _search is
// replaced, the engine decides without building the derivation.
bool is_provable(py::object self, py::object target, py::object premises) {
  if (replaces(self, "prove", g_base_prove) || replaces_search(self))
    return !self.attr("prove")(py::arg("target") = target, py::arg("premises") = premises).is_none();
  SequentPtr seq = initial_sequent(target, premises);
  py::gil_scoped_release released;
  return LJTProver().decides(seq);
}

// Both records answer False, not NotImplemented, when compared with an
// object of another class, and an instance of a Python subclass compares and
// prints as one of the record's class.
constexpr common::RecordStyle kRecordStyle{.foreign_not_implemented = false, .exact_class = false};

void bind_sequent(py::module_& m) {
  py::class_<Sequent, std::shared_ptr<Sequent>> cls(
      m, "Sequent", "An intuitionistic sequent: ordered antecedent formulas and one succedent.");
  common::bind_record(cls, kRecordStyle, common::constructor([](py::handle antecedents, py::handle succedent) {
                        std::vector<NodePtr> items = common::formulas_from_py(antecedents);
                        return std::make_shared<Sequent>(
                            std::move(items), common::to_node(succedent),
                            PyTuple_Check(antecedents.ptr()) ? keep_py(antecedents) : nullptr);
                      }),
                      common::field("antecedents", &antecedents_to_py, py::tuple()),
                      common::field("succedent", &Sequent::succedent, py::cast(constructive::falsum())));
  cls.def("to_string", &Sequent::to_string, py::arg("notation") = "infix",
          "The sequent as one line: antecedents, ' ==> ' (' \\vdash ' in latex) and the succedent.")
      .def("__str__", [](const Sequent& s) { return s.to_string(); });
}

void bind_proof_node(py::module_& m) {
  py::class_<LJTProofNode, std::shared_ptr<LJTProofNode>> cls(
      m, "LJTProofNode", "One inference of an LJT derivation: a sequent, its rule and the premises' derivations.");
  common::bind_record(
      cls, kRecordStyle, common::constructor([](SequentPtr sequent, std::string rule, py::handle premises) {
        if (!sequent) throw core::TypeError("sequent must be a Sequent, got None");
        return std::make_shared<LJTProofNode>(std::move(sequent), std::move(rule), premises_from_py(premises));
      }),
      common::field("sequent", &LJTProofNode::sequent), common::field("rule", &LJTProofNode::rule),
      common::field(
          "premises", [](const LJTProofNode& n) { return to_py_tuple(n.premises()); }, py::tuple()));
  cls.def("to_dict", &node_to_dict, "The node and its subtree as a dictionary of plain values.");
  replace_method(cls, "__repr__", &node_repr);
  replace_method(cls, "__reduce__", &reduce_node);
  replace_method(cls, "__copy__", &copy_node);
  replace_method(cls, "__deepcopy__", &deepcopy_node, py::arg("memo"));
}

void bind_proof_tree(py::module_& m) {
  py::class_<LJTProofTree, std::shared_ptr<LJTProofTree>> cls(m, "LJTProofTree", py::dynamic_attr(),
                                                              "An LJT derivation, held by its root node.");
  common::bind_rebuilt_from(cls, {"root"});
  cls.def(py::init([](LJTProofNodePtr root) { return std::make_shared<LJTProofTree>(LJTProofTree{std::move(root)}); }),
           py::arg("root"))
      .def_readwrite("root", &LJTProofTree::root)
      .def_property_readonly(
          "depth", [](const LJTProofTree& t) { return rooted(t).depth(); },
          "The height of the derivation (a leaf has depth 1).")
      .def_property_readonly(
          "size", [](const LJTProofTree& t) { return rooted(t).size(); }, "The number of nodes of the derivation.")
      .def(
          "is_valid", [](const LJTProofTree& t) { return rooted(t).is_valid(); },
          "Whether every node is a correct inference of its rule and every leaf an axiom.")
      .def(
          "to_ascii", [](const LJTProofTree& t) { return rooted(t).to_ascii(); },
          "The derivation as an indented text tree, root first.")
      .def(
          "to_latex", [](const LJTProofTree& t) { return rooted(t).to_latex(); },
          "The derivation as a bussproofs prooftree environment.")
      .def("to_dict", &tree_to_dict, "The derivation, its measures and its validity as plain values.")
      .def("__str__", [](const LJTProofTree& t) { return rooted(t).to_ascii(); });
}

void bind_prover(py::module_& m) {
  py::class_<LJTProver, std::shared_ptr<LJTProver>> cls(m, "LJTProver",
                                                         "Backward proof search in LJT with a fixed rule order.");
  cls.def(py::init<>())
      .def("prove", &prove, py::arg("target"), py::arg("premises") = py::none(),
           "The derivation of the target from the premises as an LJTProofTree, or None.")
      .def("is_provable", &is_provable, py::arg("target"), py::arg("premises") = py::none(),
           "Whether prove finds a derivation.")
      .def("_search", &search, py::arg("seq"), "The derivation of one sequent as an LJTProofNode, or None.");
  // The class holds each function wrapped as an instance method; both live
  // as long as the interpreter.
  auto function_of = [&](const char* name) {
    py::object method = cls.attr(name);
    py::object function = PyInstanceMethod_Check(method.ptr())
                              ? py::reinterpret_borrow<py::object>(PyInstanceMethod_GET_FUNCTION(method.ptr()))
                              : method;
    function.inc_ref();
    return function;
  };
  g_base_search = function_of("_search");
  g_base_prove = function_of("prove");
}

}  // namespace

PYBIND11_MODULE(ljt, m) {
  m.doc() = "Backward proof search in the contraction-free sequent calculus LJT for intuitionistic logic.";
  common::refuse_bare_new();
  py::module_::import("core.ast");
  py::module_::import("core.parser");
  py::module_ common_module = py::module_::import("constructive.common");

  const char* shared_names[] = {"FALSUM",    "VERUM", "_is_falsum", "_is_verum", "_is_atomic", "normalize_formula",
                                "_formula_weight"};
  py::list public_names;
  for (const char* name : shared_names) {
    m.attr(name) = common_module.attr(name);
    public_names.append(name);
  }

  bind_sequent(m);
  bind_proof_node(m);
  bind_proof_tree(m);
  bind_prover(m);
  m.def(
      "prove_ljt",
      [](py::object formula, py::object premises) {
        py::module_ self = py::module_::import("constructive.ljt");
        return self.attr("LJTProver")().attr("prove")(py::arg("target") = formula, py::arg("premises") = premises);
      },
      py::arg("formula"), py::arg("premises") = py::none(),
      "Proves the formula from the premises with a new LJTProver; an LJTProofTree or None.");

  // For the tests: the plain search, without memory or decision procedure;
  // the search guided by the procedure from the first sequent on; and the
  // clauses the procedure learns on a sequent, as (antecedents, goal).
  m.def(
      "_search_without_memory",
      [](const SequentPtr& seq) { return search_in_engine(seq, LJTProver::Memory::Plain); }, py::arg("seq"));
  m.def(
      "_search_guided", [](const SequentPtr& seq) { return search_in_engine(seq, LJTProver::Memory::Guided); },
      py::arg("seq"));
  m.def(
      "_learned_clauses",
      [](const SequentPtr& seq) {
        if (!seq) throw core::TypeError("seq must be a Sequent, got None");
        std::vector<std::pair<std::vector<NodePtr>, NodePtr>> clauses;
        {
          py::gil_scoped_release released;
          clauses = LJTProver::learned_clauses(seq);
        }
        py::list out;
        for (const auto& [premises, conclusion] : clauses) out.append(py::make_tuple(to_py_tuple(premises), conclusion));
        return out;
      },
      py::arg("seq"));

  for (const char* name : {"Sequent", "LJTProofNode", "LJTProofTree", "LJTProver", "prove_ljt"})
    public_names.append(name);
  m.attr("__all__") = public_names;
  common::refuse_none_self(m);
}
