// The antecedents of the sequent at hand in one LJT search (used by
// ljt_search.hpp alone), with what the rules look for in them kept up to
// date as they change, so that a step of the search costs time in the
// formulas it edits, not in all of them.
//
// The search edits one list in place for each premise (the principal
// formula taken out, the new formulas appended) and restores it when the
// premise's search ends.  Beside the list it counts how many antecedents
// have each value and each left rule, how many are falsum, and the sum of
// their values' keys; and for each left rule a bound on where the first
// antecedent it takes apart stands (none stands below it).  A removal
// before a bound lowers it by one place, an insertion before one raises it,
// or puts it at the inserted formula when that is of its kind, so the
// bounds stay bounds; a look raises a bound to where the first of its kind
// stands.  A sequent whose antecedents keep their places from step to step
// (formulas appended at the end, a principal formula taken from the end)
// then costs no pass over them, however many there are.
//
// An object belongs to one search and one thread.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

#include "constructive/ljt_gamma_mirror.hpp"
#include "constructive/ljt_table.hpp"
#include "core/hash_mix.hpp"

namespace constructive::ljt_detail {

// What the rules look for in the antecedents of a sequent: whether falsum
// or the goal is among them, where the first antecedent of each kind
// stands, and the key of the sequent for the proof memory.
struct Scan {
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  bool falsum = false, goal = false;
  std::size_t first_and = kNone, first_or = kNone, first_imp_and = kNone, first_imp_or = kNone;
  std::uint64_t set_key = 0;  // of the multiset of the values
};

class Antecedents {
 public:
  explicit Antecedents(const FormulaTable& table) : table_(table) {}

  // The list in one array, read in order (its gap closed first).
  const std::vector<Id>& ids() const {
    close_gap();
    return ids_;
  }
  std::size_t size() const { return ids_.size() - gap_len_; }
  Id operator[](std::size_t i) const { return ids_[place(i)]; }
  auto begin() const { return ids().begin(); }
  auto end() const { return ids().end(); }

  void push_back(Id id) {
    positions_.insert(size(), id);
    ids_.push_back(id);
    if (beside_kept_) {
      lefts_.push_back(left_of(id));
      kinds_.push_back(table_[id].left_rule);
      ready_.push_back(0);
    }
    enter(id, size() - 1);
    if (beside_kept_) ready_.back() = is_ready(lefts_.back());
  }
  void pop_back() {
    positions_.erase(size() - 1);
    shorten_refuted(size() - 1, (*this)[size() - 1]);
    if (gap_len_ > 0 && gap_at_ == size()) drop_gap_at_end();
    leave(ids_.back());
    ids_.pop_back();
    if (beside_kept_) {
      lefts_.pop_back();
      kinds_.pop_back();
      ready_.pop_back();
    }
    for (std::size_t& bound : first_bounds_) bound = std::min(bound, size());
    ready_bound_ = std::min(ready_bound_, size());
  }
  void erase_at(std::size_t at) {
    positions_.erase(at);
    shorten_refuted(at, (*this)[at]);
    leave((*this)[at], false);
    erased_unrestored_ += journal_kept_;
    if (gap_len_ == 0 && size() < kGapLeast) {
      ids_.erase(ids_.begin() + static_cast<std::ptrdiff_t>(at));
      if (beside_kept_) {
        lefts_.erase(lefts_.begin() + static_cast<std::ptrdiff_t>(at));
        kinds_.erase(kinds_.begin() + static_cast<std::ptrdiff_t>(at));
        ready_.erase(ready_.begin() + static_cast<std::ptrdiff_t>(at));
      }
    } else {
      move_gap(at);
      neutralize(gap_at_ + gap_len_, 1);  // the place of the formula joins the gap
      ++gap_len_;
    }
    for (std::size_t& bound : first_bounds_) bound -= at < bound;
    ready_bound_ -= at < ready_bound_;
  }
  void insert_at(std::size_t at, Id id) {
    positions_.insert(at, id);
    if (refuted_ && at < refuted_->end) {
      if (table_[id].left_rule == LeftRule::ImpImp)
        refuted_.reset();  // one not found refuted
      else
        ++refuted_->end;
    }
    if (gap_len_ == 0 && size() < kGapLeast) {
      ids_.insert(ids_.begin() + static_cast<std::ptrdiff_t>(at), id);
      if (beside_kept_) {
        lefts_.insert(lefts_.begin() + static_cast<std::ptrdiff_t>(at), left_of(id));
        kinds_.insert(kinds_.begin() + static_cast<std::ptrdiff_t>(at), table_[id].left_rule);
        ready_.insert(ready_.begin() + static_cast<std::ptrdiff_t>(at), 0);
      }
      gap_at_ = at + 1;
    } else {
      if (gap_len_ == 0) open_gap(at, std::max<std::size_t>(16, size() / 64));
      move_gap(at);
      ids_[at] = id;
      if (beside_kept_) {
        lefts_[at] = left_of(id);
        kinds_[at] = table_[id].left_rule;
        ready_[at] = 0;
      }
      ++gap_at_;
      --gap_len_;
    }
    ready_bound_ += at < ready_bound_;
    // Put back where the journal saw it taken out: it stayed counted.
    const bool counted = erased_unrestored_ > 0;
    erased_unrestored_ -= counted;
    enter(id, at, !counted);
    if (beside_kept_) ready_[at] = is_ready(lefts_[at]);
    const std::size_t kind = static_cast<std::size_t>(table_[id].left_rule);
    for (std::size_t k = 0; k < kLeftRules; ++k)
      if (at < first_bounds_[k]) first_bounds_[k] = k == kind ? at : first_bounds_[k] + 1;
  }

  // What the rules up to L_Imp_Or look for, with `goal` as the succedent.
  Scan scan(Id goal) {
    Scan s;
    s.falsum = falsum_count_ > 0;
    s.goal = present(table_[goal].value);
    s.set_key = core::hash_finish(core::hash_mix(size(), value_key_sum_));
    s.first_and = first_of(LeftRule::And);
    s.first_or = first_of(LeftRule::Or);
    s.first_imp_and = first_of(LeftRule::ImpAnd);
    s.first_imp_or = first_of(LeftRule::ImpOr);
    return s;
  }

  // The position of the first antecedent that `kind` of left rule takes
  // apart, or Scan::kNone.
  std::size_t first_of(LeftRule kind) {
    if (count(kind) == 0) return Scan::kNone;
    std::size_t& at = first_bounds_[static_cast<std::size_t>(kind)];
    const std::size_t from = at;
    at = next_of(kind, at);  // one of the kind stands at or past the bound
    scanned_ += at - from;
    return at;
  }

  // The place of the first antecedent at or past `from` that `kind` of left
  // rule takes apart, or size(): past the first kBesideLeast, a pass over a
  // byte per antecedent.
  std::size_t next_of(LeftRule kind, std::size_t from) {
    const std::size_t near = std::min(size(), from + kBesideLeast);
    for (std::size_t i = from; i < near; ++i)
      if (table_[(*this)[i]].left_rule == kind) return i;
    if (near == size()) return near;
    keep_beside();
    const std::size_t start = place(near);
    const void* found = std::memchr(kinds_.data() + start, static_cast<int>(kind), kinds_.size() - start);
    return found ? index_of(static_cast<std::size_t>(static_cast<const LeftRule*>(found) - kinds_.data())) : size();
  }

  // The first implication A -> B with A an atom of the rules and among the
  // antecedents.
  // Past the first kBesideLeast, a pass over a byte per antecedent.
  std::size_t first_atom_implication() {
    if (atom_implications_ready_ == 0) return Scan::kNone;
    const std::size_t from = ready_bound_;
    for (std::size_t& i = ready_bound_; i < size(); ++i) {  // one stands at or past the bound
      if (i == from + kBesideLeast || beside_kept_) {
        keep_beside();
        if (!ready_changes_.empty()) update_ready();
        const std::size_t start = place(i);
        const void* found = std::memchr(ready_.data() + start, 1, ready_.size() - start);
        i = found ? index_of(static_cast<std::size_t>(static_cast<const std::uint8_t*>(found) - ready_.data()))
                  : size();
        break;
      }
      if (is_ready(left_of((*this)[i]))) break;
    }
    scanned_ += ready_bound_ - from;
    return ready_bound_ < size() ? ready_bound_ : Scan::kNone;
  }

  // The antecedents that the looks above stepped over so far (with those
  // that a search counts by note_scanned): the part of a search's work that
  // grows with the width of its sequents, not their number.
  std::uint64_t scanned() const { return scanned_; }
  void note_scanned(std::size_t count) { scanned_ += count; }

  // A first part of the list whose nested implications (E -> F) -> B a
  // choice found refuted by the worlds it holds, `alternatives` of them
  // before place `end`: while no world is lost (Procedure::world_losses),
  // a choice further on passes over them.  The part follows the edits: a
  // formula taken out before its end shortens it, one put back lengthens
  // it, and a nested implication put back there ends it (that one was not
  // found refuted).  The choices of an API problem's proof follow each
  // other in the second premises, which take out a few formulas and put
  // them back as they end; each looked at every alternative before the one
  // it takes, 20 million at 40 000 premises.
  struct Refuted {
    std::size_t end;
    std::uint32_t alternatives;
  };
  void mark_refuted(std::size_t end, std::uint32_t alternatives) { refuted_ = Refuted{end, alternatives}; }
  const std::optional<Refuted>& refuted() const { return refuted_; }

  // The edits by place, for a mirror of the list (ljt_gamma_mirror.hpp).
  PositionalEdits& positions() { return positions_; }

  std::uint32_t count(LeftRule kind) const { return kinds_present_[static_cast<std::size_t>(kind)]; }
  // Whether an antecedent has the value `v`, and whether one is falsum.
  bool holds_value(Id v) const { return present(v); }
  bool holds_falsum() const { return falsum_count_ > 0; }

  // The journal of the edits: once kept, each formula that comes in at the
  // end is noted with count 1 and each that goes from the end with -1,
  // until it is cleared, so that a reader of the list that followed it up
  // to a point catches up in time in the edits since.  A formula taken out
  // from within (a rule's principal formula) is not noted, nor is its
  // putting back: the journal's formulas are those of the list and the
  // principal formulas taken out on the way to it since the journal began.
  // Those follow from the list (each left rule's premise gives its
  // principal formula: F -> B and E give (E -> F) -> B, B gives A -> B, A
  // gives A | B, ...), so they are the same assumptions in effect, and a
  // reader that lists them in the order they came sees them change at the
  // end alone.  A formula put back that was taken out before the journal
  // began is noted.  A journal that grows past twice the list (and a floor)
  // is no longer kept: reading the list afresh then costs less.
  struct Edit {
    Id id;
    std::int32_t count;
  };
  void keep_journal() {
    journal_.clear();
    journal_kept_ = true;
    erased_unrestored_ = 0;
  }
  bool journal_kept() const { return journal_kept_; }
  const std::vector<Edit>& journal() const { return journal_; }
  void clear_journal() { journal_.clear(); }

 private:
  bool present(Id v) const { return v < values_present_.size() && values_present_[v] > 0; }

  // The formula `id` at `at` is taken out (mark_refuted).
  void shorten_refuted(std::size_t at, Id id) {
    if (!refuted_ || at >= refuted_->end) return;
    --refuted_->end;
    refuted_->alternatives -= table_[id].left_rule == LeftRule::ImpImp;
  }

  // The value of A of an implication A -> B with A an atom of the rules,
  // else kNoId.  It and the left rule are kept beside the list once a pass
  // of next_of or first_atom_implication goes past kBesideLeast antecedents
  // (a wide problem's): such passes then read an array and not each
  // formula's entry in the table, and a small problem's edits keep one list.
  Id left_of(Id id) const {
    const FormulaInfo& f = table_[id];
    return f.left_rule == LeftRule::ImpAtom ? table_[f.left].value : kNoId;
  }
  void keep_beside() {
    if (beside_kept_) return;
    lefts_.assign(ids_.size(), kNoId);
    kinds_.assign(ids_.size(), LeftRule::None);
    ready_.assign(ids_.size(), 0);
    ready_changes_.clear();
    for (std::size_t p = 0; p < ids_.size(); ++p) {
      if (p >= gap_at_ && p < gap_at_ + gap_len_) continue;  // the gap's places stay neutral
      lefts_[p] = left_of(ids_[p]);
      kinds_[p] = table_[ids_[p]].left_rule;
      ready_[p] = is_ready(lefts_[p]);
    }
    beside_kept_ = true;
  }

  // The list keeps a gap of gap_len_ free places before its gap_at_-th
  // formula, in its array and in those beside it: a formula taken out from
  // within joins the gap, and one put back takes a place of it, after the
  // gap moves there, shifting only the formulas between its old place and
  // the new.  The search takes out and puts back formulas near the place
  // of the last (the first of a kind, which move forward as the rules take
  // them), where shifting all those after it at each step cost a wide
  // problem a sixth of its proof.  Formulas come and go at the end past
  // the gap.  The gap's places hold formulas of no kind, so that the
  // passes over the arrays beside the list pass over them; a reader of the
  // list in one array closes the gap first.
  std::size_t place(std::size_t i) const { return i < gap_at_ ? i : i + gap_len_; }
  std::size_t index_of(std::size_t place) const { return place < gap_at_ ? place : place - gap_len_; }
  void move_gap(std::size_t to) const {
    if (gap_len_ == 0 || to == gap_at_) {
      gap_at_ = to;
      return;
    }
    const std::size_t count = to < gap_at_ ? gap_at_ - to : to - gap_at_, stale = std::min(count, gap_len_);
    if (to < gap_at_) {
      shift(to, to + gap_len_, count);
      neutralize(to, stale);
    } else {
      shift(gap_at_ + gap_len_, gap_at_, count);
      neutralize(to + gap_len_ - stale, stale);
    }
    gap_at_ = to;
  }
  // Moves `count` places from `from` to `to` in the list's array and those beside it.
  void shift(std::size_t from, std::size_t to, std::size_t count) const {
    std::memmove(ids_.data() + to, ids_.data() + from, count * sizeof(Id));
    if (!beside_kept_) return;
    std::memmove(lefts_.data() + to, lefts_.data() + from, count * sizeof(Id));
    std::memmove(kinds_.data() + to, kinds_.data() + from, count * sizeof(LeftRule));
    std::memmove(ready_.data() + to, ready_.data() + from, count);
  }
  void neutralize(std::size_t from, std::size_t count) const {
    if (!beside_kept_) return;
    std::fill_n(lefts_.begin() + static_cast<std::ptrdiff_t>(from), count, kNoId);
    std::fill_n(kinds_.begin() + static_cast<std::ptrdiff_t>(from), count, LeftRule::None);
    std::fill_n(ready_.begin() + static_cast<std::ptrdiff_t>(from), count, std::uint8_t{0});
  }
  // `places` free places before the at-th formula.
  void open_gap(std::size_t at, std::size_t places) {
    ids_.insert(ids_.begin() + static_cast<std::ptrdiff_t>(at), places, kNoId);
    if (beside_kept_) {
      lefts_.insert(lefts_.begin() + static_cast<std::ptrdiff_t>(at), places, kNoId);
      kinds_.insert(kinds_.begin() + static_cast<std::ptrdiff_t>(at), places, LeftRule::None);
      ready_.insert(ready_.begin() + static_cast<std::ptrdiff_t>(at), places, 0);
    }
    gap_at_ = at;
    gap_len_ = places;
  }
  // Lets go of a gap at the end of the arrays.
  void drop_gap_at_end() const {
    const std::size_t places = ids_.size() - gap_len_;
    ids_.resize(places);
    if (beside_kept_) {
      lefts_.resize(places);
      kinds_.resize(places);
      ready_.resize(places);
    }
    gap_len_ = 0;
  }
  // A short list shifts its formulas at each edit and keeps no gap.
  static constexpr std::size_t kGapLeast = 256;
  void close_gap() const {
    if (gap_len_ == 0) return;
    move_gap(size());
    drop_gap_at_end();
  }
  // Whether an implication from an atom of the rules whose value is `left`
  // (kNoId for another formula) has its atom among the antecedents.
  bool is_ready(Id left) const { return left != kNoId && values_present_[left] > 0; }
  // The value `v`, the atom of implications among the antecedents, came or
  // went: those implications became ready or stopped being so.  Their
  // flags are brought up to date when a look needs them (update_ready):
  // most such changes are undone before, as a premise's search ends.
  void mark_ready(Id v) {
    if (beside_kept_ && ready_changes_.size() <= kReadyChangesMost) ready_changes_.push_back(v);
  }
  // One pass over the lefts for each value changed (a block at a time), or
  // over their values for many.
  void update_ready() {
    const Id* lefts = lefts_.data();
    std::uint8_t* flags = ready_.data();
    const std::size_t n = lefts_.size();
    if (ready_changes_.size() > kReadyChangesMost) {
      for (std::size_t i = 0; i < n; ++i) flags[i] = is_ready(lefts[i]);
    } else {
      for (const Id v : ready_changes_) {
        const std::uint8_t set = values_present_[v] > 0 ? 1 : 0;
        for (std::size_t i = 0; i < n; ++i) flags[i] = lefts[i] == v ? set : flags[i];
      }
    }
    ready_changes_.clear();
  }
  static constexpr std::size_t kReadyChangesMost = 8;
  static constexpr std::size_t kBesideLeast = 64;

  // Also counts the implications A -> B with A an atom of the rules by the
  // value of A, and those of them whose A is among the antecedents (ready):
  // most steps of a wide problem have none such, and then no pass over the
  // antecedents looks for one.  Where there are, first_atom_implication
  // looks from a bound below which none is ready, kept like those of
  // first_of; an atom that comes among the antecedents makes those of its
  // implications ready wherever they stand, so it puts the bound back to
  // the start.  (An API problem of 10 000 premises, each a -> m_a, spent
  // nearly half its time in a pass over them all at each step.)
  void enter(Id id, std::size_t at, bool noted = true) {
    if (journal_kept_ && noted) note(id, 1);
    const FormulaInfo& f = table_[id];
    const bool atom_implication = f.left_rule == LeftRule::ImpAtom;
    const Id left = atom_implication ? table_[f.left].value : 0;
    if (std::max(f.value, left) >= values_present_.size()) {
      const std::size_t size = std::max<std::size_t>(table_.value_count(), std::max(f.value, left) + 1);
      values_present_.resize(size, 0);
      atom_implications_by_left_.resize(size, 0);
    }
    if (values_present_[f.value]++ == 0 && atom_implications_by_left_[f.value] != 0) {
      atom_implications_ready_ += atom_implications_by_left_[f.value];
      ready_bound_ = 0;
      mark_ready(f.value);
    }
    ++kinds_present_[static_cast<std::size_t>(f.left_rule)];
    falsum_count_ += f.falsum;
    value_key_sum_ += f.key;
    if (atom_implication) {
      ++atom_implications_by_left_[left];
      if (present(left)) {
        ++atom_implications_ready_;
        ready_bound_ = std::min(ready_bound_, at);
      }
    }
  }
  void leave(Id id, bool noted = true) {
    if (journal_kept_ && noted) note(id, -1);
    const FormulaInfo& f = table_[id];
    if (f.left_rule == LeftRule::ImpAtom) {
      const Id left = table_[f.left].value;
      --atom_implications_by_left_[left];
      atom_implications_ready_ -= present(left);
    }
    if (--values_present_[f.value] == 0 && atom_implications_by_left_[f.value] != 0) {
      atom_implications_ready_ -= atom_implications_by_left_[f.value];
      mark_ready(f.value);
    }
    --kinds_present_[static_cast<std::size_t>(f.left_rule)];
    falsum_count_ -= f.falsum;
    value_key_sum_ -= f.key;
  }

  void note(Id id, std::int32_t count) {
    if (journal_.size() >= std::max<std::size_t>(kJournalLeast, 2 * size())) {
      journal_kept_ = false;
      journal_.clear();
      return;
    }
    journal_.push_back({id, count});
  }
  static constexpr std::size_t kJournalLeast = 4096;

  const FormulaTable& table_;
  // By place (the gap's included, see place): the formulas, and beside them
  // left_of each, its left rule and is_ready of its left.  A reader that
  // closes the gap changes the places, not the list.
  mutable std::vector<Id> ids_;
  mutable std::vector<Id> lefts_;
  mutable std::vector<LeftRule> kinds_;
  mutable std::vector<std::uint8_t> ready_;
  mutable std::size_t gap_at_ = 0, gap_len_ = 0;
  std::vector<Id> ready_changes_;                          // values whose flags ready_ does not show yet
  bool beside_kept_ = false;                               // lefts_, kinds_ and ready_ (keep_beside)
  std::vector<std::uint32_t> values_present_;              // by value
  std::array<std::uint32_t, kLeftRules> kinds_present_{};  // by left rule
  std::array<std::size_t, kLeftRules> first_bounds_{};     // by left rule (first_of)
  std::vector<std::uint32_t> atom_implications_by_left_;   // by value of A
  std::uint32_t atom_implications_ready_ = 0;              // with A present
  std::size_t ready_bound_ = 0;                            // (first_atom_implication)
  std::uint64_t scanned_ = 0;                              // (scanned)
  std::uint32_t falsum_count_ = 0;
  std::uint64_t value_key_sum_ = 0;
  std::vector<Edit> journal_;
  bool journal_kept_ = false;
  PositionalEdits positions_;
  std::size_t erased_unrestored_ = 0;  // formulas taken out from within since the journal began, not put back
  std::optional<Refuted> refuted_;     // (mark_refuted)
};

}  // namespace constructive::ljt_detail
