// The records of constructive.tableau that Python sees: the Sign enum's
// bridge, the derivation tree's TableauNode records and the tree and result
// that hold them, with their conversions from and to engine values.
// Included by python/constructive/tableau.cpp alone; everything here runs
// under the interpreter lock.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/bindings.hpp"
#include "common/records.hpp"
#include "constructive/tableau.hpp"
#include "constructive/worlds.hpp"
#include "core/interrupt.hpp"
#include "core/stack_guard.hpp"

namespace tableau_bindings {

namespace py = pybind11;
using namespace constructive;

// ---------------------------------------------------------------------------
// Sign
// ---------------------------------------------------------------------------
inline py::handle g_sign;  // the Sign enum class, owned by the module

inline py::object sign_to_py(Sign s) { return g_sign.attr(s == Sign::True ? "TRUE" : "FALSE"); }

inline Sign sign_from_py(py::handle obj) {
  py::object member = g_sign(obj);  // ValueError for anything but the two members and their values
  return member.attr("value").cast<std::string>() == "T" ? Sign::True : Sign::False;
}

// ---------------------------------------------------------------------------
// Derivation-tree records seen from Python
// ---------------------------------------------------------------------------
struct PyNode {
  std::int64_t id = 0;
  std::optional<SignedFormula> signed_formula;
  std::string rule;
  std::optional<World> world;
  py::list children;
  bool is_closed = false;
  std::optional<std::string> clash_details;

  bool operator==(const PyNode& o) const {
    return id == o.id && signed_formula == o.signed_formula && rule == o.rule && world == o.world &&
           children.equal(o.children) && is_closed == o.is_closed && clash_details == o.clash_details;
  }
};
using PyNodePtr = std::shared_ptr<PyNode>;

// A derivation tree.  A tree that a proof made keeps the engine's nodes
// until `root` is first read; its renderings use them directly, so a report
// of a large proof never builds Python nodes.  From the first read on, the
// Python records are the tree.
struct PyTree {
  std::shared_ptr<const DerivationTree> engine_root;
  PyNodePtr records;
};

struct PyResult {
  bool is_valid = false;
  py::object tree;
  py::object countermodel;
  py::object target;
  py::object premises;

  bool operator==(const PyResult& o) const {
    return is_valid == o.is_valid && tree.equal(o.tree) && countermodel.equal(o.countermodel) &&
           target.equal(o.target) && premises.equal(o.premises);
  }
};

// Appends to `tree` the node of a record and (when asked) its subtree
// (recursive: a cycle or a very deep tree raises RecursionError).
inline NodeIndex add_record(DerivationTree& tree, const PyNode& n, bool with_children) {
  core::RecursionGuard guard;
  NodeIndex out = tree.add_node(n.id, n.signed_formula, n.rule, n.world);
  tree.node(out).is_closed = n.is_closed;
  tree.set_clash_details(out, n.clash_details);
  if (!with_children) return out;
  for (auto child : n.children) {
    if (!py::isinstance<PyNode>(child))
      throw core::TypeError("children of a TableauNode must be TableauNode objects, got " +
                            common::class_text(child));
    tree.add_child(out, add_record(tree, *child.cast<PyNodePtr>(), true));
  }
  return out;
}

// An engine tree from a Python tree; its root is the record.
std::unique_ptr<DerivationTree> to_engine(const PyNode& n, bool with_children = true,
                                          std::shared_ptr<core::Bank> bank = std::make_shared<core::Bank>()) {
  auto tree = std::make_unique<DerivationTree>(std::move(bank));
  add_record(*tree, n, with_children);
  return tree;
}

inline PyNodePtr node_record(const DerivationTree& tree, NodeIndex n) {
  auto out = std::make_shared<PyNode>();
  out->id = tree.node(n).id;
  out->signed_formula = tree.signed_formula(n);
  out->rule = tree.rule(n);
  out->world = tree.world(n);
  out->is_closed = tree.node(n).is_closed;
  if (const std::string* clash = tree.clash_details(n)) out->clash_details = *clash;
  return out;
}

// Appends records of the engine node's children (and their subtrees) to a
// Python node.  Iterative, so that any tree the search made converts.
inline void append_records(PyNode& parent, const DerivationTree& tree, NodeIndex engine_parent) {
  std::vector<std::pair<PyNode*, NodeIndex>> stack{{&parent, engine_parent}};
  core::InterruptPoller poller;
  while (!stack.empty()) {
    poller.poll();
    auto [py_node, node] = stack.back();
    stack.pop_back();
    tree.for_each_child(node, [&, py_node = py_node](NodeIndex child) {
      PyNodePtr record = node_record(tree, child);
      py_node->children.append(py::cast(record));
      stack.emplace_back(record.get(), child);
    });
  }
}

inline PyNodePtr to_records(const DerivationTree& tree) {
  PyNodePtr out = node_record(tree, DerivationTree::root());
  append_records(*out, tree, DerivationTree::root());
  return out;
}

inline py::dict node_dict(const DerivationTree& tree, NodeIndex n) {
  core::RecursionGuard guard;
  py::dict d;
  d["id"] = tree.node(n).id;
  auto sf = tree.signed_formula(n);
  d["signed_formula"] = sf ? py::object(py::str(sf->to_string())) : py::none();
  d["rule"] = tree.rule(n);
  auto world = tree.world(n);
  d["world"] = world ? py::object(py::str(world->name)) : py::none();
  d["is_closed"] = tree.node(n).is_closed;
  const std::string* clash = tree.clash_details(n);
  d["clash_details"] = clash ? py::object(py::str(*clash)) : py::none();
  py::list children;
  tree.for_each_child(n, [&](NodeIndex child) { children.append(node_dict(tree, child)); });
  d["children"] = children;
  return d;
}

inline py::dict tree_dict(const DerivationTree& tree) {
  py::dict d;
  d["is_closed"] = tree.node(DerivationTree::root()).is_closed;
  d["depth"] = tree_depth(tree);
  d["size"] = tree_size(tree);
  d["tree"] = node_dict(tree, DerivationTree::root());
  return d;
}

std::string tree_text(const DerivationTree& tree) { return node_text(tree, DerivationTree::root()); }

inline PyNodePtr tree_root(PyTree& t) {
  if (t.engine_root) {
    t.records = to_records(*t.engine_root);
    t.engine_root.reset();
  }
  return t.records;
}

// Calls `render` with the tree's engine nodes, read back from the Python
// records when the caller has seen them.
template <typename Render>
auto with_engine_tree(const PyTree& t, Render render) {
  if (t.engine_root) return render(*t.engine_root);
  auto tree = to_engine(*t.records);
  return render(*tree);
}

}  // namespace tableau_bindings
