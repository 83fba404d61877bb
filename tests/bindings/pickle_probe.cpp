// A test-only extension module (`_pickle_probe`) with the kinds of functions
// that the library's modules do not all have yet, for
// tests/common/test_pickle_by_reference.py: an overloaded function, a static
// method, a class nested in a class with a method and a static method of its
// own, and a function kept only under a private second name.
#include "python/common/bindings.hpp"
#include "python/common/pickle_by_reference.hpp"

namespace py = pybind11;
using namespace bindings;

namespace {

struct Outer {};
struct Inner {};

}  // namespace

PYBIND11_MODULE(_pickle_probe, m) {
  m.def(
      "twice", [](std::int64_t n) { return 2 * n; }, py::arg("n"));
  m.def(
      "twice", [](const std::string& s) { return s + s; }, py::arg("s"));

  py::class_<Outer> outer(m, "Outer");
  outer.def(py::init<>()).def_static("make", [] { return Outer{}; });
  py::class_<Inner> inner(outer, "Inner");
  inner.def(py::init<>()).def("name", [](const Inner&) { return std::string("inner"); }).def_static("answer", [] {
    return 42;
  });

  m.def("original", [] { return 1; });
  m.attr("_alias") = m.attr("original");
  py::delattr(m, "original");

  common::pickle_by_reference(m);
}
