// How pybind11 passes the engine's values in and out of Python.
//
// Included first by every binding file (through common/bindings.hpp).  It
// teaches pybind11 to pass `std::shared_ptr<const T>` (the engine's handle on
// immutable values) in and out of Python through the registered
// `std::shared_ptr<T>` holder, so that a node returned from any module
// arrives as its most-derived Python class, and to report text that has no
// UTF-8 form with the interpreter's own error.
#pragma once

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <memory>
#include <string>

namespace pybind11::detail {

template <typename T>
struct type_caster<std::shared_ptr<const T>> {
  using Inner = copyable_holder_caster<T, std::shared_ptr<T>>;
  PYBIND11_TYPE_CASTER(std::shared_ptr<const T>, make_caster<T>::name);

  bool load(handle src, bool convert) {
    if (src.is_none()) return false;
    // an instance whose constructor never finished holds no value
    if (isinstance<T>(src)) {
      for (auto vh : values_and_holders(reinterpret_cast<instance*>(src.ptr())))
        if (!vh.holder_constructed()) return false;
    }
    Inner inner;
    if (!inner.load(src, convert)) return false;
    value = std::const_pointer_cast<const T>(static_cast<std::shared_ptr<T>&>(inner));
    return true;
  }

  static handle cast(const std::shared_ptr<const T>& src, return_value_policy policy, handle parent) {
    if (!src) return none().release();
    return Inner::cast(std::const_pointer_cast<T>(src), policy, parent);
  }
};

// Text from Python.  A str that has no UTF-8 form (it holds a lone
// surrogate) raises the interpreter's UnicodeEncodeError, instead of failing
// to convert, which pybind11 would report as "Unable to cast Python instance
// to C++ type".  Readers that know the argument use common::string_from_py,
// which names it.
template <>
struct type_caster<std::string> : string_caster<std::string> {
  bool load(handle src, bool convert) {
    if (string_caster<std::string>::load(src, convert)) return true;
    if (src && PyUnicode_Check(src.ptr()) && !PyUnicode_AsUTF8AndSize(src.ptr(), nullptr)) throw error_already_set();
    return false;
  }
};

}  // namespace pybind11::detail
