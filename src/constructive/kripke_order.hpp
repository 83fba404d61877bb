// The order of a Kripke model kept closed on rows of bits.
//
// The nodes are numbered 0, 1, 2, ...; a ClosedOrder holds, for every node
// u, the row of the nodes that u reaches through the recorded pairs, u
// itself included: the reflexive and transitive closure of the pairs.
// Closing a matrix of pairs from scratch is Warshall's algorithm on whole
// rows (for every node k, every row that holds k takes in row k): at most
// n^3/64 word operations, and far fewer on sparse orders, where few rows
// hold a given k.  A pair u -> v added to a closed order costs n/64 word
// operations per row that holds u: every such row takes in row v, which is
// already closed.  Nodes only come, never go; a caller that must forget
// pairs closes again from scratch.
//
// Threading: an object belongs to one thread at a time.  The loops poll the
// caller's core::InterruptPoller once per row they touch, so they stop on
// Ctrl-C (core::Interrupted) with the order partly updated: a caller that is
// interrupted closes again from scratch before it trusts the rows.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/interrupt.hpp"

namespace constructive {

// A square matrix of bits, stored row by row, that grows by rows and columns
// together.  Rows are padded to a stride that doubles as the matrix grows,
// so that adding one node at a time costs amortised O(n/64) per node.
class BitRows {
 public:
  using Word = std::uint64_t;
  static constexpr std::size_t kWordBits = 64;

  std::size_t size() const { return size_; }
  // Grows to n rows of n bits (a smaller n is ignored); new bits are clear.
  void grow(std::size_t n);
  void clear();

  bool test(std::size_t row, std::size_t column) const {
    return (row_of(row)[column / kWordBits] >> (column % kWordBits)) & 1U;
  }
  void set(std::size_t row, std::size_t column) { row_of(row)[column / kWordBits] |= Word{1} << (column % kWordBits); }
  // Row `into` takes in the bits of row `from`; whether it gained any.
  bool take_in(std::size_t into, std::size_t from);
  std::size_t count(std::size_t row) const;
  // Calls visit(column) for every bit of the row that `other` (a matrix of
  // the same size) lacks in its row of the same number, in column order.
  template <typename Visit>
  void for_each_missing_in(const BitRows& other, std::size_t row, Visit visit) const {
    const Word* mine = row_of(row);
    const Word* theirs = other.row_of(row);
    for (std::size_t w = 0; w < words_; ++w)
      for (Word missing = mine[w] & ~theirs[w]; missing != 0; missing &= missing - 1)
        visit(w * kWordBits + static_cast<std::size_t>(std::countr_zero(missing)));
  }

 private:
  Word* row_of(std::size_t row) { return bits_.data() + row * stride_; }
  const Word* row_of(std::size_t row) const { return bits_.data() + row * stride_; }

  std::size_t size_ = 0;    // rows, and columns
  std::size_t words_ = 0;   // words that hold a row's columns
  std::size_t stride_ = 0;  // words from one row to the next
  std::vector<Word> bits_;
};

class ClosedOrder {
 public:
  // Row u holds the nodes that u reaches, u included.
  const BitRows& reach() const { return reach_; }
  std::size_t size() const { return reach_.size(); }
  // Grows to n nodes; each new node reaches only itself.
  void grow(std::size_t n);
  // Replaces the order by the reflexive and transitive closure of `pairs`
  // (row u of `pairs` holds the nodes v of the pairs u -> v), grown to the
  // size of `pairs` first.
  void close(const BitRows& pairs, core::InterruptPoller& poller);
  // Records source -> target and keeps the order closed; appends to `grown`
  // each node whose row gained nodes.
  void add_pair(std::size_t source, std::size_t target, core::InterruptPoller& poller, std::vector<std::size_t>& grown);

 private:
  BitRows reach_;
};

}  // namespace constructive
