// Settings of the provers read from Python: counts (steps, depths, worlds,
// multiplicities) and numbers of seconds.
//
// Two families of settings live here.
//
// The strict settings of the classical engine (SolverConfig, the limits of
// TheoremProver.prove): a count is an int, a number of seconds is an int or
// a float, and a bool is neither (True given as a bound is a slip, not 1).
// Any other value raises TypeError naming the setting: "max_steps must be an
// integer, got <class 'bool'>", "timeout_sec must be a number, got <class
// 'str'>".  What happens to a value outside a setting's range is the
// setting's own, and the binding picks the reader that gives it:
//
//   count_in_use        any int; beyond 64 bits the nearest 64-bit value
//   count_at_least_one  below 1 read as 1; beyond 64 bits the largest count
//   exact_count         any int; beyond 64 bits OverflowError
//   seconds_in_use      the number as a double (OverflowError for an int too
//                       large for a float)
//
// The settings of the tableau, the formula tree and the intuitionistic
// resolution provers, which are stored as the caller gave them, raised to
// their minimum by one comparison.  Whatever compares with a number is
// taken: an int of any size, a bool (an int in Python), a float.  A value
// the comparison cannot take raises the comparison's own TypeError ("'>' not
// supported between instances of 'str' and 'int'").
//
//   count_raised_to_one   the value itself when it is greater than 1, else
//                         the int 1 (so 0, negatives, True and NaN give 1)
//   seconds_raised        the value as a float when it is greater than
//                         core::limits::kMinTimeoutSec (0.1), else that floor
//                         (so NaN gives 0.1; OverflowError for an int too
//                         large for a float)
//
// The engine never sees such a value as given; it sees the whole count the
// value stands for, read where the setting is used:
//
//   count_for_use         an int (a bool too) as itself, beyond 64 bits the
//                         nearest 64-bit value; a float rounded down (a limit
//                         of 2.5 acts as 2), infinities the largest and
//                         smallest counts, NaN a ValueError; another number
//                         through its __index__ or __float__; anything else a
//                         TypeError naming the setting
//   seconds_for_use       an int, a bool or a float, or another number
//                         through its __float__, as a double; NaN a
//                         ValueError, anything else a TypeError
#pragma once

#include "python/common/bindings.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "core/limits.hpp"

namespace bindings::common {

// Refuses with TypeError any value that is not a count.
inline void require_count(py::handle value, const char* what) {
  if (!py::isinstance<py::int_>(value) || py::isinstance<py::bool_>(value))
    throw core::TypeError(std::string(what) + " must be an integer, got " + class_text(value));
}

// Refuses with TypeError any value that is not a number of seconds.
inline void require_seconds(py::handle value, const char* what) {
  if (py::isinstance<py::bool_>(value) || !(py::isinstance<py::int_>(value) || py::isinstance<py::float_>(value)))
    throw core::TypeError(std::string(what) + " must be a number, got " + class_text(value));
}

// An int as a 64-bit count, the nearest one beyond 64 bits.
inline std::int64_t int_in_64_bits(py::handle value) {
  int overflow = 0;
  long long count = PyLong_AsLongLongAndOverflow(value.ptr(), &overflow);
  if (overflow > 0) return std::numeric_limits<std::int64_t>::max();
  if (overflow < 0) return std::numeric_limits<std::int64_t>::min();
  if (count == -1 && PyErr_Occurred()) throw py::error_already_set();
  return count;
}

inline std::int64_t count_in_use(py::handle value, const char* what) {
  require_count(value, what);
  return int_in_64_bits(value);
}

// The comparison `value > minimum` as Python makes it, its TypeError included.
// A setting's value may be any object: what it runs of its own (__gt__,
// __float__, __index__) goes through common/call_back.hpp.
inline bool greater_than(py::handle value, py::handle minimum) {
  return call_c_api(PyObject_RichCompareBool, value, minimum, Py_GT) != 0;
}

inline py::object count_raised_to_one(py::handle value) {
  if (greater_than(value, py::int_(1))) return py::reinterpret_borrow<py::object>(value);
  return py::int_(1);
}

inline py::object seconds_raised(py::handle value) {
  const py::float_ floor(core::limits::kMinTimeoutSec);
  if (!greater_than(value, floor)) return floor;
  return call_c_api(PyNumber_Float, value);
}

// The whole count of a finite double, rounded down and kept within 64 bits.
inline std::int64_t count_of_double(double value, const char* what) {
  if (std::isnan(value)) throw core::ValueError(std::string(what) + " cannot be NaN");
  const double whole = std::floor(value);
  // 2**63 is the first double beyond the 64-bit range
  if (whole >= 9223372036854775808.0) return std::numeric_limits<std::int64_t>::max();
  if (whole < -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(whole);
}

inline bool has_float(py::handle value) {
  PyNumberMethods* number = Py_TYPE(value.ptr())->tp_as_number;
  return number != nullptr && number->nb_float != nullptr;
}

inline double double_of(py::handle value) {
  double number = calling_python([&] { return PyFloat_AsDouble(value.ptr()); });
  if (number == -1.0 && PyErr_Occurred()) throw py::error_already_set();
  return number;
}

inline std::int64_t count_for_use(py::handle value, const char* what) {
  if (PyLong_Check(value.ptr())) return int_in_64_bits(value);
  if (PyFloat_Check(value.ptr())) return count_of_double(PyFloat_AS_DOUBLE(value.ptr()), what);
  if (PyIndex_Check(value.ptr())) {
    return int_in_64_bits(call_c_api(PyNumber_Index, value));
  }
  if (has_float(value)) return count_of_double(double_of(value), what);
  throw core::TypeError(std::string(what) + " must be a number, got " + class_text(value));
}

inline double seconds_for_use(py::handle value, const char* what) {
  if (!(PyLong_Check(value.ptr()) || PyFloat_Check(value.ptr()) || has_float(value)))
    throw core::TypeError(std::string(what) + " must be a number, got " + class_text(value));
  const double seconds = double_of(value);
  if (std::isnan(seconds)) throw core::ValueError(std::string(what) + " cannot be NaN");
  return seconds;
}

inline std::int64_t count_at_least_one(py::handle value, const char* what) {
  return std::max<std::int64_t>(count_in_use(value, what), 1);
}

inline std::int64_t exact_count(py::handle value, const char* what) {
  require_count(value, what);
  return int64_from_py(value, what);
}

inline double seconds_in_use(py::handle value, const char* what) {
  require_seconds(value, what);
  double seconds = PyFloat_AsDouble(value.ptr());
  if (seconds == -1.0 && PyErr_Occurred()) throw py::error_already_set();
  return seconds;
}

}  // namespace bindings::common
