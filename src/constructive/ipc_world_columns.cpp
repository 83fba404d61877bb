#include "constructive/ipc_world_columns.hpp"

#include <algorithm>
#include <array>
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
      place = place_to_take();
      ++losses_;
    }
    if (rows_ <= atoms) grow_rows(atoms);
    const std::size_t word = place / kWordBits;
    const std::uint64_t bit = std::uint64_t{1} << (place % kWordBits);
    if (pending_.size() <= pending_count_) pending_.emplace_back();
    Pending& world = pending_[pending_count_++];
    world.place = static_cast<std::uint32_t>(place);
    world.atoms = atoms;
    world.bits.assign(bits.begin(), bits.begin() + static_cast<std::ptrdiff_t>(std::min(
                                                       bits.size(), static_cast<std::size_t>(atoms) / kWordBits + 1)));
    pending_places_[word] |= bit;
    used_[word] &= ~bit;
    stamps_[place] = ++added_;
    missing_[place] = missing_in(bits, atoms);
    if (missing_[place] == 0)
      satisfying_[word] |= bit;
    else
      satisfying_[word] &= ~bit;
    if (pending_count_ == kWordBits) write_pending();
  } catch (...) {
    clear();
    throw;
  }
}

namespace {

// Transposes a 64 x 64 matrix of bits in place: bit c of word r goes to
// bit r of word c.  Each round swaps the off-diagonal halves of every
// block, from blocks of 64 down to blocks of 2.
void transpose(std::array<std::uint64_t, kWordBits>& m) {
  std::uint64_t mask = 0x00000000ffffffffu;
  for (std::size_t j = 32; j != 0; j >>= 1, mask ^= mask << j) {
    for (std::size_t k = 0; k < kWordBits; k = ((k | j) + 1) & ~j) {
      const std::uint64_t t = ((m[k] >> j) ^ m[k | j]) & mask;
      m[k] ^= t << j;
      m[k | j] ^= t;
    }
  }
}

}  // namespace

// Writes the rows of the worlds pending, block by block of places.
void WorldColumns::write_pending() {
  std::array<Pending*, kWordBits> in_block;
  std::size_t done = 0;
  std::uint64_t written = 0;  // by pending index
  while (done < pending_count_) {
    std::size_t word = SIZE_MAX, count = 0;
    for (std::size_t k = 0; k < pending_count_; ++k) {
      if ((written >> k & 1) != 0) continue;
      const std::size_t of = pending_[k].place / kWordBits;
      if (word == SIZE_MAX) word = of;
      if (of != word) continue;
      in_block[count++] = &pending_[k];
      written |= std::uint64_t{1} << k;
    }
    write_block(word, std::span<Pending* const>(in_block.data(), count));
    done += count;
  }
  pending_count_ = 0;
  std::fill(pending_places_.begin(), pending_places_.end(), 0);
}

// Writes the rows of the worlds `worlds`, whose places are in the block
// `word`: for each 64 atoms, their bits transposed give each atom's word of
// the block at once.  A world says nothing of the atoms past its own, so
// each atom's word is written only for the worlds that have it.  The bits
// of the worlds whose places they take go in the same pass (past the new
// worlds' atoms too): cleared place by place, each world that took the
// place of another cost a pass over all the rows, a tenth of an API
// problem of 40 000 premises.
void WorldColumns::write_block(std::size_t word, std::span<Pending* const> worlds) {
  std::array<Pending*, kWordBits> by_atoms;
  std::copy(worlds.begin(), worlds.end(), by_atoms.begin());
  const auto end = by_atoms.begin() + static_cast<std::ptrdiff_t>(worlds.size());
  std::sort(by_atoms.begin(), end, [](const Pending* x, const Pending* y) { return x->atoms < y->atoms; });
  const std::size_t most = static_cast<std::size_t>((*(end - 1))->atoms);
  std::uint64_t having = 0;  // the places whose worlds have the atom at hand
  for (const Pending* world : worlds) having |= std::uint64_t{1} << (world->place % kWordBits);
  // The places' old bits go: a place taken from another world still holds
  // that world's (a place never held holds none).
  const std::uint64_t placed = having;
  auto shortest = by_atoms.begin();
  std::uint64_t* const t = true_.data() + word * static_cast<std::size_t>(rows_);
  std::uint64_t* const f = false_.data() + word * static_cast<std::size_t>(rows_);
  std::array<std::uint64_t, kWordBits> block;
  for (std::size_t first = 0; first <= most; first += kWordBits) {
    block.fill(0);
    for (const Pending* world : worlds)
      if (first / kWordBits < world->bits.size()) block[world->place % kWordBits] = world->bits[first / kWordBits];
    transpose(block);
    for (std::size_t x = std::max<std::size_t>(first, 1); x < first + kWordBits && x <= most; ++x) {
      for (; shortest != end && static_cast<std::size_t>((*shortest)->atoms) < x; ++shortest)
        having &= ~(std::uint64_t{1} << ((*shortest)->place % kWordBits));
      const std::uint64_t in = block[x - first] & having;
      true_count_[x] -= static_cast<std::uint32_t>(std::popcount(t[x] & placed));
      t[x] = (t[x] & ~placed) | in;
      f[x] = (f[x] & ~placed) | (having & ~in);
      true_count_[x] += static_cast<std::uint32_t>(std::popcount(in));
    }
  }
  for (std::size_t x = std::max<std::size_t>(most + 1, 1); x < static_cast<std::size_t>(rows_); ++x) {
    true_count_[x] -= static_cast<std::uint32_t>(std::popcount(t[x] & placed));
    t[x] &= ~placed;
    f[x] &= ~placed;
  }
}

void WorldColumns::clear() {
  ++losses_;
  count_ = next_ = 0;
  pending_count_ = 0;
  pending_places_.clear();
  places_ = words_ = 0;
  rows_ = 0;
  true_count_.clear();
  true_.clear();
  false_.clear();
  missing_.clear();
  satisfying_.clear();
  used_.clear();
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
  used_.resize(words, 0);
  pending_places_.resize(words, 0);
  places_ = places;
  words_ = words;
  next_ = 0;
}

// The place a new world takes once all are held: the next from next_ on,
// round the places, whose world has not refuted an alternative since the
// hand last passed it (the hand clears the mark of each world it passes),
// and is written.  The oldest world is often one that refutes alternatives
// of every choice to come, where most worlds of a countermodel refute
// none: taken in turn, the places of an API problem of 40 000 premises
// dropped worlds that it asked for again, 10 000 questions more.
std::size_t WorldColumns::place_to_take() {
  for (;;) {
    const std::size_t place = next_;
    next_ = (next_ + 1) % places_;
    const std::size_t word = place / kWordBits;
    const std::uint64_t bit = std::uint64_t{1} << (place % kWordBits);
    if (pending(place)) continue;
    if ((used_[word] & bit) == 0) return place;
    used_[word] &= ~bit;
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
  std::size_t true_in = has_row ? true_count_[static_cast<std::size_t>(atom)] : 0;
  for (std::size_t k = 0; k < pending_count_; ++k) {
    // The pending world counts, where the row may still count the world whose place it took.
    const std::size_t place = pending_[k].place;
    true_in += pending_[k].holds(atom);
    if (has_row) true_in -= word_of(true_, atom, place / kWordBits) >> (place % kWordBits) & 1;
  }
  if (has_row && true_in == count_) return;
  const auto count_at = [&](std::size_t place) {
    const std::size_t w = place / kWordBits;
    const std::uint64_t bit = std::uint64_t{1} << (place % kWordBits);
    if (more) {
      ++missing_[place];
      losses_ += (satisfying_[w] & bit) != 0;
      satisfying_[w] &= ~bit;
    } else if (--missing_[place] == 0) {
      satisfying_[w] |= bit;
    }
  };
  for (std::size_t w = 0; w < words_; ++w) {
    std::uint64_t places = held(w) & ~pending_places_[w];
    if (has_row) places &= ~word_of(true_, atom, w);
    for (; places != 0; places &= places - 1)
      count_at(w * kWordBits + static_cast<std::size_t>(std::countr_zero(places)));
  }
  for (std::size_t k = 0; k < pending_count_; ++k)
    if (!pending_[k].holds(atom)) count_at(pending_[k].place);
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
    // (A pending world's rows may still be those of the world whose place it took.)
    const std::uint64_t written = satisfying_[w] & ~pending_places_[w];
    if (const std::uint64_t in = written & word_of(true_, a, w) & word_of(false_, b, w); in != 0) {
      found.place = static_cast<std::uint32_t>(w * kWordBits + static_cast<std::size_t>(std::countr_zero(in)));
      found.stamp = stamps_[found.place];
      mark_used(found.place);
      return true;
    }
  }
  for (std::size_t k = 0; k < pending_count_; ++k) {
    const Pending& world = pending_[k];
    if ((satisfying_[world.place / kWordBits] >> (world.place % kWordBits) & 1) == 0) continue;
    if (!world.holds(a) || b > world.atoms || world.holds(b)) continue;
    found.place = world.place;
    found.stamp = stamps_[found.place];
    mark_used(found.place);
    return true;
  }
  return false;
}

}  // namespace constructive
