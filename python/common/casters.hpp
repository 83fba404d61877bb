// How pybind11 passes the engine's values in and out of Python.
//
// Included first by every binding file (through common/bindings.hpp).  It
// teaches pybind11 to pass `std::shared_ptr<const T>` (the engine's handle on
// immutable values) in and out of Python through the registered
// `std::shared_ptr<T>` holder, so that a node returned from any module
// arrives as its most-derived Python class, and to report text that has no
// UTF-8 form with the interpreter's own error.  The casters themselves are
// specialisations in pybind11's internal namespace, so they live in
// common/pybind11_internals.hpp with the binding layer's other uses of it.
#pragma once

#include "python/common/pybind11_internals.hpp"
