// Pickles and deep copies of LJT derivations, for the constructive.ljt
// module: the helpers that the module's own file (ljt.cpp) shares with them,
// and what it calls of its companion file ljt_copies.cpp.  Each walk over a
// derivation uses a stack of its own and takes every shared node, and every
// sequent, once.  Everything here runs under the interpreter lock.
#pragma once

#include <cstddef>

#include "python/common/bindings.hpp"
#include "constructive/ljt.hpp"

namespace bindings::ljt_copies {

namespace py = pybind11;
using constructive::FormulaPool;
using constructive::FormulaPoolPtr;
using constructive::LJTProofNode;
using constructive::LJTProofNodePtr;
using constructive::Sequent;
using constructive::SequentPtr;
using core::NodePtr;

template <typename Items>
inline py::tuple to_py_tuple(const Items& items) {
  py::tuple out(items.size());
  for (std::size_t i = 0; i < items.size(); ++i) out[i] = py::cast(items[i]);
  return out;
}

// The antecedents as the caller gave them when that was a tuple, else a new tuple.
inline py::tuple antecedents_to_py(const Sequent& s) {
  if (s.origin()) return py::reinterpret_borrow<py::tuple>(static_cast<PyObject*>(const_cast<void*>(s.origin().get())));
  return to_py_tuple(s.antecedents());
}

// The Python object of a node when one is alive, else null.
inline py::handle object_of(const LJTProofNode& node) { return common::internals::object_of(&node); }

// A node's __reduce__: the flat table that a pickle of its derivation holds.
py::tuple reduce_node(py::handle self);

// A node's __deepcopy__: new nodes and new sequents, a shared node copied once.
py::object deepcopy_node(py::handle self, py::dict memo);

// Binds _FormulaPool and the functions that rebuild a pickled derivation's
// pools and sequents (_formula_pool, _sequent_from_pool, _sequent_sharing).
void register_copies(py::module_& m);

}  // namespace bindings::ljt_copies
