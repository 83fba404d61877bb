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
#include <pybind11/pybind11.h>
#include <sys/types.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <utility>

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

// Whether the calling thread holds the interpreter lock.  Before 3.13 the
// current thread state is the interpreter's, not the thread's: it names
// whichever thread holds the lock, so it is compared with the caller's own.
inline bool holds_interpreter_lock() noexcept {
#if PY_VERSION_HEX >= 0x030D0000
  return PyThreadState_GetUnchecked() != nullptr;
#else
  PyThreadState* own = PyGILState_GetThisThreadState();
  return own != nullptr && own == _PyThreadState_UncheckedGet();
#endif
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

// Runs `work`, engine work on engine values that reads, builds and frees no
// Python object, with the interpreter lock let go of once it has run
// core::limits::kInterpreterLockKeptFor (InterpreterLockReleasedLate: the
// work's pollers let go of it), and hands back its value with the lock held
// again.  An exception of the work leaves the scope after the lock is taken
// back, so the bindings translate it as usual.  The binding reads its
// Python arguments into engine values before and builds its Python result
// after; the values the work reads must be its own or immutable (copy a
// walker, hold a record's fields by their pointers), since other threads
// run meanwhile.
template <typename Work>
decltype(auto) without_interpreter_lock(Work&& work) {
  InterpreterLockReleasedLate released;
  return std::forward<Work>(work)();
}

// Lets other threads have the interpreter lock now and then during a long
// stretch of work that must hold it: a walk that calls Python overrides, or
// the building of a large Python result.  The work calls step() at points
// where it holds no borrowed reference (an object it does not own, which
// another thread might free meanwhile) and where a Python exception may be
// thrown; about every core::limits::kInterpreterLockSharedEvery, step()
// gives the lock to a thread that has asked for it, as the interpreter's
// own loop does between two instructions: it calls a Python function that
// does nothing, whose first instruction answers a pending request (and
// runs what else is pending there: signal handlers on the main thread,
// whose exception step() throws).  Letting go of the lock and taking it
// back would not do: a thread that waits for the lock asks the holder for it
// only once it has waited a while without seeing the lock change hands, so
// a holder that lets go of it and takes it back every few milliseconds is
// never asked, and keeps it.  The clock is read every kStepsPerClockRead
// steps, each a node or an object built.
class InterpreterLockSharing {
 public:
  void step() {
    if (--countdown_ > 0) return;
    countdown_ = kStepsPerClockRead;
    const auto now = std::chrono::steady_clock::now();
    if (now < next_) return;
    next_ = now + core::limits::kInterpreterLockSharedEvery;
    offer();
  }

 private:
  // Answers a pending request for the lock, when the calling thread holds it.
  static void offer() {
    if (!holds_interpreter_lock()) return;
    // Made once, under the lock (a guarded static could wait on a thread that
    // waits for the lock), and kept for the life of the process.  Making it
    // runs the interpreter's loop too, which may end this thread as the call
    // may: so it parks the thread the same way.
    static PyObject* nothing = nullptr;
    if (!nothing) nothing = take_or_park(make_nothing);
    if (!nothing) throw pybind11::error_already_set();
    PyObject* result = take_or_park([] { return PyObject_CallNoArgs(nothing); });
    if (!result) throw pybind11::error_already_set();
    Py_DECREF(result);
  }

  static PyObject* make_nothing() {
    PyObject* globals = PyDict_New();
    if (!globals) return nullptr;
    PyObject* function = PyRun_String("lambda: None", Py_eval_input, globals, globals);
    Py_DECREF(globals);
    return function;
  }

  static constexpr std::int32_t kStepsPerClockRead = 16;
  std::int32_t countdown_ = kStepsPerClockRead;
  std::chrono::steady_clock::time_point next_ =
      std::chrono::steady_clock::now() + core::limits::kInterpreterLockSharedEvery;
};

}  // namespace bindings::common
