// constructive.ljt: backward proof search in LJT (G4ip) for intuitionistic
// propositional logic, with checkable proof trees rendered as text, LaTeX
// and dictionaries.
//
// The whole search runs in the engine.  Only when a Python subclass or an
// instance replaces `_search` does each premise go back through that
// replacement, so that it sees every sequent of the search.
#include "python/common/bindings.hpp"
#include "python/common/call_back.hpp"
#include "python/common/pickle_by_reference.hpp"
#include "python/common/records.hpp"
#include "constructive/common.hpp"
#include "constructive/ipc_sat.hpp"
#include "constructive/ljt.hpp"
#include "python/constructive/ljt_copies.hpp"

#include <functional>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/interrupt.hpp"

namespace py = pybind11;
using namespace bindings;
using constructive::FormulaPoolPtr;
using constructive::IpcSat;
using constructive::LJTProofNode;
using constructive::LJTProofNodePtr;
using constructive::LJTProofTree;
using constructive::LJTProver;
using constructive::Sequent;
using constructive::SequentPtr;
using core::NodePtr;
using namespace bindings::ljt_copies;

namespace {

// A Python object kept by a sequent; released under the interpreter lock,
// whichever thread drops the sequent (a thread that outlived the
// interpreter parks there, common/interpreter_lock.hpp).
std::shared_ptr<const void> keep_py(py::handle obj) {
  obj.inc_ref();
  return std::shared_ptr<const void>(obj.ptr(), [](const void* p) {
    if (!Py_IsInitialized() && !common::thread_outlived_interpreter()) return;
    common::InterpreterLockTaken locked;
    common::let_go_back(static_cast<PyObject*>(const_cast<void*>(p)));
  });
}

const LJTProofNode& root_of(const LJTProofTree& tree) {
  if (!tree.root) throw core::TypeError("the root of an LJTProofTree must be an LJTProofNode, got None");
  return *tree.root;
}

// The tree as it is now, once its root is known to be a node: a copy that
// holds the root, so that work on it without the interpreter lock keeps its
// nodes while another thread assigns the tree's root.
LJTProofTree rooted(const LJTProofTree& tree) {
  root_of(tree);
  return tree;
}

// `measure(tree)` without the interpreter lock, on the tree as it is now.
template <typename Measure>
auto of_tree(const LJTProofTree& tree, Measure measure) {
  const LJTProofTree held = rooted(tree);
  return common::without_interpreter_lock([&] { return measure(held); });
}

std::vector<LJTProofNodePtr> premise_nodes_from_py(py::handle items) {
  std::vector<LJTProofNodePtr> out;
  common::for_each_back(items, [&](py::handle item) {
    if (!py::isinstance<LJTProofNode>(item))
      throw core::TypeError("premises must be LJTProofNode objects, got " + common::class_text(item));
    out.push_back(item.cast<LJTProofNodePtr>());
  });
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
// need each node once (pickle, deep copy: the companion file ljt_copies.cpp)
// take every shared node once.

// The dictionary of a node, depth first: each node's text and rule before its
// premises' dictionaries.  A node met again gets a dictionary of its own.
// The texts are written without the interpreter lock, in the order the
// dictionaries are made (each one's parent made before it); the
// dictionaries are then made with the lock, which other threads get now
// and then.
struct DictEntry {
  const LJTProofNode* node;
  std::size_t parent;  // the entry whose premises list receives this one's dictionary; the root: itself
  std::string sequent;
};

std::vector<DictEntry> dict_entries(const LJTProofNode& root) {
  std::vector<DictEntry> entries;
  std::vector<std::pair<const LJTProofNode*, std::size_t>> todo{{&root, 0}};  // node, its parent's entry
  core::InterruptPoller poller;
  while (!todo.empty()) {
    poller.poll();
    auto [node, parent] = todo.back();
    todo.pop_back();
    const std::size_t at = entries.size();
    entries.push_back({node, parent, node->sequent()->to_string()});
    for (auto p = node->premises().rbegin(); p != node->premises().rend(); ++p) todo.emplace_back(p->get(), at);
  }
  return entries;
}

py::dict node_to_dict(const LJTProofNode& root) {
  const std::vector<DictEntry> entries = common::without_interpreter_lock([&] { return dict_entries(root); });
  std::vector<py::list> premises(entries.size());
  py::dict top;
  core::InterruptPoller poller;
  common::InterpreterLockSharing sharing;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    poller.poll();
    sharing.step();
    py::dict d;
    d["sequent"] = entries[i].sequent;
    d["rule"] = entries[i].node->rule();
    d["premises"] = premises[i] = py::list();
    if (i == 0)
      top = d;
    else
      premises[entries[i].parent].append(d);
  }
  return top;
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
    out += name + "(sequent=" + common::repr_back(py::cast(node.sequent())) +
           ", rule=" + py::repr(py::str(node.rule())).cast<std::string>() + ", premises=(";
    const auto premises = node.premises();
    todo.push_back({nullptr, premises.size() == 1 ? ",))" : "))"});
    for (std::size_t i = premises.size(); i-- > 0;) {
      py::handle obj = object_of(*premises[i]);
      if (obj && !py::object(py::type::handle_of(obj).attr("__repr__")).is(own_repr))
        todo.push_back({nullptr, common::repr_back(obj)});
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
  return common::call_back(py::type::handle_of(self), node.sequent(), node.rule(), to_py_tuple(node.premises()));
}

// Replaces a method that the record binder defined.
template <typename Class, typename Function, typename... Extra>
void replace_method(Class& cls, const char* name, Function&& f, const Extra&... extra) {
  cls.attr(name) = py::cpp_function(std::forward<Function>(f), py::name(name), py::is_method(cls), extra...);
}

py::dict tree_to_dict(const LJTProofTree& tree) {
  const LJTProofTree held = rooted(tree);
  py::dict d;
  d["root"] = node_to_dict(*held.root);
  d["depth"] = of_tree(held, std::mem_fn(&LJTProofTree::depth));
  d["size"] = of_tree(held, std::mem_fn(&LJTProofTree::size));
  d["is_valid"] = of_tree(held, std::mem_fn(&LJTProofTree::is_valid));
  return d;
}

// LJTProver._search as the class defines it.  The search has been replaced
// when `self._search` is anything but that function bound to `self`: a
// subclass's method or a callable set on the instance.
py::object g_base_search;

bool replaces_search(py::handle self);

// LJTProver.prove as the class defines it; replaced like _search.
py::object g_base_prove;

// This module, whose LJTProver prove_ljt looks up at each call, as a
// caller would (owned by the interpreter's module table; importing it
// again at each call cost a tenth of a small problem's call).
py::handle g_module;

bool replaces(py::handle self, const char* name, const py::object& base) {
  py::object bound = common::attribute_back(self, name);
  return !(PyMethod_Check(bound.ptr()) && PyMethod_GET_FUNCTION(bound.ptr()) == base.ptr() &&
           PyMethod_GET_SELF(bound.ptr()) == self.ptr());
}

// The engine's search of one sequent, run without the interpreter lock once
// it has run long enough to pay for letting go of it.  A proof can grow
// exponentially with the formula; where it outgrows memory, the error says
// so and names the call that decides without building it.
LJTProofNodePtr engine_search(const SequentPtr& seq, LJTProver::SearchMode mode = LJTProver::SearchMode::Adaptive) {
  if (!seq) throw core::TypeError("seq must be a Sequent, got None");
  try {
    common::InterpreterLockReleasedLate released;
    return LJTProver().search(seq, nullptr, mode);
  } catch (const core::OutOfMemory&) {
    throw;
  } catch (const std::bad_alloc&) {
    throw core::OutOfMemory(
        "the proof is too large for memory; LJTProver().is_provable decides the formula without building it");
  }
}

py::object search_in_engine(const SequentPtr& seq, LJTProver::SearchMode mode = LJTProver::SearchMode::Adaptive) {
  return py::cast(engine_search(seq, mode));
}

bool replaces_search(py::handle self) { return replaces(self, "_search", g_base_search); }

py::object search(py::object self, const SequentPtr& seq) {
  LJTProver prover;
  if (!replaces_search(self)) return search_in_engine(seq);
  if (!seq) throw core::TypeError("seq must be a Sequent, got None");
  auto through_replacement = [&self](const SequentPtr& premise) {
    return search_result_from_py(common::call_method_back(self, "_search", premise));
  };
  return py::cast(prover.search(seq, through_replacement));
}

SequentPtr initial_sequent(py::handle target, py::handle premises) {
  NodePtr goal = common::formula_from_py(target, "target");
  return LJTProver::initial_sequent(goal, common::premises_from_py(premises));
}

// Searches through self._search where that is replaced; else the engine
// searches at once (through Python, a small problem's call took half as
// long again).
py::object prove(py::object self, py::handle target, py::handle premises) {
  SequentPtr seq = initial_sequent(target, premises);
  LJTProofNodePtr root = replaces_search(self) ? search_result_from_py(common::call_method_back(self, "_search", seq))
                                               : engine_search(seq);
  if (!root) return py::none();
  return py::cast(std::make_shared<LJTProofTree>(LJTProofTree{std::move(root)}));
}

// Whether prove finds a derivation.  Where neither prove nor _search is
// replaced, the engine decides without building the derivation.
bool is_provable(py::object self, py::object target, py::object premises) {
  if (replaces(self, "prove", g_base_prove) || replaces_search(self))
    return !common::call_prove(self, target, premises).is_none();
  SequentPtr seq = initial_sequent(target, premises);
  common::InterpreterLockReleasedLate released;
  return LJTProver().provable(seq);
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
  common::bind_record(cls, kRecordStyle,
                      common::constructor([](SequentPtr sequent, py::handle rule, py::handle premises) {
                        if (!sequent) throw core::TypeError("sequent must be a Sequent, got None");
                        std::string rule_text = common::string_from_py(rule, "LJTProofNode rule");
                        return std::make_shared<LJTProofNode>(std::move(sequent), std::move(rule_text),
                                                              premise_nodes_from_py(premises));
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
          "depth", [](const LJTProofTree& t) { return of_tree(t, std::mem_fn(&LJTProofTree::depth)); },
          "The height of the derivation (a leaf has depth 1).")
      .def_property_readonly(
          "size", [](const LJTProofTree& t) { return of_tree(t, std::mem_fn(&LJTProofTree::size)); },
          "The number of nodes of the derivation.")
      .def(
          "is_valid", [](const LJTProofTree& t) { return of_tree(t, std::mem_fn(&LJTProofTree::is_valid)); },
          "Whether every node is a correct inference of its rule and every leaf an axiom.")
      .def(
          "to_ascii", [](const LJTProofTree& t) { return of_tree(t, std::mem_fn(&LJTProofTree::to_ascii)); },
          "The derivation as an indented text tree, root first.")
      .def(
          "to_latex", [](const LJTProofTree& t) { return of_tree(t, std::mem_fn(&LJTProofTree::to_latex)); },
          "The derivation as a bussproofs prooftree environment.")
      .def("to_dict", &tree_to_dict, "The derivation, its measures and its validity as plain values.")
      .def("__str__", [](const LJTProofTree& t) { return of_tree(t, std::mem_fn(&LJTProofTree::to_ascii)); });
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
  common::bind_rebuilt_from(cls, {});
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
  g_module = m.ptr();
  py::module_::import("core.ast");
  py::module_::import("core.parser");
  py::module_ common_module = py::module_::import("constructive.common");

  const char* shared_names[] = {"FALSUM",         "VERUM", "_is_falsum", "_is_verum", "_is_atomic", "normalize_formula",
                                "_formula_weight"};
  py::list public_names;
  for (const char* name : shared_names) {
    m.attr(name) = common_module.attr(name);
    public_names.append(name);
  }

  bind_sequent(m);
  register_copies(m);  // _FormulaPool and the rebuilders of pickled sequents (ljt_copies.cpp)
  bind_proof_node(m);
  bind_proof_tree(m);
  bind_prover(m);
  m.def(
      "prove_ljt",
      [](py::object formula, py::object premises) {
        return common::call_prove(common::call_method_back(g_module, "LJTProver"), formula, premises);
      },
      py::arg("formula"), py::arg("premises") = py::none(),
      "Proves the formula from the premises with a new LJTProver; an LJTProofTree or None.");

  // For the tests: the plain search, without memory or decision procedure;
  // the search guided by the procedure from the first sequent on; and the
  // clauses the procedure learns on a sequent, as (antecedents, goal).
  m.def(
      "_search_without_memory",
      [](const SequentPtr& seq) { return search_in_engine(seq, LJTProver::SearchMode::Plain); }, py::arg("seq"));
  m.def(
      "_search_guided", [](const SequentPtr& seq) { return search_in_engine(seq, LJTProver::SearchMode::Guided); },
      py::arg("seq"));
  m.def(
      "_learned_clauses",
      [](const SequentPtr& seq) {
        if (!seq) throw core::TypeError("seq must be a Sequent, got None");
        std::vector<std::pair<std::vector<NodePtr>, NodePtr>> clauses;
        {
          common::InterpreterLockReleased released;
          clauses = LJTProver::learned_clauses(seq);
        }
        py::list out;
        for (const auto& [premises, conclusion] : clauses)
          out.append(py::make_tuple(to_py_tuple(premises), conclusion));
        return out;
      },
      py::arg("seq"));

  m.def(
      "_questions_asked", [] { return IpcSat::questions_on_thread(); },
      "The questions that the decision procedure has asked on the calling thread so far (for benchmarks).");

  for (const char* name : {"Sequent", "LJTProofNode", "LJTProofTree", "LJTProver", "prove_ljt"})
    public_names.append(name);
  m.attr("__all__") = public_names;
  common::refuse_none_self(m);
  common::pickle_by_reference(m);
}
