// Cooperative interruption of long engine loops.
//
// The engine never talks to the interpreter itself.  Instead a host (the
// Python bindings) installs one check function; long loops hold an
// InterruptPoller and call poll() once per step.  The poller is cheap enough
// for the innermost loop: it counts steps and only every so often reads the
// clock, and only when about `limits::kInterruptCheckInterval` has passed
// since the last check does it ask the host.  When the host says "stop",
// poll() throws core::Interrupted, which unwinds the search like any other
// error; the bindings turn it back into the host's pending exception
// (KeyboardInterrupt for Ctrl-C).
//
// The stride between clock reads adapts to the loop: cheap steps make it
// grow, and a read that comes late cuts it at once to what the steps now
// cost, so the clock is read about every millisecond whatever a step costs.
// The host is asked by whichever poller of the thread reads the clock once
// the interval has passed since the thread last asked, so nested loops
// (a search and the procedure it calls) share one rhythm.  A stride counts
// steps of one kind: steps whose costs differ a thousandfold (a solver's
// steps and the questions that call the solver) get pollers of their own,
// since a stride grown on the cheap ones would be spent on the dear ones.
// A program that uses the engine from C++ alone installs nothing and is
// never interrupted.
#pragma once

#include <chrono>
#include <cstdint>
#include <exception>

#include "core/limits.hpp"

namespace core {

// Thrown by InterruptPoller::poll() when the host asked the computation to stop.
class Interrupted : public std::exception {
 public:
  const char* what() const noexcept override { return "interrupted"; }
};

// Thrown by InterruptPoller::poll() once the deadline of the enclosing
// ScopedDeadline has passed.
class DeadlineExceeded : public std::exception {
 public:
  const char* what() const noexcept override { return "the time limit is exceeded"; }
};

// A time limit for the calling thread's computations: while it lives, every
// InterruptPoller of the thread (and so every guarded walk) throws
// DeadlineExceeded once `deadline` has passed.  Scopes nest, and an inner
// scope never extends an outer one.  A caller that owns a time limit opens
// one around all the phases of its work, and turns DeadlineExceeded into
// its own answer.
class ScopedDeadline {
 public:
  using Clock = std::chrono::steady_clock;
  explicit ScopedDeadline(Clock::time_point deadline);
  ~ScopedDeadline();
  ScopedDeadline(const ScopedDeadline&) = delete;
  ScopedDeadline& operator=(const ScopedDeadline&) = delete;

  // The moment `seconds` after `from` (now by default); a limit of a year or
  // more (or NaN) is no limit.
  static Clock::time_point after(double seconds, Clock::time_point from = Clock::now());
  // Throws DeadlineExceeded when the calling thread's deadline has passed.
  static void check();

 private:
  Clock::time_point enclosing_;
};

// Whether the calling thread's computation is being given up: its deadline
// has passed, or an Interrupted thrown on it is unwinding.  (A release loop
// also asks interrupt_pending(), declared below.)  Release loops
// ask it to leave large structures to a background thread (core/release.hpp).
bool work_abandoned() noexcept;

// Whether the calling thread unwinds a computation that it gave up: an
// exception is in flight after an Interrupted or a DeadlineExceeded was
// thrown on the thread (and no poller or deadline was made since).  Cheaper
// than work_abandoned() (no clock is read), for every release of a tree.
bool abandoned_work_unwinding() noexcept;

// A host lock that the calling thread holds when a computation starts and
// gives up only once the computation has run for `after`: a call that ends
// sooner never lets go of it, which costs less than letting go and taking
// it back (threads that share many short calls queue at every taking
// back), and a long one lets go of it about a millisecond past `after`,
// at the first clock read of a poller of the thread.  While it lives, that
// poller calls `release(context)` once; the caller takes the lock back
// after the scope if it was let go of.  A scope opened inside another
// (before the outer one let go of the lock) replaces it for its life.
class ScopedLateRelease {
 public:
  using Release = void (*)(void* context);
  ScopedLateRelease(Release release, void* context, std::chrono::steady_clock::duration after);
  ~ScopedLateRelease();
  ScopedLateRelease(const ScopedLateRelease&) = delete;
  ScopedLateRelease& operator=(const ScopedLateRelease&) = delete;

 private:
  Release enclosing_release_;
  void* enclosing_context_;
  std::chrono::steady_clock::time_point enclosing_at_;
};

// Returns true when the running computation must stop.  It may be called
// from any thread, with or without the interpreter lock held; it must take
// whatever lock it needs itself.
using InterruptCheck = bool (*)();

void set_interrupt_check(InterruptCheck check);
InterruptCheck interrupt_check();

// Asks the host at once; throws Interrupted if it says stop.
void check_interrupt_now();

// Whether the host has asked the calling thread to stop, for places that may
// not throw (a release loop, which runs in destructors): the host keeps its
// request pending, so that the computation on the thread still answers it
// once the place is left.  It never waits for a lock.
using InterruptPending = bool (*)();
void set_interrupt_pending_check(InterruptPending check);
bool interrupt_pending() noexcept;

// Whether the calling thread holds the host's lock, which the host's other
// threads may be waiting for (the bindings install the interpreter's
// answer; without a host, false).  Must not throw or take the lock.
using HostLockHeld = bool (*)();
void set_host_lock_check(HostLockHeld check);
bool host_lock_held() noexcept;

class InterruptPoller {
 public:
  // A poller for a loop that starts now.  It also primes the calling thread
  // (core/thread_state.hpp), so that a search that makes one may run out of
  // memory safely.
  InterruptPoller();

  // A poller kept per thread in a thread-local variable: constant
  // initialised, it starts its clock at its first check.
  struct PerThread {};
  constexpr explicit InterruptPoller(PerThread)
      : countdown_(limits::kFirstPollStride), stride_(limits::kFirstPollStride) {}

  // One step of a loop.  Throws Interrupted when the host says stop, and
  // DeadlineExceeded past the thread's deadline.
  void poll() {
    if (--countdown_ > 0) return;
    slow_poll();
  }

 private:
  void slow_poll();
  static std::int64_t next_stride(std::int64_t stride, std::chrono::steady_clock::duration took);

  std::int64_t countdown_;
  std::int64_t stride_;
  std::chrono::steady_clock::time_point last_clock_{};  // the epoch: not read yet
};

}  // namespace core
