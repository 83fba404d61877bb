// sol.kb_ext: the induction schema over zero and succ (sort Ind).
#include "python/common/bindings.hpp"
#include "python/common/pickle_by_reference.hpp"
#include "sol/kb_ext.hpp"

namespace py = pybind11;
using namespace bindings;
using namespace core;

PYBIND11_MODULE(kb_ext, m) {
  m.doc() =
      "The induction schema  forall P. (P(zero) & forall x. (P(x) -> P(succ(x)))) -> forall x. P(x)  over the "
      "constant 'zero' and the one-argument function 'succ', both of sort Ind.";
  // Formula and Variable must be registered before the isinstance checks and casts below can
  // recognise them.
  py::module_::import("core.ast");
  py::module_::import("core.exceptions");

  m.def(
      "instantiate_induction",
      [](py::handle body, py::handle variable) {
        // The types are checked on the raw handles, so a wrong argument raises the library's
        // TypeError naming its class instead of a pybind11 cast error.
        if (!py::isinstance<Formula>(body)) throw TypeError("body must be a formula, got " + common::class_text(body));
        if (!py::isinstance<Variable>(variable))
          throw TypeError("variable must be a Variable, got " + common::class_text(variable));
        // The work is done entirely by sol::instantiate_induction; this wrapper only checks and
        // converts the two arguments.
        return sol::instantiate_induction(body.cast<NodePtr>(), variable.cast<VariablePtr>());
      },
      py::arg("body"), py::arg("variable"),
      "The induction instance for the property `body` of `variable`: (body[zero] & forall variable. (body -> "
      "body[succ(variable)])) -> forall variable. body.");
  common::pickle_by_reference(m);
}
