// The conversions of constructive.tableau's records from and to engine
// trees, and the trees' dictionaries: a companion file of the module
// (python/constructive/tableau.cpp).  Everything here runs under the
// interpreter lock.
#include "python/constructive/tableau_records.hpp"

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/interrupt.hpp"
#include "core/stack_guard.hpp"
using namespace bindings;

namespace bindings::tableau_bindings {

namespace {

// Appends to `tree` the node of a record and (when asked) its subtree
// (recursive: a cycle or a very deep tree raises RecursionError).
NodeIndex add_record(DerivationTree& tree, const PyNode& n, bool with_children) {
  core::RecursionGuard guard;
  NodeIndex out = tree.add_node(n.id, n.signed_formula, n.rule, n.world);
  tree.node(out).is_closed = n.is_closed;
  tree.set_clash_details(out, n.clash_details);
  if (!with_children) return out;
  for (auto child : n.children) {
    if (!py::isinstance<PyNode>(child))
      throw core::TypeError("children of a TableauNode must be TableauNode objects, got " + common::class_text(child));
    tree.add_child(out, add_record(tree, *child.cast<PyNodePtr>(), true));
  }
  return out;
}

PyNodePtr node_record(const DerivationTree& tree, NodeIndex n) {
  auto out = std::make_shared<PyNode>();
  out->id = tree.node(n).id;
  out->signed_formula = tree.signed_formula(n);
  out->rule = tree.rule(n);
  out->world = tree.world(n);
  out->is_closed = tree.node(n).is_closed;
  if (const std::string* clash = tree.clash_details(n)) out->clash_details = *clash;
  return out;
}

}  // namespace

std::unique_ptr<DerivationTree> to_engine(const PyNode& n, bool with_children, std::shared_ptr<core::Bank> bank) {
  auto tree = std::make_unique<DerivationTree>(std::move(bank));
  add_record(*tree, n, with_children);
  return tree;
}

void append_records(PyNode& parent, const DerivationTree& tree, NodeIndex engine_parent) {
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

PyNodePtr to_records(const DerivationTree& tree) {
  PyNodePtr out = node_record(tree, DerivationTree::root());
  append_records(*out, tree, DerivationTree::root());
  return out;
}

namespace {

// node_dict, the interpreter lock shared with other threads now and then:
// the dictionaries are the call's own until it returns.
py::dict node_dict_sharing(const DerivationTree& tree, NodeIndex n, common::InterpreterLockSharing& sharing) {
  core::RecursionGuard guard;
  sharing.step();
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
  tree.for_each_child(n, [&](NodeIndex child) { children.append(node_dict_sharing(tree, child, sharing)); });
  d["children"] = children;
  return d;
}

}  // namespace

py::dict node_dict(const DerivationTree& tree, NodeIndex n) {
  common::InterpreterLockSharing sharing;
  return node_dict_sharing(tree, n, sharing);
}

py::dict tree_dict(const DerivationTree& tree) {
  py::dict d;
  d["is_closed"] = tree.node(DerivationTree::root()).is_closed;
  d["depth"] = common::without_interpreter_lock([&] { return tree_depth(tree); });
  d["size"] = common::without_interpreter_lock([&] { return tree_size(tree); });
  d["tree"] = node_dict(tree, DerivationTree::root());
  return d;
}

std::string tree_text(const DerivationTree& tree) { return node_text(tree, DerivationTree::root()); }

}  // namespace bindings::tableau_bindings
