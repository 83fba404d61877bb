// The defaults of the user-facing settings, in one table: what a prover, a
// module function or a solver configuration uses when the caller does not
// say otherwise.  The engine's constructors and every binding's default
// argument read them from here, so that C++ and Python callers get the same
// bounds.  (The engine's internal limits and tuning knobs, which no caller
// sets, are in core/limits.hpp.)
#pragma once

#include <cstdint>

namespace config {

// Depth of a tableau branch: the number of nodes from the root.
inline constexpr std::int64_t kMaxDepth = 100;
// Worlds of a tableau branch, the root world included.
inline constexpr std::int64_t kMaxWorlds = 50;
// The highest multiplicity that prefixed resolution tries.
inline constexpr std::int64_t kMaxMultiplicity = 3;
// Given-clause selections of the classical engine.
inline constexpr std::int64_t kMaxSteps = 1000;
// Wall-clock seconds of the classical engine and of the translation prover.
inline constexpr double kTimeoutSec = 10.0;

}  // namespace config
