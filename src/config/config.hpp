// Settings of the classical solver.  A configuration holds the bounds the
// resolution engine applies when a caller does not pass its own.
#pragma once

#include <cstdint>

#include "config/defaults.hpp"

namespace config {

struct SolverConfig {
  std::int64_t prover_max_steps = kMaxSteps;  // given-clause selections
  double prover_timeout_sec = kTimeoutSec;    // wall-clock seconds
  bool operator==(const SolverConfig&) const = default;
};

}  // namespace config
