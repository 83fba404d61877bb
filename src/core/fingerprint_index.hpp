// An open-addressing hash index over the dense numbers 0, 1, 2, ... of a
// table kept elsewhere, for tables of millions of entries that are looked
// up far more often than found (such as the proved sequents of a large
// proof).
//
// Where DenseIndex keeps numbers in its slots and their hashes apart, each
// slot here holds the number with the upper half of its key: a lookup that
// misses reads one slot and nothing else, one cache miss where the other
// needs a second read for every occupied slot it passes.  The keys are
// also kept in order, for growing.  The slots come zeroed from the system
// (calloc): a large table is not written over once more before it is used,
// which at hundreds of megabytes took a third of a second.
//
// Threading: an index belongs to one thread.  Growing polls for interrupts
// (core/interrupt.hpp): add may throw Interrupted, leaving the index as it
// was before the call.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <stdexcept>
#include <vector>

#include "core/interrupt.hpp"

namespace core {

class FingerprintIndex {
 public:
  static constexpr std::uint32_t kMissing = static_cast<std::uint32_t>(-1);

  template <typename Same>
  std::uint32_t find(std::uint64_t key, Same&& same) const {
    if (slot_count_ == 0) return kMissing;
    const std::size_t mask = slot_count_ - 1;
    const std::uint32_t print = fingerprint(key);
    for (std::size_t i = key & mask;; i = (i + 1) & mask) {
      const std::uint64_t slot = slots_[i];
      if (slot == 0) return kMissing;
      if (static_cast<std::uint32_t>(slot >> 32) == print && same(static_cast<std::uint32_t>(slot) - 1))
        return static_cast<std::uint32_t>(slot) - 1;
    }
  }

  // Enters the next number (as many as were entered before) with this key,
  // after find missed.
  void add(std::uint64_t key) {
    if (keys_.size() >= kMissing - 1) throw std::length_error("too many entries");
    if ((keys_.size() + 1) * 2 > slot_count_) grow();
    keys_.push_back(key);
    place(slots_.get(), slot_count_, static_cast<std::uint32_t>(keys_.size() - 1));
  }

  void release() noexcept {
    slots_.reset();
    slot_count_ = 0;
    std::vector<std::uint64_t>().swap(keys_);
  }

  // The bytes an index holds per entry, at most (slots at most a quarter full after growing).
  static constexpr std::size_t kBytesPerEntry = 5 * sizeof(std::uint64_t);

 private:
  struct Free {
    void operator()(std::uint64_t* p) const noexcept { std::free(p); }
  };
  using Slots = std::unique_ptr<std::uint64_t[], Free>;

  static std::uint32_t fingerprint(std::uint64_t key) { return static_cast<std::uint32_t>(key >> 32); }
  void place(std::uint64_t* slots, std::size_t count, std::uint32_t n) const {
    const std::size_t mask = count - 1;
    std::size_t i = keys_[n] & mask;
    while (slots[i] != 0) i = (i + 1) & mask;
    slots[i] = (static_cast<std::uint64_t>(fingerprint(keys_[n])) << 32) | (n + 1);
  }

  // Twice the slots, with every key placed again.  Each key costs a cache
  // miss, so an index of millions takes a good part of a second to grow:
  // the loop polls, and an interrupt leaves the index as it was.
  [[gnu::noinline]] void grow() {
    const std::size_t count = std::max<std::size_t>(slot_count_ * 2, 64);
    Slots bigger(static_cast<std::uint64_t*>(std::calloc(count, sizeof(std::uint64_t))));
    if (!bigger) throw std::bad_alloc();
    InterruptPoller poller;
    for (std::uint32_t n = 0; n < keys_.size(); ++n) {
      poller.poll();
      place(bigger.get(), count, n);
    }
    slots_ = std::move(bigger);
    slot_count_ = count;
  }

  Slots slots_;                 // fingerprint << 32 | number + 1; 0 is empty
  std::size_t slot_count_ = 0;  // a power of two, or 0 before the first entry
  std::vector<std::uint64_t> keys_;
};

}  // namespace core
