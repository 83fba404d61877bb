// Iterative release of deep trees of shared nodes.
//
// A tree of `std::shared_ptr<const Node>` whose nodes own their children would
// be destroyed by nested destructors, one stack frame per level, and a deep
// enough tree overflows the stack.  Instead, a node's destructor hands each
// child it owns to `TreeRelease<Node>::release`: a child with other owners is
// simply let go; a child whose last owner is the dying node is queued, and the
// outermost release on the thread destroys the queue one node at a time, each
// destructor queuing its own children in turn.  Without memory for the queue a
// child is released where it stands (by recursion), so releasing never fails.
//
// Releasing off the deadline path.  Freeing a large structure node by node
// takes long (a tree of millions of nodes, a tenth of a second and more),
// and a computation that is given up, its deadline passed or its host asking
// it to stop, must not spend that time before it answers.  Three helpers keep
// it off that path:
// - release_in_background(value) hands a value to the releaser, one thread
//   of the process that destroys what it is given, in order.  Handing over
//   costs a moment (no thread is made for it), so a search that unwinds
//   thousands of frames, each letting go of a tree, may hand over each one;
// - TreeRelease hands a tree to the releaser whole, before freeing any of
//   it, while the thread unwinds a computation it gave up (an exception
//   thrown by core/interrupt.hpp: its deadline passed, or an interrupt), and
//   its release loop asks every kReleasesPerAbandonCheck nodes (core/
//   limits.hpp) whether the thread's work is being given up
//   (core::work_abandoned()), or whether the host asks the thread to stop
//   (core::interrupt_pending(): Ctrl-C while the host frees a large
//   result), and then hands over what is left.  So the trees that the frames of an abandoned search let go of,
//   however large, cost the search a moment;
// - ReleaseOnUnwind<T> holds a value of many small parts (a vector of
//   clauses, a search's state, a translated problem) that it hands to the
//   releaser when its scope is left by an exception or once the thread's
//   work is abandoned (its deadline has passed).
// Where the releaser cannot take a value (no memory, no thread), the value
// is destroyed where it stands, as it would have been.
//
// Threading: the releaser's thread starts with the first value handed to it
// and then waits for more; a process made by fork() starts its own.  It
// destroys values of the engine alone (no interpreter object may be handed
// to it).
#pragma once

#include <chrono>
#include <exception>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/interrupt.hpp"
#include "core/limits.hpp"
#include "core/thread_state.hpp"

namespace core {

namespace release_detail {

// A value waiting for the releaser; destroying it destroys the value.
struct Parcel {
  virtual ~Parcel() = default;
};

template <typename T>
struct ParcelOf final : Parcel {
  explicit ParcelOf(T&& v) : value(std::move(v)) {}
  T value;
};

// Queues the parcel for the releaser's thread (starting it when it is not
// running); false when it cannot (no memory, no thread), the parcel then
// still held by the caller.
bool hand_over(std::unique_ptr<Parcel>& parcel) noexcept;

}  // namespace release_detail

// Destroys `value` (moved from) on the releaser's thread; where it cannot
// take it, here.
template <typename T>
void release_in_background(T&& value) noexcept {
  using Held = std::remove_cvref_t<T>;
  std::unique_ptr<release_detail::Parcel> parcel;
  try {
    parcel = std::make_unique<release_detail::ParcelOf<Held>>(std::move(value));
  } catch (...) {
    return;  // no memory: `value` is destroyed by its owner, here
  }
  release_detail::hand_over(parcel);  // on failure the parcel is destroyed here
}

// Hands `value` to the releaser; false when it cannot take it, `value` then
// holding what it held (so that the caller may destroy it its own way).
template <typename T>
bool try_release_in_background(T& value) noexcept {
  std::unique_ptr<release_detail::Parcel> parcel;
  try {
    parcel = std::make_unique<release_detail::ParcelOf<T>>(std::move(value));
  } catch (...) {
    return false;
  }
  if (release_detail::hand_over(parcel)) return true;
  value = std::move(static_cast<release_detail::ParcelOf<T>&>(*parcel).value);
  return false;
}

// Holds a value for a scope; the value is released in the background when
// the scope is left by an exception or after the thread's work has been
// abandoned (core::work_abandoned()), and destroyed as usual otherwise.
template <typename T>
class ReleaseOnUnwind {
 public:
  template <typename... Args>
  explicit ReleaseOnUnwind(Args&&... args) : value_(std::forward<Args>(args)...) {}
  ~ReleaseOnUnwind() {
    if (std::uncaught_exceptions() > exceptions_ || work_abandoned()) release_in_background(std::move(value_));
  }
  ReleaseOnUnwind(const ReleaseOnUnwind&) = delete;
  ReleaseOnUnwind& operator=(const ReleaseOnUnwind&) = delete;

  T& operator*() { return value_; }
  T* operator->() { return &value_; }

 private:
  T value_;
  int exceptions_ = std::uncaught_exceptions();
};

template <typename Node>
class TreeRelease {
 public:
  using Ptr = std::shared_ptr<const Node>;

  // Releases one child of a dying node; `child` is null afterwards.
  static void release(Ptr& child) noexcept {
    if (!child) return;
    if (child.use_count() != 1) {
      child.reset();
      return;
    }
    if (pending_) {  // a release loop is running further up: queue instead of recursing
      queue(child);
      return;
    }
    // None of it on the path of an abandoned search.
    if (abandoned_work_unwinding() && try_release_in_background(child)) return;
    std::vector<Ptr> pending;
    pending_ = &pending;
    queue(child);
    std::size_t released = 0;
    const auto started = std::chrono::steady_clock::now();
    while (!pending.empty()) {
      if (++released % limits::kReleasesPerAbandonCheck == 0 &&
          (work_abandoned() || interrupt_pending() || freed_long_enough_here(started))) {
        std::vector<Ptr> rest;
        rest.swap(pending);
        pending_ = nullptr;
        release_in_background(std::move(rest));
        return;
      }
      Ptr next = std::move(pending.back());
      pending.pop_back();
      next.reset();  // may queue grandchildren
    }
    pending_ = nullptr;
  }

  // A child held through a pointer to a class derived from Node.
  template <typename Derived>
  requires(!std::is_same_v<Derived, Node> &&
           std::is_base_of_v<Node, Derived>) static void release(std::shared_ptr<const Derived>& child) noexcept {
    Ptr as_node = std::move(child);
    release(as_node);
  }

  // Releases every child in a container of pointers (which keeps its size;
  // its elements are null afterwards).
  template <typename Children>
  static void release_all(Children& children) noexcept {
    for (auto& child : children) release(child);
  }

 private:
  // The child is released where it stands only after the failed growth's
  // exception is gone: released inside the handler, each level of a deep
  // tree would hold one more live exception, until the runtime had no room
  // left for the next one and ended the process.
  static void queue(Ptr& child) noexcept {
    bool queued = false;
    try {
      pending_->push_back(std::move(child));  // on failure `child` keeps its node
      queued = true;
    } catch (const std::bad_alloc&) {
    }
    if (!queued) child.reset();
  }

  // Whether a release loop that began at `started` has freed in place for
  // long enough while holding the host's lock, which the host's other
  // threads may wait for: the rest then goes to the releaser.
  static bool freed_long_enough_here(std::chrono::steady_clock::time_point started) noexcept {
    return std::chrono::steady_clock::now() - started > limits::kReleaseInPlaceFor && host_lock_held();
  }

  static inline CORE_THREAD_LOCAL std::vector<Ptr>* pending_ = nullptr;
};

}  // namespace core
