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

#include "common/bindings.hpp"
#include "common/records.hpp"
#include "common/settings.hpp"
#include "constructive/common.hpp"
#include "core/interrupt.hpp"
#include "core/parser.hpp"

namespace resolution_bindings {

namespace py = pybind11;
using constructive::normalize_formula;

inline py::handle g_module;  // this module, for its globals (owned by the interpreter's module table)

// A global of this module; a name that is missing is imported from `home`
// once and kept.
py::object global(const char* name, const char* home);

std::string str_of(py::handle o);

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

// ---------------------------------------------------------------------------
// Steps and results
// ---------------------------------------------------------------------------
// Records whose fields are Python values, listed once as member pointers:
// equality field by field in order, and the binding of the two result
// records (built by position or keyword, assignable, without hash).
template <std::size_t>
using AnyValue = py::object;

template <typename R, py::object R::*... Members>
struct ObjectRecord {
  static constexpr std::size_t kFields = sizeof...(Members);

  static bool equal(const R& a, const R& b) { return ((a.*Members).equal(b.*Members) && ...); }

  static void bind_mutable(py::class_<R>& cls, const std::array<const char*, kFields>& names) {
    bind_mutable(cls, names, std::make_index_sequence<kFields>{});
  }

 private:
  template <std::size_t... I>
  static void bind_mutable(py::class_<R>& cls, const std::array<const char*, kFields>& names,
                           std::index_sequence<I...>) {
    common::bind_record(cls, common::kMutableRecord,
                        common::constructor([](AnyValue<I>... values) {
                          R r;
                          ((r.*Members = std::move(values)), ...);
                          return r;
                        }),
                        common::mutable_field(names[I], Members, [](R& r, py::handle v) {
                          r.*Members = py::reinterpret_borrow<py::object>(v);
                        })...);
  }
};

}  // namespace resolution_bindings
