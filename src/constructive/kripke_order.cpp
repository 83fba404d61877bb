/*
 * Keeps a reachability matrix closed under reflexivity and transitivity, on rows of 64-bit words.
 * BitRows stores and grows the square matrix. ClosedOrder either rebuilds the closure from a pair
 * matrix with close or extends it one pair at a time with add_pair, polling the caller's poller on
 * each row it visits.
 */
#include "constructive/kripke_order.hpp"

#include <algorithm>

namespace constructive {

void BitRows::grow(std::size_t n) {
  if (n <= size_) return;
  // Words per row, rounded up: n = 65 needs 2 words.
  const std::size_t words = (n + kWordBits - 1) / kWordBits;
  if (words > stride_) {
    // Lay the rows out again on a wider stride; the new words are clear.
    const std::size_t stride = std::max(words, 2 * stride_);
    // Row capacity doubles along with the stride, which spreads the cost of growing one node at a
    // time; only the words_ used words of each old row are copied.
    std::vector<Word> wider(std::max(n, 2 * size_) * stride);
    for (std::size_t r = 0; r < size_; ++r) std::copy_n(row_of(r), words_, wider.data() + r * stride);
    bits_.swap(wider);
    stride_ = stride;
  }
  // The stride can be wide enough while the rows still need more room.
  if (bits_.size() < n * stride_) bits_.resize(std::max(n, 2 * size_) * stride_);
  size_ = n;
  words_ = words;
}

void BitRows::clear() {
  bits_.clear();
  size_ = words_ = stride_ = 0;
}

bool BitRows::take_in(std::size_t into, std::size_t from) {
  Word* target = row_of(into);
  const Word* source = row_of(from);
  Word gained = 0;
  for (std::size_t w = 0; w < words_; ++w) {
    // The bits of source that target lacks, taken before the OR merges them.
    gained |= source[w] & ~target[w];
    target[w] |= source[w];
  }
  return gained != 0;
}

std::size_t BitRows::count(std::size_t row) const {
  const Word* bits = row_of(row);
  std::size_t n = 0;
  for (std::size_t w = 0; w < words_; ++w) n += static_cast<std::size_t>(std::popcount(bits[w]));
  return n;
}

void ClosedOrder::grow(std::size_t n) {
  const std::size_t before = reach_.size();
  reach_.grow(n);
  for (std::size_t u = before; u < reach_.size(); ++u) reach_.set(u, u);
}

void ClosedOrder::close(const BitRows& pairs, core::InterruptPoller& poller) {
  reach_ = pairs;
  const std::size_t n = reach_.size();
  for (std::size_t u = 0; u < n; ++u) reach_.set(u, u);
  for (std::size_t k = 0; k < n; ++k)
    for (std::size_t u = 0; u < n; ++u) {
      poller.poll();
      // Skipping u == k spares a row from taking in itself, which changes nothing.
      if (u != k && reach_.test(u, k)) reach_.take_in(u, k);
    }
}

void ClosedOrder::add_pair(std::size_t source, std::size_t target, core::InterruptPoller& poller,
                           std::vector<std::size_t>& grown) {
  // A pair the closure already implies changes no row.
  if (reach_.test(source, target)) return;
  // Row target is read while rows change: it can only change by taking in
  // itself (when target reaches source), which leaves it as it is.
  for (std::size_t u = 0; u < reach_.size(); ++u) {
    poller.poll();
    // Every row that reaches source, source's own included, must now reach all of target's row.
    if (reach_.test(u, source) && reach_.take_in(u, target)) grown.push_back(u);
  }
}

}  // namespace constructive
