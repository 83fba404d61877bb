// Worlds of the intuitionistic procedure's countermodels (ipc_model.hpp),
// held column-wise: for each atom, the set of the worlds held in which it is
// true and the set in which it is false, each a bit set over the worlds'
// places.  A question about many assumptions then ANDs one short row per
// assumption, where a world held as the set of its true atoms must be
// looked at, assumption by assumption, for each question.
//
// A world says nothing about the atoms made after it was found: they are
// neither true nor false in it.  The worlds are held up to a number that
// grows with the need, to a bound; past it, a new world takes the place of
// the oldest.
//
// Threading: an object belongs to the thread that uses it.  Running out of
// memory throws std::bad_alloc and leaves the object empty.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace constructive {

class WorldColumns {
 public:
  // A set of the worlds held, one bit a place.
  using Worlds = std::vector<std::uint64_t>;

  // Holds up to `most` worlds (at least 64).
  explicit WorldColumns(std::size_t most);

  // Holds the world whose true atoms among 1 .. atoms are the bits of
  // `bits` (bit x % 64 of word x / 64), in the place of the oldest once
  // the worlds held reach the bound.
  void add(std::span<const std::uint64_t> bits, int atoms);
  void clear();
  bool empty() const { return count_ == 0; }

  // The worlds held in which every atom of `atoms` is true, into `out`.
  void all_true(std::span<const int> atoms, Worlds& out) const;
  // Whether a world of `among` makes `a` true and `b` false.
  bool refutes(const Worlds& among, int a, int b) const;

 private:
  const std::uint64_t* row(const std::vector<std::uint64_t>& table, int atom) const {
    return &table[static_cast<std::size_t>(atom) * words_];
  }
  void grow_rows(int atoms);
  void grow_places();
  void take_place(std::size_t place);

  std::size_t most_;
  std::size_t places_ = 0;  // the worlds held at most now, a multiple of 64
  std::size_t words_ = 0;   // per row: places_ / 64
  std::size_t count_ = 0;   // the worlds held
  std::size_t next_ = 0;    // the place the next world takes once all are held
  int rows_ = 0;            // atoms 0 .. rows_ - 1 have rows
  // Row x of each: words_ words from x * words_.
  std::vector<std::uint64_t> true_, false_;
  // By atom: the worlds held in which it is true.  A question's assumption
  // true in all of them needs no row (most are, where the worlds come from
  // questions about nearly the same assumptions).
  std::vector<std::uint32_t> true_count_;
};

}  // namespace constructive
