// Worlds of the intuitionistic procedure's countermodels (ipc_model.hpp),
// held column-wise: for each atom, the set of the worlds held in which it is
// true and the set in which it is false, each a bit set over the worlds'
// places (its words kept by blocks of places, see true_).  A question about many assumptions then ANDs one short row
// per assumption, where a world held as the set of its true atoms must be looked at, assumption by assumption, for each
// question.
//
// A world says nothing about the atoms made after it was found: they are
// neither true nor false in it.  The worlds are held up to a number that
// grows with the need, to a bound; past it, a new world takes the place of
// one that has refuted nothing for a while (see place_to_take).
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
  // the worlds held reach the bound.  Its rows are written later, with
  // those of the worlds added after it, 64 at a time (see pending_): a
  // world written bit by bit cost each question of a wide problem time in
  // all its atoms, a tenth of an API problem's proof.
  void add(std::span<const std::uint64_t> bits, int atoms);
  void clear();
  bool empty() const { return count_ == 0; }

  // The tracked atoms: a multiset (those of the antecedents of a choice)
  // whose set of worlds held that make them all true is kept up to date
  // as atoms come and go and worlds are added and replaced, each change
  // costing time in the worlds held, not in the atoms tracked.  `count`
  // more of `atom` (fewer when negative; a count never goes below 0).
  // Returns 1 where the atom came among the tracked ones, -1 where it went,
  // else 0.
  int track(int atom, int count);
  // No atom tracked.
  void untrack_all();
  // A world found by refutes: its place, and the stamp of its coming.
  struct Found {
    std::uint32_t place = UINT32_MAX, stamp = 0;
  };
  // Whether a world held that makes every tracked atom true makes `a` true
  // and `b` false; `found` is set to the world found.  A world found here
  // or by still_refutes counts as in use, and keeps its place a while
  // longer once the bound is reached.
  bool refutes(int a, int b, Found& found) const;
  // Whether the world that refutes found is still held and still makes
  // every tracked atom true (then it still refutes what it refuted).
  bool still_refutes(const Found& found) const {
    if (found.place >= places_ || stamps_[found.place] != found.stamp ||
        (satisfying_[found.place / 64] >> (found.place % 64) & 1) == 0)
      return false;
    mark_used(found.place);
    return true;
  }
  // How many times a world held stopped making every tracked atom true or
  // lost its place (or all were let go of): while the count stays, every
  // world found so far still refutes what it refuted.
  std::uint64_t losses() const { return losses_; }

 private:
  // The word `w` of the places in `table`'s row of `atom`.
  std::uint64_t word_of(const std::vector<std::uint64_t>& table, int atom, std::size_t w) const {
    return table[w * static_cast<std::size_t>(rows_) + static_cast<std::size_t>(atom)];
  }
  // A world added whose rows are not written yet: its place, atoms and bit set.
  struct Pending {
    std::uint32_t place = 0;
    int atoms = 0;
    std::vector<std::uint64_t> bits;
    bool holds(int x) const {
      const std::size_t at = static_cast<std::size_t>(x);
      return x >= 1 && x <= atoms && at / 64 < bits.size() && (bits[at / 64] >> (at % 64) & 1) != 0;
    }
  };
  bool pending(std::size_t place) const { return (pending_places_[place / 64] >> (place % 64) & 1) != 0; }
  void write_pending();
  void write_block(std::size_t word, std::span<Pending* const> worlds);
  void grow_rows(int atoms);
  void grow_places();
  std::size_t place_to_take();
  void mark_used(std::size_t place) const { used_[place / 64] |= std::uint64_t{1} << (place % 64); }
  std::uint32_t missing_in(std::span<const std::uint64_t> bits, int atoms) const;
  void count_missing(int atom, bool more);
  std::uint64_t held(std::size_t word) const;

  std::size_t most_;
  std::size_t places_ = 0;  // the worlds held at most now, a multiple of 64
  std::size_t words_ = 0;   // per row: places_ / 64
  std::size_t count_ = 0;   // the worlds held
  std::size_t next_ = 0;    // the place the next world takes once all are held
  int rows_ = 0;            // atoms 0 .. rows_ - 1 have rows
  // By blocks of 64 places: word w of row x at w * rows_ + x, so that a
  // world added writes its block's words in order (row by row, a world
  // cost a cache line per atom).
  std::vector<std::uint64_t> true_, false_;
  // By atom: the worlds held in which it is true.  A question's assumption
  // true in all of them needs no row (most are, where the worlds come from
  // questions about nearly the same assumptions).
  std::vector<std::uint32_t> true_count_;
  // The tracked atoms: how many of each (by atom), the set of those with
  // any (a bit an atom) and its size; by place, how many tracked atoms the
  // world there does not make true, and the places where that is none.
  std::vector<std::uint32_t> tracked_count_;
  std::vector<std::uint64_t> tracked_;
  std::size_t tracked_atoms_ = 0;
  std::vector<std::uint32_t> missing_;
  Worlds satisfying_;
  // By place, whether the world there refuted an alternative since the
  // hand of place_to_take last passed it (marked by the const lookups).
  mutable Worlds used_;
  // The worlds added since the rows were last written (pending_count_ of
  // them, their storage reused), and their places as a set.  The rows'
  // readers look at them one by one; at 64 they are written, a block of
  // 64 places and 64 atoms at a time, by transposing the blocks' bits.
  std::vector<Pending> pending_;
  std::size_t pending_count_ = 0;
  Worlds pending_places_;
  // By place, the stamp of the world there: the worlds added before it, plus 1.
  std::vector<std::uint32_t> stamps_;
  std::uint32_t added_ = 0;
  std::uint64_t losses_ = 0;
};

}  // namespace constructive
