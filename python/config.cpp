// config: the settings of the classical solver.
#include "python/common/bindings.hpp"
#include "python/common/pickle_by_reference.hpp"
#include "python/common/records.hpp"
#include "python/common/settings.hpp"
#include "config/config.hpp"

namespace py = pybind11;
using namespace bindings;
using config::SolverConfig;

// Builds the config module, which exposes SolverConfig as a record whose constructor checks its
// two arguments with the strict readers of common/settings.hpp before building the engine value;
// the fields default to config::kMaxSteps and config::kTimeoutSec.
PYBIND11_MODULE(config, m) {
  m.doc() = "Settings of the classical solver.";
  m.attr("__version__") = PROVER_VERSION;  // the project's version, set by the build
  py::module_::import("core.exceptions");
  py::class_<SolverConfig> cls(m, "SolverConfig",
                               "Bounds of the resolution engine: given-clause selections and wall-clock seconds.");
  common::bind_record(cls, common::RecordStyle{}, common::constructor([](py::handle max_steps, py::handle timeout) {
                        // A bool or a float as the step bound raises TypeError naming
                        // prover_max_steps. The timeout is not raised to kMinTimeoutSec here, so
                        // 0, negatives and NaN pass through as given.
                        return SolverConfig{common::exact_count(max_steps, "prover_max_steps"),
                                            common::seconds_in_use(timeout, "prover_timeout_sec")};
                      }),
                      common::field("prover_max_steps", &SolverConfig::prover_max_steps, config::kMaxSteps),
                      common::field("prover_timeout_sec", &SolverConfig::prover_timeout_sec, config::kTimeoutSec));
  common::refuse_none_self(m);
  common::pickle_by_reference(m);
}
