// The memories of one LJT proof (used by ljt_search.hpp alone): the nodes
// of the sequents it proved, found again by the sequent, and the answers to
// its questions of provability, found again by the set of the antecedents
// and the goal.  Each memory is bounded by a share of the memory available
// (Budget); past it, or when memory runs out while it remembers, it forgets
// everything it holds, and the search goes on without it.  The marks on
// value numbers that the answers are compared through live here too.  A
// memory belongs to one proof and one thread.
#pragma once

#include <algorithm>
#include <cstdint>
#include <new>
#include <optional>
#include <span>
#include <vector>

#include "constructive/ljt.hpp"
#include "constructive/ljt_antecedents.hpp"
#include "constructive/ljt_table.hpp"
#include "core/bank.hpp"
#include "core/fingerprint_index.hpp"
#include "core/limits.hpp"

namespace constructive::ljt_detail {

// The bytes of memory the process may use: the machine's, or the
// address-space or data limit where that is lower.
std::uint64_t memory_available();

// Everything a memory holds is dropped when its bytes pass its budget, or
// when memory runs out while something is being remembered.
class Budget {
 public:
  // A `share`-th of an eighth of the memory available, read on the first
  // charge (most searches never remember anything).
  explicit Budget(std::size_t share) : share_(share) {}

  // Runs `store`, which returns the bytes it added; calls `forget` (which
  // must not throw) when they pass the budget or when memory runs out.
  template <typename Store, typename Forget>
  void charge(Store&& store, Forget&& forget) {
    if (limit_ == 0) limit_ = memory_available() / core::limits::kLjtMemoryDivisor / share_;
    try {
      used_ += store();
      if (used_ <= limit_) return;
    } catch (const std::bad_alloc&) {
    }
    forget();
    used_ = 0;
  }

 private:
  std::size_t share_;
  std::size_t limit_ = 0;
  std::size_t used_ = 0;
};

template <typename Container>
void release(Container& c) noexcept {
  Container().swap(c);
}

constexpr std::uint32_t kNoEntry = core::DenseIndex::kMissing;

// Marks on value numbers: a value is marked when its mark is the current round.
class Marks {
 public:
  void next_round(std::size_t values) {
    if (++round_ == 0) {  // the counter wrapped: old marks could look current
      std::fill(marks_.begin(), marks_.end(), 0);
      round_ = 1;
    }
    if (marks_.size() < values) marks_.resize(values, 0);
  }
  // Marks `v`; true when it was not marked yet in this round.
  bool mark(Id v) {
    if (marks_[v] == round_) return false;
    marks_[v] = round_;
    return true;
  }
  bool marked(Id v) const { return marks_[v] == round_; }

 private:
  std::vector<std::uint32_t> marks_;
  std::uint32_t round_ = 0;
};

// The proved sequents of one proof, found again by goal and antecedents in
// order: the search is deterministic, so the same sequent gets the same
// derivation, and the earlier node is shared.
class ProofMemo {
 public:
  explicit ProofMemo(const FormulaTable& table) : table_(table) {}

  // The node of the sequent, or null.
  // The antecedents are read in one array only where a node has the key.
  LJTProofNodePtr proved(std::uint64_t key, Id goal, const Antecedents& gamma) const {
    const std::uint32_t at =
        index_.find(key, [&](std::uint32_t e) { return same_sequent(*nodes_[e]->sequent(), goal, gamma.ids()); });
    return at == kNoEntry ? nullptr : nodes_[at];
  }

  // Remembers a node; the bytes added.
  std::size_t remember(std::uint64_t key, const LJTProofNodePtr& node) {
    nodes_.push_back(node);
    index_.add(key);
    return sizeof(LJTProofNodePtr) + core::FingerprintIndex::kBytesPerEntry + sizeof(LJTProofNode) + sizeof(Sequent) +
           node->sequent()->antecedent_count() * sizeof(Id);
  }

  // The nodes go last first: a node is remembered after its premises, so
  // each premise is still held here when its conclusion goes, and each node
  // goes with its own entry.  First first, the last conclusion took its
  // whole derivation with it in one release loop, long enough for the loop
  // to hand the rest to the releaser's thread on an interrupt (~Search lets
  // go of its nodes before their arena counts its holders atomically).
  void forget() noexcept {
    while (!nodes_.empty()) nodes_.pop_back();
    release(nodes_);
    index_.release();
  }

  // Hands over the nodes and forgets them.
  std::vector<LJTProofNodePtr> take() noexcept {
    std::vector<LJTProofNodePtr> nodes;
    nodes.swap(nodes_);
    index_.release();
    return nodes;
  }

 private:
  Id value(Id id) const { return table_[id].value; }

  bool same_sequent(const Sequent& s, Id goal, const std::vector<Id>& gamma) const {
    if (s.antecedent_count() != gamma.size() || value(s.succedent_id()) != value(goal)) return false;
    if (const IdRope* rope = s.rope()) {  // read in order, not each by its place
      std::size_t i = 0;
      bool same = true;
      rope->for_each_chunk([&](std::span<const Id> ids) {
        for (Id id : ids) same = same && value(id) == value(gamma[i++]);
      });
      return same;
    }
    for (std::size_t i = 0; i < gamma.size(); ++i)
      if (value(s.antecedent_id(i)) != value(gamma[i])) return false;
    return true;
  }

  const FormulaTable& table_;
  std::vector<LJTProofNodePtr> nodes_;
  core::FingerprintIndex index_;  // entry numbers are those of nodes_
};

// The answers to the questions of one proof, found again by the set of the
// antecedents' values and the goal's value.  A question is compared with an
// entry through the marks of its values, without sorting either: the same
// goal, as many distinct values, each of the entry's marked.
class Answers {
 public:
  // The answer to the question of `distinct` values (each marked in
  // `marks`) and `goal`, if it was remembered; `key` comes from both alone.
  std::optional<bool> find(std::uint64_t key, Id goal, std::span<const Id> distinct, const Marks& marks) const {
    const std::uint32_t at = index_.find(key, [&](std::uint32_t e) {
      const Entry& entry = entries_[e];
      if (entry.goal != goal || entry.count != distinct.size()) return false;
      for (std::uint32_t i = 0; i < entry.count; ++i)
        if (!marks.marked(values_[entry.first + i])) return false;
      return true;
    });
    if (at == kNoEntry) return std::nullopt;
    return entries_[at].answer;
  }

  // Remembers an answer (after find missed); the bytes added.
  std::size_t remember(std::uint64_t key, Id goal, std::span<const Id> distinct, bool answer) {
    entries_.push_back({values_.size(), static_cast<std::uint32_t>(distinct.size()), goal, answer});
    values_.insert(values_.end(), distinct.begin(), distinct.end());
    index_.add(key);
    return sizeof(Entry) + distinct.size() * sizeof(Id) + core::DenseIndex::kBytesPerNumber;
  }

  void forget() noexcept {
    release(values_);
    release(entries_);
    index_.release();
  }

 private:
  struct Entry {
    std::size_t first;  // of its values in values_
    std::uint32_t count;
    Id goal;
    bool answer;
  };
  std::vector<Id> values_;
  std::vector<Entry> entries_;
  core::DenseIndex index_;  // entry numbers are those of entries_
};

}  // namespace constructive::ljt_detail
