// Helpers of the constructive.resolution bindings that both halves use: the
// module's globals (the classes a proof looks up when it starts), the
// formulas' texts and tuples, and the records whose fields are Python
// values.  Included by the module's files, resolution.cpp and its
// companion resolution_translation.cpp; the functions are defined in the
// companion resolution_values.cpp.  Everything here runs under the
// interpreter lock.
#pragma once

#include <array>
#include <string>
#include <utility>
#include <vector>

#include "python/common/bindings.hpp"
#include "python/common/records.hpp"
#include "python/common/settings.hpp"
#include "constructive/common.hpp"
#include "core/interrupt.hpp"
#include "core/parser.hpp"

namespace bindings::resolution_bindings {

namespace py = pybind11;
using constructive::normalize_formula;

inline py::handle g_module;  // this module, for its globals (owned by the interpreter's module table)

// A global of this module; a name that is missing is imported from `home`
// once and kept.
py::object global(const char* name, const char* home);

std::string str_of(py::handle o);

// What the module's prove_* functions do: makes the prover class
// `class_name` of this module with `settings` (keywords) and calls its
// prove on (formula, premises), through the class as a caller would.
py::object prove_with_class(const char* class_name, const py::dict& settings, py::handle formula, py::handle premises);

// ---------------------------------------------------------------------------
// Reading arguments
// ---------------------------------------------------------------------------
// Settings are plain attributes holding the caller's values: the
// constructors raise a count to 1 and a time to 0.1, as a float, by one
// comparison (count_raised_to_one, seconds_raised), and `prove` reads each
// setting afresh on every call, as the whole 64-bit count or the seconds it
// stands for (count_for_use, seconds_for_use).
using common::count_raised_to_one;
using common::seconds_raised;
using common::truth_of;

std::vector<core::NodePtr> normalized(const std::vector<core::NodePtr>& formulas);

// The nodes as a Python tuple.  A large problem's take a while: the time
// limit and interrupts are polled.
py::tuple node_tuple(const std::vector<core::NodePtr>& nodes);

py::list node_list(const std::vector<core::NodePtr>& nodes);

std::string text_of(py::handle formula);

py::list texts_of(py::handle formulas);

std::string joined_texts(py::handle formulas);

}  // namespace bindings::resolution_bindings
