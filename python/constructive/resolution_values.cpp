// Helpers of the constructive.resolution bindings that both halves use
// (declared in resolution_values.hpp): a companion file of the module,
// compiled into its extension.  Everything here runs under the interpreter
// lock.
#include "python/constructive/resolution_values.hpp"

#include <string>
#include <vector>

#include "python/common/call_back.hpp"
#include "core/interrupt.hpp"
using namespace bindings;

namespace bindings::resolution_bindings {

// A global of this module; a name that is missing is imported from `home`
// once and kept.
py::object global(const char* name, const char* home) {
  py::dict globals = g_module.attr("__dict__");
  if (globals.contains(name)) return globals[name];
  py::object value = common::import_back(home).attr(name);
  globals[name] = value;
  return value;
}

std::string str_of(py::handle o) { return common::str_back(o); }

py::object prove_with_class(const char* class_name, const py::dict& settings, py::handle formula, py::handle premises) {
  return common::call_prove(common::call_back_keywords(global(class_name, "constructive.resolution"), settings),
                            formula, premises);
}

std::vector<core::NodePtr> normalized(const std::vector<core::NodePtr>& formulas) {
  std::vector<core::NodePtr> out;
  for (const auto& f : formulas) out.push_back(normalize_formula(f));
  return out;
}

// The nodes as a Python tuple.  A large problem's take a while: the time
// limit and interrupts are polled.
py::tuple node_tuple(const std::vector<core::NodePtr>& nodes) {
  core::InterruptPoller poller;
  py::tuple out(nodes.size());
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    poller.poll();
    out[i] = py::cast(nodes[i]);
  }
  return out;
}

py::list node_list(const std::vector<core::NodePtr>& nodes) {
  py::list out;
  for (const auto& n : nodes) out.append(py::cast(n));
  return out;
}

std::string text_of(py::handle formula) { return core::to_string(*common::to_node(formula)); }

py::list texts_of(py::handle formulas) {
  py::list out;
  common::for_each_back(formulas, [&](py::handle f) { out.append(text_of(f)); });
  return out;
}

std::string joined_texts(py::handle formulas) {
  std::string out;
  bool first = true;
  common::for_each_back(formulas, [&](py::handle f) {
    if (!first) out += ", ";
    first = false;
    out += text_of(f);
  });
  return out;
}

}  // namespace bindings::resolution_bindings
