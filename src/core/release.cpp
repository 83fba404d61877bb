// The releaser of core/release.hpp: one thread that destroys the values it
// is handed, in order.
//
// Its state is made once and never destroyed, so that a releaser still at
// work while the process exits touches nothing that exit has destroyed.  A
// child made by fork() has no releaser thread: the first hand-over there
// starts one (the queue's lock is held across fork(), so that the child
// gets it free and consistent, and the child makes its condition variable
// anew: the parent's may count the parent's waiting releaser, which the
// child does not have, and a wake-up meant for the child's thread would go
// to that waiter).  The thread sleeps while the queue is empty
// and is woken only by the hand-over that fills it.
#include "core/release.hpp"

#include <pthread.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <new>
#include <thread>

namespace core::release_detail {
namespace {

struct Releaser {
  std::mutex lock;
  std::condition_variable wake;
  std::deque<std::unique_ptr<Parcel>> parcels;
  bool running = false;  // whether this process's releaser thread runs

  // Takes the parcels one at a time and destroys each without the lock.
  void run() noexcept {
    prime_thread();
    std::unique_lock<std::mutex> held(lock);
    for (;;) {
      wake.wait(held, [&] { return !parcels.empty(); });
      std::unique_ptr<Parcel> next = std::move(parcels.front());
      parcels.pop_front();
      held.unlock();
      next.reset();
      held.lock();
    }
  }

  // Starts the thread of this process when it is not running; the lock is held.
  bool ensure_running() noexcept {
    if (running) return true;
    try {
      std::thread([this] { run(); }).detach();
    } catch (...) {
      return false;
    }
    running = true;
    return true;
  }
};

Releaser* make_releaser() noexcept;

Releaser* the_releaser() noexcept {
  static Releaser* const releaser = make_releaser();
  return releaser;
}

Releaser* make_releaser() noexcept {
  auto* releaser = new (std::nothrow) Releaser();
  if (!releaser) return nullptr;
  // The lock is free and the queue whole in a child made while another
  // thread handed a value over; the child starts a thread of its own.
  pthread_atfork([] { the_releaser()->lock.lock(); }, [] { the_releaser()->lock.unlock(); },
                 [] {
                   Releaser* in_child = the_releaser();
                   in_child->running = false;
                   new (&in_child->wake) std::condition_variable();
                   in_child->lock.unlock();
                 });
  return releaser;
}

[[maybe_unused]] Releaser* const g_made_at_load = the_releaser();  // while memory is surely there

}  // namespace

bool hand_over(std::unique_ptr<Parcel>& parcel) noexcept {
  Releaser* releaser = the_releaser();
  if (!releaser) return false;
  bool was_idle = false;  // the thread waits only on an empty queue
  try {
    std::lock_guard<std::mutex> held(releaser->lock);
    if (!releaser->ensure_running()) return false;
    was_idle = releaser->parcels.empty();
    releaser->parcels.push_back(std::move(parcel));  // on failure `parcel` keeps its value
  } catch (...) {
    return false;
  }
  if (was_idle) releaser->wake.notify_one();
  return true;
}

}  // namespace core::release_detail
