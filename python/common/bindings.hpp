// Shared pieces of every extension module.
//
// Include this first in each binding file.  It gathers the headers that
// every module uses, one concern each:
//   common/casters.hpp       how pybind11 passes the engine's values (a
//                            `std::shared_ptr<const T>` through the registered
//                            `std::shared_ptr<T>` holder, so that a node
//                            returned from any module arrives as its
//                            most-derived Python class; text)
//   common/to_py.hpp         engine values as the interpreter's objects
//   common/from_py.hpp       arguments read from Python, refused with TypeError
//   common/immutable.hpp     the string hash, kept origins, frozen records
//   common/class_guards.hpp  methods refused on objects that were never built
//   common/call_back.hpp     requests that may run Python code (calls,
//                            attributes, isinstance, str, iteration, ...),
//                            safe while the interpreter exits
// Every use of pybind11's internals (its `detail` namespace) is in
// common/pybind11_internals.hpp, which casters.hpp brings in.
#pragma once

#include "python/common/call_back.hpp"
#include "python/common/casters.hpp"
#include "python/common/class_guards.hpp"
#include "python/common/from_py.hpp"
#include "python/common/immutable.hpp"
#include "python/common/interpreter_lock.hpp"
#include "python/common/to_py.hpp"
