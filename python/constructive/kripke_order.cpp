#include "python/constructive/kripke_order.hpp"

#include <algorithm>
#include <utility>

#include "python/constructive/worlds.hpp"
#include "core/interrupt.hpp"
#include "core/limits.hpp"

namespace bindings::kripke_order {

using constructive::World;

namespace {

// Marks a mirror in use for a scope.
class InUse {
 public:
  explicit InUse(bool& busy) : busy_(busy) { busy_ = true; }
  ~InUse() { busy_ = false; }
  InUse(const InUse&) = delete;
  InUse& operator=(const InUse&) = delete;

 private:
  bool& busy_;
};

// A new list of the members of a set: what the mirror iterates while it
// hands the interpreter lock over, since another thread may change the set.
py::list snapshot(py::handle set) {
  PyObject* out = PySequence_List(set.ptr());
  if (!out) throw py::error_already_set();
  return py::reinterpret_steal<py::list>(out);
}

py::object borrowed(PyObject* obj) { return py::reinterpret_borrow<py::object>(obj); }

}  // namespace

bool OrderMirror::close(py::handle listed, py::handle relations) {
  if (!PyList_CheckExact(listed.ptr()) || !PyDict_CheckExact(relations.ptr())) return false;
  InUse in_use(busy_);
  world_type_ = py::type::of<World>().ptr();
  bool from_scratch = !valid_ || !trust_seen_sets_;
  trust_seen_sets_ = false;
  if (from_scratch) forget();
  valid_ = false;  // until this closure completes
  Changes changes;
  Seen seen = read_changes(listed, relations, changes);
  if (seen == Seen::kStale) {
    forget();
    from_scratch = true;
    changes = Changes{};
    seen = read_changes(listed, relations, changes);
  }
  if (seen != Seen::kChanges) {
    forget();  // keeps none of the caller's objects
    return false;
  }
  std::vector<char> grown(worlds_.size(), 0);
  close_rows(from_scratch, changes, grown);
  write_back(relations, grown);
  valid_ = true;
  return true;
}

void OrderMirror::forget() {
  nodes_.clear();
  worlds_.clear();
  singletons_.clear();
  listed_.clear();
  entry_of_.clear();
  listed_items_.clear();
  listed_nodes_.clear();
  entries_.clear();
  held_.clear();
  order_ = constructive::ClosedOrder{};
}

bool OrderMirror::node_of(py::handle obj, Node& node) {
  const World* world = worlds::exact_world(obj, world_type_);
  if (!world) return false;
  auto found = nodes_.find(*world);
  if (found != nodes_.end()) {
    node = found->second;
    return true;
  }
  if (worlds_.size() >= core::limits::kMaxKripkeRowsWorlds) return false;
  node = add_node(obj, *world);
  return true;
}

OrderMirror::Node OrderMirror::add_node(py::handle obj, const World& world) {
  const Node node = worlds_.size();
  worlds_.push_back(py::reinterpret_borrow<py::object>(obj));
  singletons_.emplace_back();
  listed_.push_back(0);
  entry_of_.push_back(-1);
  held_.grow(node + 1);
  order_.grow(node + 1);
  nodes_.emplace(world, node);
  return node;
}

OrderMirror::Seen OrderMirror::read_changes(py::handle listed, py::handle relations, Changes& changes) {
  Seen seen = compare_list(listed, changes);
  if (seen == Seen::kChanges) seen = compare_entries(relations, changes);
  common::InterpreterLockSharing hand_over;
  for (std::size_t i = 0; seen == Seen::kChanges && i < changes.entries_to_read.size(); ++i)
    seen = read_entry(changes.entries_to_read[i], changes, hand_over);
  return seen;
}

// The list item by item (no Python code runs here, so the list cannot
// change under the loop): the items the mirror knows must be the same
// objects; the items after them are new.
OrderMirror::Seen OrderMirror::compare_list(py::handle listed, Changes& changes) {
  const auto n = static_cast<std::size_t>(PyList_GET_SIZE(listed.ptr()));
  if (n < listed_items_.size()) return Seen::kStale;
  for (std::size_t i = 0; i < listed_items_.size(); ++i)
    if (PyList_GET_ITEM(listed.ptr(), i) != listed_items_[i].ptr()) return Seen::kStale;
  for (std::size_t i = listed_items_.size(); i < n; ++i) {
    py::handle item = PyList_GET_ITEM(listed.ptr(), i);
    Node node;
    if (!node_of(item, node)) return Seen::kDeclined;
    listed_items_.push_back(borrowed(item.ptr()));
    listed_nodes_.push_back(node);
    if (!listed_[node]) {
      listed_[node] = 1;
      changes.newly_listed.push_back(node);
    }
  }
  return Seen::kChanges;
}

// The dictionary entry by entry, in its order (no Python code runs here
// either): known entries must keep their keys; a set replaced or of another
// size is to be read, and so is the set of a new entry.
OrderMirror::Seen OrderMirror::compare_entries(py::handle relations, Changes& changes) {
  if (PyDict_GET_SIZE(relations.ptr()) < static_cast<Py_ssize_t>(entries_.size())) return Seen::kStale;
  std::vector<py::object> replaced;  // released after the loop: a set's release may run Python code
  PyObject *key, *value;
  Py_ssize_t position = 0;
  for (std::size_t i = 0; PyDict_Next(relations.ptr(), &position, &key, &value); ++i) {
    if (!PySet_CheckExact(value)) return Seen::kDeclined;
    if (i < entries_.size()) {
      Entry& entry = entries_[i];
      if (key != entry.key.ptr()) return Seen::kStale;
      if (value != entry.set.ptr()) {
        replaced.push_back(std::exchange(entry.set, borrowed(value)));
        changes.entries_to_read.push_back(i);
      } else if (PySet_GET_SIZE(value) != entry.size) {
        changes.entries_to_read.push_back(i);
      }
      continue;
    }
    Node node;
    if (!node_of(key, node)) return Seen::kDeclined;
    if (entry_of_[node] >= 0) return Seen::kStale;
    entry_of_[node] = static_cast<std::ptrdiff_t>(i);
    entries_.push_back({borrowed(key), borrowed(value), node, 0});
    changes.entries_to_read.push_back(i);
  }
  return Seen::kChanges;
}

// The members of one entry's set: the pairs the mirror holds for it must
// all be there still; the others are new.
OrderMirror::Seen OrderMirror::read_entry(std::size_t index, Changes& changes,
                                          common::InterpreterLockSharing& hand_over) {
  const Node source = entries_[index].node;
  const py::list members = snapshot(entries_[index].set);
  const std::size_t held_before = held_.count(source);
  std::size_t still_held = 0;
  std::vector<Node> added;
  for (py::handle member : members) {
    hand_over.step();
    Node node;
    if (!node_of(member, node)) return Seen::kDeclined;
    if (held_.test(source, node))
      ++still_held;
    else
      added.push_back(node);
  }
  if (still_held < held_before) return Seen::kStale;
  for (Node target : added) {
    held_.set(source, target);
    changes.pairs.emplace_back(source, target);
  }
  entries_[index].size = static_cast<Py_ssize_t>(members.size());
  return Seen::kChanges;
}

// Without the interpreter lock (let go of once the work has run a
// millisecond): only the rows of bits are touched.  Many new pairs at once
// (more than there are nodes) are closed from scratch, which costs less
// than adding them one by one.
void OrderMirror::close_rows(bool from_scratch, const Changes& changes, std::vector<char>& grown) {
  common::InterpreterLockReleasedLate released;
  core::InterruptPoller poller;
  if (from_scratch || changes.pairs.size() > order_.size()) {
    order_.close(held_, poller);
    std::fill(grown.begin(), grown.end(), 1);
    return;
  }
  std::vector<std::size_t> rows;
  for (const auto& [source, target] : changes.pairs) order_.add_pair(source, target, poller, rows);
  for (std::size_t row : rows) grown[row] = 1;
  for (Node node : changes.newly_listed) grown[node] = 1;
}

// As the loop over Python objects does it: every listed world gets a set
// that holds the world itself, in the list's order, before any set takes in
// more; then each listed world whose row grew takes in what its set lacks.
void OrderMirror::write_back(py::handle relations, const std::vector<char>& grown) {
  common::InterpreterLockSharing hand_over;
  core::InterruptPoller poller;
  for (std::size_t i = 0; i < listed_items_.size(); ++i) {
    poller.poll();
    hand_over.step();
    const Node node = listed_nodes_[i];
    if (entry_of_[node] < 0) {
      py::set members;
      if (PyDict_SetItem(relations.ptr(), listed_items_[i].ptr(), members.ptr()) != 0) throw py::error_already_set();
      entry_of_[node] = static_cast<std::ptrdiff_t>(entries_.size());
      entries_.push_back({listed_items_[i], members, node, 0});
    }
    if (!held_.test(node, node)) put(node, node);
  }
  for (Node node : listed_nodes_) {
    if (!grown[node]) continue;
    order_.reach().for_each_missing_in(held_, node, [&](std::size_t member) {
      poller.poll();
      hand_over.step();
      put(node, member);
    });
  }
}

// The set of `row` takes in `member`, merged from its one-member frozenset.
void OrderMirror::put(Node row, Node member) {
  Entry& entry = entries_[static_cast<std::size_t>(entry_of_[row])];
  PyObject* merged = PyNumber_InPlaceOr(entry.set.ptr(), singleton(member).ptr());
  if (!merged) throw py::error_already_set();
  Py_DECREF(merged);
  held_.set(row, member);
  ++entry.size;
}

py::handle OrderMirror::singleton(Node node) {
  if (!singletons_[node]) {
    py::tuple members = py::make_tuple(worlds_[node]);
    PyObject* made = PyFrozenSet_New(members.ptr());
    if (!made) throw py::error_already_set();
    singletons_[node] = py::reinterpret_steal<py::object>(made);
  }
  return singletons_[node];
}

}  // namespace bindings::kripke_order
