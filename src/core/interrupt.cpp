#include "core/interrupt.hpp"

#include <algorithm>
#include <atomic>
#include <exception>

#include "core/thread_state.hpp"

namespace core {
namespace {

std::atomic<InterruptCheck> g_check{nullptr};
std::atomic<InterruptPending> g_pending{nullptr};
std::atomic<HostLockHeld> g_host_lock_held{nullptr};

// The calling thread's deadline (max: none).  A constant initial value, so
// the variable needs no construction on the thread's first use.
CORE_THREAD_LOCAL std::chrono::steady_clock::time_point t_deadline = std::chrono::steady_clock::time_point::max();
// When the thread's pollers last asked the host: any of them asks once
// kInterruptCheckInterval has passed, whichever asked last.
CORE_THREAD_LOCAL std::chrono::steady_clock::time_point t_last_check{};
// Set when an Interrupted is thrown on the thread; a new poller clears it.
CORE_THREAD_LOCAL bool t_interrupted = false;
// Set when an Interrupted or a DeadlineExceeded is thrown on the thread; a
// new poller or deadline clears it.
CORE_THREAD_LOCAL bool t_gave_up = false;

// The late release of the thread's ScopedLateRelease, if one is pending.
CORE_THREAD_LOCAL ScopedLateRelease::Release t_release = nullptr;
CORE_THREAD_LOCAL void* t_release_context = nullptr;
CORE_THREAD_LOCAL std::chrono::steady_clock::time_point t_release_at{};

void release_when_due(std::chrono::steady_clock::time_point now) {
  if (!t_release || now < t_release_at) return;
  const ScopedLateRelease::Release release = t_release;
  t_release = nullptr;
  release(t_release_context);
}

[[noreturn]] void throw_deadline_exceeded() {
  t_gave_up = true;
  throw DeadlineExceeded();
}

}  // namespace

ScopedDeadline::ScopedDeadline(Clock::time_point deadline) : enclosing_(t_deadline) {
  t_gave_up = false;
  if (deadline < t_deadline) t_deadline = deadline;
}

ScopedDeadline::~ScopedDeadline() { t_deadline = enclosing_; }

ScopedLateRelease::ScopedLateRelease(Release release, void* context, std::chrono::steady_clock::duration after)
    : enclosing_release_(t_release), enclosing_context_(t_release_context), enclosing_at_(t_release_at) {
  t_release_at = std::chrono::steady_clock::now() + after;
  t_release_context = context;
  t_release = release;
}

ScopedLateRelease::~ScopedLateRelease() {
  t_release = enclosing_release_;
  t_release_context = enclosing_context_;
  t_release_at = enclosing_at_;
}

ScopedDeadline::Clock::time_point ScopedDeadline::after(double seconds, Clock::time_point from) {
  if (!(seconds < limits::kNoDeadlineSeconds)) return Clock::time_point::max();
  return from + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(std::max(seconds, 0.0)));
}

void ScopedDeadline::check() {
  if (t_deadline != Clock::time_point::max() && Clock::now() >= t_deadline) throw_deadline_exceeded();
}

bool work_abandoned() noexcept {
  // The exception count is read only after a throw on this thread, which
  // made the runtime's per-thread state that holds it.
  if (t_interrupted && std::uncaught_exceptions() > 0) return true;
  return t_deadline != std::chrono::steady_clock::time_point::max() && std::chrono::steady_clock::now() >= t_deadline;
}

bool abandoned_work_unwinding() noexcept { return t_gave_up && std::uncaught_exceptions() > 0; }

void set_interrupt_check(InterruptCheck check) { g_check.store(check, std::memory_order_release); }

InterruptCheck interrupt_check() { return g_check.load(std::memory_order_acquire); }

void set_interrupt_pending_check(InterruptPending check) { g_pending.store(check, std::memory_order_release); }

void set_host_lock_check(HostLockHeld check) { g_host_lock_held.store(check, std::memory_order_release); }

bool host_lock_held() noexcept {
  HostLockHeld check = g_host_lock_held.load(std::memory_order_acquire);
  return check && check();
}

bool interrupt_pending() noexcept {
  InterruptPending check = g_pending.load(std::memory_order_acquire);
  return check && check();
}

void check_interrupt_now() {
  InterruptCheck check = interrupt_check();
  if (check && check()) {
    t_interrupted = t_gave_up = true;
    throw Interrupted();
  }
}

// The stride after one that took `took`: doubled while the clock is read
// sooner than kPollTooSoon; once a read comes later than kPollTooLate, cut
// at once to what would have taken kPollTooSoon at the rate just seen, so
// that steps that have become much dearer are not counted long.
std::int64_t InterruptPoller::next_stride(std::int64_t stride, std::chrono::steady_clock::duration took) {
  if (took < limits::kPollTooSoon) return std::min(stride * 2, limits::kMaxPollStride);
  if (took <= limits::kPollTooLate) return stride;
  const auto scaled = stride * std::chrono::steady_clock::duration(limits::kPollTooSoon).count() / took.count();
  return std::max<std::int64_t>(scaled, limits::kMinPollStride);
}

InterruptPoller::InterruptPoller()
    : countdown_(limits::kFirstPollStride),
      stride_(limits::kFirstPollStride),
      last_clock_(std::chrono::steady_clock::now()) {
  t_interrupted = t_gave_up = false;
  prime_thread();
}

void InterruptPoller::slow_poll() {
  auto now = std::chrono::steady_clock::now();
  release_when_due(now);
  if (last_clock_ == std::chrono::steady_clock::time_point{}) {  // a per-thread poller's first check
    last_clock_ = now;
    countdown_ = stride_;
    return;
  }
  stride_ = next_stride(stride_, now - last_clock_);
  countdown_ = stride_;
  last_clock_ = now;
  if (now >= t_deadline) throw_deadline_exceeded();
  if (now - t_last_check >= limits::kInterruptCheckInterval) {
    t_last_check = now;
    check_interrupt_now();
  }
}

}  // namespace core
