// The records of constructive.tableau that Python sees: the Sign enum's
// bridge, the derivation tree's TableauNode records and the tree and result
// that hold them, and the conversions from and to engine values that the
// module's own file uses (defined in tableau_records.cpp, a companion file
// of the module).  Everything here runs under the interpreter lock.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "python/common/bindings.hpp"
#include "python/common/records.hpp"
#include "constructive/tableau.hpp"
#include "python/constructive/worlds.hpp"

namespace bindings::tableau_bindings {

namespace py = pybind11;
using namespace constructive;

// ---------------------------------------------------------------------------
// Sign
// ---------------------------------------------------------------------------
inline py::handle g_sign;  // the Sign enum class, owned by the module

// (The enum's class and members answer in Python: common/call_back.hpp.)
inline py::object sign_to_py(Sign s) { return common::attribute_back(g_sign, s == Sign::True ? "TRUE" : "FALSE"); }

inline Sign sign_from_py(py::handle obj) {
  py::object member = common::call_back(g_sign, obj);  // ValueError for anything but the two members and their values
  return common::attribute_back(member, "value").cast<std::string>() == "T" ? Sign::True : Sign::False;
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

  bool operator==(const PyNode& o) const;
};
using NodeRecord = common::ObjectRecord<PyNode, &PyNode::id, &PyNode::signed_formula, &PyNode::rule, &PyNode::world,
                                        &PyNode::children, &PyNode::is_closed, &PyNode::clash_details>;
inline bool PyNode::operator==(const PyNode& o) const { return NodeRecord::equal(*this, o); }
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

  bool operator==(const PyResult& o) const;
};
using ResultRecord = common::ObjectRecord<PyResult, &PyResult::is_valid, &PyResult::tree, &PyResult::countermodel,
                                          &PyResult::target, &PyResult::premises>;
inline bool PyResult::operator==(const PyResult& o) const { return ResultRecord::equal(*this, o); }

// An engine tree from a Python tree; its root is the record.  Without
// children, the record's node alone.
std::unique_ptr<DerivationTree> to_engine(const PyNode& n, bool with_children = true,
                                          std::shared_ptr<core::Bank> bank = std::make_shared<core::Bank>());

// Appends records of the engine node's children (and their subtrees) to a
// Python node.  Iterative, so that any tree the search made converts.
void append_records(PyNode& parent, const DerivationTree& tree, NodeIndex engine_parent);

// Python records of an engine tree.
PyNodePtr to_records(const DerivationTree& tree);

// The dictionaries of to_dict: of a node and its subtree, and of a whole tree.
py::dict node_dict(const DerivationTree& tree, NodeIndex n);
py::dict tree_dict(const DerivationTree& tree);

std::string tree_text(const DerivationTree& tree);

inline PyNodePtr tree_root(PyTree& t) {
  if (t.engine_root) {
    t.records = to_records(*t.engine_root);
    t.engine_root.reset();
  }
  return t.records;
}

// Calls `render` with the tree's engine nodes, read back from the Python
// records when the caller has seen them.  The engine tree is held for the
// call, so that another thread may read the tree's records meanwhile.
template <typename Render>
auto with_engine_tree(const PyTree& t, Render render) {
  std::shared_ptr<const DerivationTree> tree = t.engine_root;
  if (!tree) {
    const PyNodePtr records = t.records;
    tree = to_engine(*records);
  }
  return render(*tree);
}

// with_engine_tree for a rendering that reads and builds no Python object:
// it runs without the interpreter lock.
template <typename Render>
auto rendered_without_lock(const PyTree& t, Render render) {
  return with_engine_tree(
      t, [&](const DerivationTree& tree) { return common::without_interpreter_lock([&] { return render(tree); }); });
}

// An engine rendering of a node record and its subtree, without the
// interpreter lock once the record is read.
template <typename Render>
auto node_rendered_without_lock(const PyNode& n, Render render) {
  const std::unique_ptr<DerivationTree> tree = to_engine(n);
  return common::without_interpreter_lock([&] { return render(*tree); });
}

}  // namespace bindings::tableau_bindings
