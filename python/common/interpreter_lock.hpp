// Taking the interpreter lock from a thread that ran without it, safely also
// while the interpreter shuts down.
//
// Once the interpreter has begun to finalize, CPython (3.13 and before) ends
// any other thread that asks for the lock by unwinding it (`pthread_exit`,
// a forced unwind through every C++ frame of the thread).  An engine thread
// asks for the lock at points where no unwinding can be survived: in the
// interrupt check, which a SAT solver calls from inside its own search; in
// a deleter or a destructor, which may not throw; and when a binding takes
// the lock back after its search, with the search's results still on the
// stack.  A forced unwind there ends the whole process (std::terminate, or a
// solver that refuses calls in the middle of a search), after the script's
// last line and with a status that is not its own.
//
// So every such place takes the lock through this header: a thread that
// would be ended parks instead.  It blocks for good, holding no lock and
// touching nothing, and the process exits around it, as it exits around a
// daemon thread that runs Python code.  A thread parks when it sees the
// interpreter finalizing before it asks, and also when the request itself
// is turned into a forced unwind (finalization began while it waited): the
// unwind is caught at the request and never reaches the caller's frames.
//
// Threading: any thread, with or without the lock.  The thread that
// finalizes (the process's initial thread, where Python programs end) never
// parks: code that runs during finalization still gets the lock as usual.
#pragma once

#include <Python.h>
#include <cxxabi.h>
#include <sys/types.h>
#include <unistd.h>

#include <chrono>
#include <optional>

#include "core/interrupt.hpp"
#include "core/limits.hpp"

namespace bindings::common {

// Whether the calling thread must not ask for the interpreter lock: the
// interpreter is finalizing or gone, and this is not the thread that ends it.
inline bool thread_outlived_interpreter() noexcept {
#if PY_VERSION_HEX >= 0x030D0000
  const bool finalizing = Py_IsFinalizing();
#else
  const bool finalizing = _Py_IsFinalizing();
#endif
  return (finalizing || !Py_IsInitialized()) && gettid() != getpid();
}

// Blocks the calling thread for good.
[[noreturn]] inline void park_thread() noexcept {
  for (;;) pause();
}

// Parks the calling thread when it outlived the interpreter; else runs
// `take` (a call that waits for the lock), parking the thread when that call
// ends it.
template <typename Take>
auto take_or_park(Take take) noexcept {
  if (thread_outlived_interpreter()) park_thread();
  try {
    return take();
  } catch (abi::__forced_unwind&) {
    park_thread();  // never rethrown: the unwind stops here, in this frame
  }
}

// The interpreter lock for a scope, from any thread (PyGILState_Ensure).
class InterpreterLockTaken {
 public:
  InterpreterLockTaken() noexcept : state_(take_or_park([] { return PyGILState_Ensure(); })) {}
  ~InterpreterLockTaken() { PyGILState_Release(state_); }
  InterpreterLockTaken(const InterpreterLockTaken&) = delete;
  InterpreterLockTaken& operator=(const InterpreterLockTaken&) = delete;

 private:
  PyGILState_STATE state_;
};

// The interpreter lock let go for a scope, by a thread that holds it (in
// place of py::gil_scoped_release, whose destructor takes the lock back
// unguarded).
class InterpreterLockReleased {
 public:
  InterpreterLockReleased() noexcept : thread_(PyEval_SaveThread()) {}
  ~InterpreterLockReleased() {
    take_or_park([this] {
      PyEval_RestoreThread(thread_);
      return 0;
    });
  }
  InterpreterLockReleased(const InterpreterLockReleased&) = delete;
  InterpreterLockReleased& operator=(const InterpreterLockReleased&) = delete;

 private:
  PyThreadState* thread_;
};

// For a long loop that holds the interpreter lock because its steps read or
// edit Python objects: step() once per step lets go of the lock and takes it
// back about every kInterpreterLockHandOverInterval.  A thread that has
// waited for the lock longer than the interpreter's switch interval asked
// for it, and then gets it at the next letting go (the interpreter hands it
// over before this thread may take it back), as it would from a loop of
// Python code.  Between two steps the loop holds no borrowed reference and
// no iterator over a container that another thread might change.
class InterpreterLockHandOver {
 public:
  void step() {
    if (--countdown_ > 0) return;
    countdown_ = core::limits::kStepsPerHandOverCheck;
    if (std::chrono::steady_clock::now() - last_ < core::limits::kInterpreterLockHandOverInterval) return;
    { InterpreterLockReleased released; }
    last_ = std::chrono::steady_clock::now();
  }

 private:
  int countdown_ = core::limits::kStepsPerHandOverCheck;
  std::chrono::steady_clock::time_point last_ = std::chrono::steady_clock::now();
};

// The interpreter lock kept while a call into the engine starts and let
// go of once the call has run core::limits::kInterpreterLockKeptFor (see
// core::ScopedLateRelease): short calls from many threads then run one
// after another without queueing for the lock at every call, and long
// ones still let the other threads run.  Taken back, if let go of, at the
// end of the scope.
class InterpreterLockReleasedLate {
 public:
  InterpreterLockReleasedLate() : late_(std::in_place, &release, this, core::limits::kInterpreterLockKeptFor) {}
  ~InterpreterLockReleasedLate() {
    late_.reset();
    if (thread_)
      take_or_park([this] {
        PyEval_RestoreThread(thread_);
        return 0;
      });
  }
  InterpreterLockReleasedLate(const InterpreterLockReleasedLate&) = delete;
  InterpreterLockReleasedLate& operator=(const InterpreterLockReleasedLate&) = delete;

 private:
  static void release(void* self) noexcept {
    static_cast<InterpreterLockReleasedLate*>(self)->thread_ = PyEval_SaveThread();
  }
  PyThreadState* thread_ = nullptr;
  std::optional<core::ScopedLateRelease> late_;
};

}  // namespace bindings::common
