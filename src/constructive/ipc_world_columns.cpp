#include "constructive/ipc_world_columns.hpp"

#include <algorithm>
#include <bit>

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
    std::uint64_t* const t = true_.data() + word * static_cast<std::size_t>(rows_);
    std::uint64_t* const f = false_.data() + word * static_cast<std::size_t>(rows_);
    for (int x = 1; x <= atoms; ++x) {
      const std::size_t at = static_cast<std::size_t>(x);
      const bool holds = at / kWordBits < bits.size() && (bits[at / kWordBits] >> (at % kWordBits) & 1) != 0;
      (holds ? t : f)[at] |= bit;
      true_count_[at] += holds;
    }
    stamps_[place] = ++added_;
    missing_[place] = missing_in(bits, atoms);
    if (missing_[place] == 0)
      satisfying_[word] |= bit;
    else
      satisfying_[word] &= ~bit;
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
  missing_.clear();
  satisfying_.clear();
  stamps_.clear();
}

// Rows for the atoms up to `atoms`, empty: the worlds held say nothing of
// them.  Each block moves to its wider place.
void WorldColumns::grow_rows(int atoms) {
  const std::size_t rows = std::max(static_cast<std::size_t>(atoms) + 1, 2 * static_cast<std::size_t>(rows_));
  for (std::vector<std::uint64_t>* table : {&true_, &false_}) {
    std::vector<std::uint64_t> taller(rows * words_, 0);
    for (std::size_t w = 0; w < words_; ++w)
      std::copy_n(table->data() + w * static_cast<std::size_t>(rows_), rows_, taller.data() + w * rows);
    table->swap(taller);
  }
  true_count_.resize(rows, 0);
  rows_ = static_cast<int>(rows);
}

// Twice the places (64 at first), up to the bound: new blocks, empty.  Only
// a full object before its first wrap grows, so the places keep the order
// of the worlds' coming.
void WorldColumns::grow_places() {
  const std::size_t places = std::min(most_, std::max(kWordBits, 2 * places_));
  const std::size_t words = places / kWordBits;
  true_.resize(words * static_cast<std::size_t>(rows_), 0);
  false_.resize(words * static_cast<std::size_t>(rows_), 0);
  missing_.resize(places, 0);
  stamps_.resize(places, 0);
  satisfying_.resize(words, 0);
  places_ = places;
  words_ = words;
  next_ = 0;
}

void WorldColumns::take_place(std::size_t place) {
  const std::size_t rows = static_cast<std::size_t>(rows_);
  const std::uint64_t keep = ~(std::uint64_t{1} << (place % kWordBits));
  std::uint64_t* const t = true_.data() + place / kWordBits * rows;
  std::uint64_t* const f = false_.data() + place / kWordBits * rows;
  for (std::size_t x = 0; x < rows; ++x) {
    true_count_[x] -= (t[x] & ~keep) != 0;
    t[x] &= keep;
    f[x] &= keep;
  }
}

// The places of the worlds held, in the word `word` of a set of them: the
// first count_ (all of them once the places are full).
std::uint64_t WorldColumns::held(std::size_t word) const {
  const std::size_t first = word * kWordBits;
  if (count_ >= first + kWordBits) return ~std::uint64_t{0};
  if (count_ <= first) return 0;
  return (std::uint64_t{1} << (count_ - first)) - 1;
}

// How many tracked atoms the world `bits` over the atoms 1 .. atoms does
// not make true: one AND a word of atoms.
std::uint32_t WorldColumns::missing_in(std::span<const std::uint64_t> bits, int atoms) const {
  const std::size_t last = static_cast<std::size_t>(atoms);
  std::size_t made_true = 0;
  for (std::size_t w = 0; w < tracked_.size() && w < bits.size() && w * kWordBits <= last; ++w) {
    std::uint64_t in = tracked_[w] & bits[w];
    if (w == 0) in &= ~std::uint64_t{1};  // atom 0 is none
    if (last - w * kWordBits < kWordBits - 1) in &= (std::uint64_t{2} << (last - w * kWordBits)) - 1;
    made_true += static_cast<std::size_t>(std::popcount(in));
  }
  return static_cast<std::uint32_t>(tracked_atoms_ - made_true);
}

// One more (`more`) or one fewer tracked atom missing in the worlds held
// that do not make `atom` true: none where every world held does.
void WorldColumns::count_missing(int atom, bool more) {
  const bool has_row = atom >= 1 && atom < rows_;
  if (has_row && true_count_[static_cast<std::size_t>(atom)] == count_) return;
  for (std::size_t w = 0; w < words_; ++w) {
    std::uint64_t places = held(w);
    if (has_row) places &= ~word_of(true_, atom, w);
    for (; places != 0; places &= places - 1) {
      const int b = std::countr_zero(places);
      const std::size_t place = w * kWordBits + static_cast<std::size_t>(b);
      const std::uint64_t bit = std::uint64_t{1} << b;
      if (more) {
        ++missing_[place];
        satisfying_[w] &= ~bit;
      } else if (--missing_[place] == 0) {
        satisfying_[w] |= bit;
      }
    }
  }
}

int WorldColumns::track(int atom, int count) {
  const std::size_t at = static_cast<std::size_t>(atom);
  if (tracked_count_.size() <= at) tracked_count_.resize(at + 1, 0);
  if (tracked_.size() <= at / kWordBits) tracked_.resize(at / kWordBits + 1, 0);
  const std::uint32_t before = tracked_count_[at];
  const std::uint32_t fewer = static_cast<std::uint32_t>(std::min<std::int64_t>(before, -std::int64_t{count}));
  const std::uint32_t after = count < 0 ? before - fewer : before + static_cast<std::uint32_t>(count);
  tracked_count_[at] = after;
  if ((before == 0) == (after == 0)) return 0;
  tracked_[at / kWordBits] ^= std::uint64_t{1} << (at % kWordBits);
  tracked_atoms_ = after != 0 ? tracked_atoms_ + 1 : tracked_atoms_ - 1;
  count_missing(atom, after != 0);
  return after != 0 ? 1 : -1;
}

void WorldColumns::untrack_all() {
  std::fill(tracked_count_.begin(), tracked_count_.end(), 0);
  std::fill(tracked_.begin(), tracked_.end(), 0);
  tracked_atoms_ = 0;
  std::fill(missing_.begin(), missing_.end(), 0);
  for (std::size_t w = 0; w < words_; ++w) satisfying_[w] = held(w);
}

bool WorldColumns::refutes(int a, int b, Found& found) const {
  if (a < 1 || b < 1 || a >= rows_ || b >= rows_) return false;
  for (std::size_t w = 0; w < words_; ++w) {
    if (const std::uint64_t in = satisfying_[w] & word_of(true_, a, w) & word_of(false_, b, w); in != 0) {
      found.place = static_cast<std::uint32_t>(w * kWordBits + static_cast<std::size_t>(std::countr_zero(in)));
      found.stamp = stamps_[found.place];
      return true;
    }
  }
  return false;
}

}  // namespace constructive
