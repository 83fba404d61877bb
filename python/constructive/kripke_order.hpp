// The closure of a Python KripkeModel's order on rows of bits.
//
// The model's `relations` is a dictionary of Python sets that callers read
// and edit at any time, and closing it must leave exactly the sets that the
// loop over Python objects leaves: the set of every listed world holds all
// that the world reaches, its own world included; the sets of other keys are
// followed but stay as they are.  An OrderMirror keeps, beside the model:
// a node for every world its containers name, the pairs that the sets held
// when it last read or wrote them (`held_`), and the reflexive and
// transitive closure of those pairs (constructive::ClosedOrder).
//
// A closure first compares the containers with what the mirror remembers:
// the list of worlds item by item, and the dictionary entry by entry (the
// same key and set objects, each set of the size the mirror left it).  Only
// what differs is read: the worlds appended to the list, the entries added,
// the sets that grew or were replaced.  Pairs that came in extend the
// closure in O(n^2/64) each; a list that lost or changed items, or a set
// that lost members, makes the mirror read everything again and close from
// scratch.  Then the set of each listed world whose row grew takes in what
// it lacks.  New members go in as the one member of a frozenset made once
// per world and merged into the set, so that the interpreter uses the hash
// stored with it instead of asking the world for its hash again.
//
// What the comparison cannot see is an edit that leaves a set of the same
// object and the same size: members taken out of it and as many others put
// in between two closures.  Reading every set on every closure would cost
// O(n^2) per added pair, which is what the mirror is there to avoid; so only
// the closure that add_relation asks for trusts the sets it has seen
// (trust_seen_sets), and a closure the caller asks for reads them all.
//
// close() declines (returns false, the containers untouched) when they are
// not exactly a list and a dictionary of sets whose keys, members and list
// items are all exactly worlds, or when they name more worlds than the rows
// take (core::limits::kMaxKripkeRowsWorlds); the caller then closes them as
// Python objects.
//
// Threading: the calling thread holds the interpreter lock.  The mirror
// lets go of it while it closes rows of bits, and hands it over every few
// milliseconds while it reads or writes the sets, through snapshots of the
// sets and the list, so that what another thread does meanwhile never
// invalidates an iteration; the mirror notices such a change at its next
// closure.  A mirror in use (`busy()`) serves no other closure: a closure
// that meets it (another thread's, or one reached again from inside) uses a
// mirror of its own for that call.
#pragma once

#include <cstddef>
#include <unordered_map>
#include <vector>

#include "python/common/bindings.hpp"
#include "constructive/kripke.hpp"
#include "constructive/kripke_order.hpp"

namespace bindings::kripke_order {

namespace py = pybind11;

class OrderMirror {
 public:
  // Closes the order that `listed` (the model's worlds) and `relations` (its
  // dictionary of successor sets) hold; false when they are not plain
  // containers of worlds (see above).
  bool close(py::handle listed, py::handle relations);
  bool busy() const { return busy_; }
  // Whether the next closure may take the sets of the sizes it left for
  // unchanged (see above); every closure reads them all otherwise.
  void trust_seen_sets(bool trust) { trust_seen_sets_ = trust; }

 private:
  using Node = std::size_t;
  // One key of the dictionary, in the dictionary's order.
  struct Entry {
    py::object key, set;
    Node node;
    Py_ssize_t size;  // the set's size as the mirror last read or left it
  };
  // What one closure found changed.
  struct Changes {
    std::vector<std::size_t> entries_to_read;
    std::vector<Node> newly_listed;
    std::vector<std::pair<Node, Node>> pairs;  // new in the sets
  };
  enum class Seen { kChanges, kStale, kDeclined };

  void forget();
  // The node of a world; false when `obj` is not exactly a World, or is a
  // world too many for the rows.
  bool node_of(py::handle obj, Node& node);
  Node add_node(py::handle obj, const constructive::World& world);
  Seen compare_list(py::handle listed, Changes& changes);
  Seen compare_entries(py::handle relations, Changes& changes);
  Seen read_entry(std::size_t index, Changes& changes, common::InterpreterLockSharing& hand_over);
  Seen read_changes(py::handle listed, py::handle relations, Changes& changes);
  // The rows of bits closed again, without the interpreter lock: from
  // scratch, or by the new pairs; the listed nodes whose rows grew are marked.
  void close_rows(bool from_scratch, const Changes& changes, std::vector<char>& grown);
  void write_back(py::handle relations, const std::vector<char>& grown);
  void put(Node row, Node member);
  py::handle singleton(Node node);

  bool valid_ = false, busy_ = false, trust_seen_sets_ = false;
  py::handle world_type_;
  std::unordered_map<constructive::World, Node, constructive::WorldHash> nodes_;
  std::vector<py::object> worlds_;        // node -> the world put into sets
  std::vector<py::object> singletons_;    // node -> frozenset({world}), made on first use
  std::vector<char> listed_;              // node -> whether the list holds it
  std::vector<std::ptrdiff_t> entry_of_;  // node -> its index in entries_, -1 for none
  std::vector<py::object> listed_items_;  // the list's items, in order
  std::vector<Node> listed_nodes_;        // and their nodes
  std::vector<Entry> entries_;
  constructive::BitRows held_;
  constructive::ClosedOrder order_;
};

}  // namespace bindings::kripke_order
