// Guards of the native stack: recursive walks hold one per level, so that a
// walk nested deeper than the thread's stack allows throws
// RecursionDepthError (Python's RecursionError) instead of overflowing.
// The calling thread's stack bounds are read once (stack_guard.cpp) and kept
// in a thread-local floor with a reserve below it.
#pragma once

#include <cstdint>

#include "core/exceptions.hpp"

namespace core {

// Bounds the native stack used by recursive walks.  Each recursive function
// holds one guard per level; when the walk nests deeper than the budget the
// guard throws RecursionDepthError (Python's RecursionError) instead of
// letting the stack overflow.  Every guard is also one step of the calling
// thread's interrupt poller (core/interrupt.hpp), so that every recursive
// walk, however long, throws Interrupted when the host asks it to stop.
class RecursionGuard {
 public:
  RecursionGuard();
  ~RecursionGuard();
  RecursionGuard(const RecursionGuard&) = delete;
  RecursionGuard& operator=(const RecursionGuard&) = delete;
};

// The stack half of RecursionGuard, for a recursive search that polls for
// interrupts itself and whose levels are too cheap for a guard each: the
// calling thread's bound is read once, and each level's check is one
// comparison.  Use it on the thread that made it.
// Throws RecursionDepthError when the calling thread's stack is down to its
// reserve.  For code that calls into the host interpreter: a walk that goes
// from C++ into Python and back into C++ spends native stack in the
// interpreter's frames too, which the interpreter itself may not count (3.11
// has no guard of its own), so each such call checks first.
void check_stack_room();

class StackLimit {
 public:
  StackLimit();
  void check() const {
    char probe;
    if (reinterpret_cast<std::uintptr_t>(&probe) < floor_) throw RecursionDepthError();
  }

 private:
  std::uintptr_t floor_;
};

}  // namespace core
