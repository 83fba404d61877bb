// A test-only extension module (`_bench_twins`) that hands the formulas of
// the C++ benchmark families to Python, for tests/test_bench_twins.py: the
// families of bench/families.hpp and of bench/clausifier_families.hpp, whose
// Python twins (bench/families.py, bench/bench_clausifier.py) must build the
// very same formulas.
#include "python/common/bindings.hpp"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "clausifier_families.hpp"
#include "families.hpp"

namespace py = pybind11;

namespace {

core::NodePtr family(const std::string& name, int n) {
  for (const auto& f : families::all())
    if (name == f.name) return f.make(n);
  throw py::key_error(name);
}

core::NodePtr clausifier_family(const std::string& name, int n) {
  static const std::pair<const char*, core::NodePtr (*)(int)> table[] = {
      {"alternation", clausifier_families::alternation},
      {"wide_and", clausifier_families::wide_and},
      {"wide_or", clausifier_families::wide_or},
      {"iff_chain", clausifier_families::iff_chain},
      {"imp_chain", clausifier_families::imp_chain}};
  for (const auto& [known, make] : table)
    if (name == known) return make(n);
  throw py::key_error(name);
}

std::vector<core::NodePtr> clausifier_random(std::uint64_t seed, int depth, int count) {
  clausifier_families::RandomFormulas draws(seed);
  std::vector<core::NodePtr> out;
  for (int i = 0; i < count; ++i) out.push_back(draws.formula(depth));
  return out;
}

}  // namespace

PYBIND11_MODULE(_bench_twins, m) {
  py::module_::import("core.ast");
  m.def("families", [] {
    py::dict out;  // name -> (intuitionistically valid, smallest meaningful size)
    for (const auto& f : families::all()) out[py::str(f.name)] = py::make_tuple(f.valid, f.first_size);
    return out;
  });
  m.def("family", &family, py::arg("name"), py::arg("n"));
  m.def("clausifier_family", &clausifier_family, py::arg("name"), py::arg("n"));
  m.def("clausifier_random", &clausifier_random, py::arg("seed"), py::arg("depth"), py::arg("count"));
}
