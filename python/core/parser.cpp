// core.parser: the printer of terms and formulas.
#include "python/common/bindings.hpp"
#include "python/common/pickle_by_reference.hpp"
#include "core/parser.hpp"

namespace py = pybind11;
using namespace bindings;

// The printer is reached only through to_string; core.ast is imported first so that its types are
// registered when to_node converts the argument.
PYBIND11_MODULE(parser, m) {
  m.doc() = "Printing of terms and formulas in infix, prefix and LaTeX notation.";
  common::refuse_bare_new();
  py::module_::import("core.ast");
  m.def(
      "to_string",
      [](py::handle formula, const std::string& notation) {
        core::NodePtr node = common::to_node(formula);
        // The node is taken out while the lock is held; the text is then built with the lock
        // released, from the node and notation only.
        return common::without_interpreter_lock([&] { return core::to_string(*node, notation); });
      },
      py::arg("formula"), py::kw_only(), py::arg("notation") = "infix",
      "The text of a term or formula in the notation \"infix\" (the default), \"prefix\" or \"latex\".");
  common::pickle_by_reference(m);
}
