#include "constructive/ipc_world_columns.hpp"

#include <algorithm>

namespace constructive {

namespace {
constexpr std::size_t kWordBits = 64;
}  // namespace

WorldColumns::WorldColumns(std::size_t most) : most_(std::max(most, kWordBits) / kWordBits * kWordBits) {}

void WorldColumns::add(std::span<const std::uint64_t> bits, int atoms) {
  try {
    if (count_ == places_ && places_ < most_) grow_places();
    std::size_t place = count_;
    if (count_ < places_) {
      ++count_;
    } else {
      place = next_;
      next_ = (next_ + 1) % places_;
      take_place(place);
    }
    if (rows_ <= atoms) grow_rows(atoms);
    const std::size_t word = place / kWordBits;
    const std::uint64_t bit = std::uint64_t{1} << (place % kWordBits);
    for (int x = 1; x <= atoms; ++x) {
      const std::size_t at = static_cast<std::size_t>(x);
      const bool holds = at / kWordBits < bits.size() && (bits[at / kWordBits] >> (at % kWordBits) & 1) != 0;
      (holds ? true_ : false_)[at * words_ + word] |= bit;
      true_count_[at] += holds;
    }
  } catch (...) {
    clear();
    throw;
  }
}

void WorldColumns::clear() {
  count_ = next_ = 0;
  places_ = words_ = 0;
  rows_ = 0;
  true_count_.clear();
  true_.clear();
  false_.clear();
}

// Rows for the atoms up to `atoms`, empty: the worlds held say nothing of them.
void WorldColumns::grow_rows(int atoms) {
  const std::size_t rows = std::max(static_cast<std::size_t>(atoms) + 1, 2 * static_cast<std::size_t>(rows_));
  true_.resize(rows * words_, 0);
  false_.resize(rows * words_, 0);
  true_count_.resize(rows, 0);
  rows_ = static_cast<int>(rows);
}

// Twice the places (64 at first), up to the bound; the rows keep their bits
// in their first words.  Only a full object before its first wrap grows, so
// the places keep the order of the worlds' coming.
void WorldColumns::grow_places() {
  const std::size_t places = std::min(most_, std::max(kWordBits, 2 * places_));
  const std::size_t words = places / kWordBits;
  for (std::vector<std::uint64_t>* table : {&true_, &false_}) {
    std::vector<std::uint64_t> wider(static_cast<std::size_t>(rows_) * words, 0);
    for (std::size_t x = 0; x < static_cast<std::size_t>(rows_); ++x)
      std::copy_n(&(*table)[x * words_], words_, &wider[x * words]);
    table->swap(wider);
  }
  places_ = places;
  words_ = words;
  next_ = 0;
}

void WorldColumns::take_place(std::size_t place) {
  const std::size_t word = place / kWordBits;
  const std::uint64_t keep = ~(std::uint64_t{1} << (place % kWordBits));
  for (std::size_t x = 0; x < static_cast<std::size_t>(rows_); ++x) {
    true_count_[x] -= (true_[x * words_ + word] & ~keep) != 0;
    true_[x * words_ + word] &= keep;
    false_[x * words_ + word] &= keep;
  }
}

void WorldColumns::all_true(std::span<const int> atoms, Worlds& out) const {
  out.assign(words_, 0);
  for (std::size_t place = 0; place < count_; ++place)
    out[place / kWordBits] |= std::uint64_t{1} << (place % kWordBits);
  for (int a : atoms) {
    if (a >= rows_) {
      std::fill(out.begin(), out.end(), 0);
      return;
    }
    if (true_count_[static_cast<std::size_t>(a)] == count_) continue;
    const std::uint64_t* r = row(true_, a);
    std::uint64_t any = 0;
    for (std::size_t w = 0; w < words_; ++w) any |= out[w] &= r[w];
    if (any == 0) return;
  }
}

bool WorldColumns::refutes(const Worlds& among, int a, int b) const {
  if (a >= rows_ || b >= rows_ || among.size() != words_) return false;
  const std::uint64_t *t = row(true_, a), *f = row(false_, b);
  for (std::size_t w = 0; w < words_; ++w)
    if ((among[w] & t[w] & f[w]) != 0) return true;
  return false;
}

}  // namespace constructive
