#include "constructive/ipc_model.hpp"

#include <algorithm>
#include <bit>
#include <cstring>
#include <new>

#include "core/limits.hpp"

namespace constructive {

void IpcModel::start(int atoms, std::span<const ImplicationClause> clauses, std::span<const int> root_first) {
  root_first_.assign(root_first.begin(), root_first.end());
  atoms_ = atoms;
  words_ = static_cast<std::size_t>(atoms) / 64 + 1;
  clauses_ = clauses;
  open_.clear();
  bits_.clear();
  order_.clear();
  root_rest_listed_ = true;
  closed_.clear();
  next_closed_ = 0;
  // Serial numbers only grow, so the refuters noted in earlier runs are
  // older than every world of this one and refute nothing in it.
  if (refuted_by_.size() < clauses.size()) refuted_by_.resize(clauses.size(), 0);
  if (indexed_clauses_ != clauses.size() || indexed_atoms_ != atoms) index_clauses();
}

// The clauses by their atom a, in a counting pass and a placing pass.
void IpcModel::index_clauses() {
  indexed_clauses_ = SIZE_MAX;  // until done: running out of memory leaves it to redo
  if (clauses_.size() >= UINT32_MAX) throw std::bad_alloc();
  by_a_begin_.assign(static_cast<std::size_t>(atoms_) + 2, 0);
  for (const ImplicationClause& imp : clauses_) ++by_a_begin_[static_cast<std::size_t>(imp.a) + 1];
  for (std::size_t x = 1; x < by_a_begin_.size(); ++x) by_a_begin_[x] += by_a_begin_[x - 1];
  by_a_.resize(clauses_.size());
  std::vector<std::uint32_t> at(by_a_begin_.begin(), by_a_begin_.end() - 1);
  for (std::size_t i = 0; i < clauses_.size(); ++i)
    by_a_[at[static_cast<std::size_t>(clauses_[i].a)]++] = static_cast<std::uint32_t>(i);
  indexed_clauses_ = clauses_.size();
  indexed_atoms_ = atoms_;
}

// Opens an empty world on top, in storage kept from earlier worlds where there is some.
std::uint64_t* IpcModel::push(std::size_t clause) {
  const std::size_t at = open_.size() * words_;
  if (bits_.size() < at + words_) bits_.resize(at + words_);
  open_.push_back({++serial_, 0, clause, order_.size()});
  std::uint64_t* world = &bits_[at];
  std::fill_n(world, words_, 0);
  return world;
}

// Calls f(i) for each clause i that the top world refutes and whose a its
// parent does not make true.
template <typename F>
void IpcModel::for_each_first_refuted(F&& f) const {
  const std::uint64_t* world = top();
  const std::uint64_t* parent = world - words_;
  for (std::size_t w = 0; w < words_; ++w) {
    for (std::uint64_t fresh = world[w] & ~parent[w]; fresh != 0; fresh &= fresh - 1) {
      const std::size_t x = w * 64 + static_cast<std::size_t>(std::countr_zero(fresh));
      for (std::uint32_t k = by_a_begin_[x]; k < by_a_begin_[x + 1]; ++k) {
        const std::uint32_t i = by_a_[k];
        if (!holds(world, clauses_[i].b)) f(i);
      }
    }
  }
}

namespace {

// The word of a world's bit set for the atoms 64 w .. 64 w + 63 whose
// `values` are positive (those past its end false), eight values at a
// time: a byte 1 (true) keeps its low bit and loses none to the next (-1
// is 0xff, 0 is 0), and the multiplication gathers the eight low bits
// into the top byte, in order.
std::uint64_t gather_word(std::span<const std::int8_t> values, std::size_t w) {
  const std::size_t first = w * 64, end = std::min(first + 64, values.size());
  std::uint64_t word = 0;
  std::size_t x = first;
  for (; x + 8 <= end; x += 8) {
    std::uint64_t bytes;
    std::memcpy(&bytes, values.data() + x, 8);
    const std::uint64_t ones = bytes & ~(bytes >> 1) & 0x0101010101010101u;
    word |= ((ones * 0x0102040810204080u) >> 56) << (x - first);
  }
  for (; x < end; ++x)
    if (values[x] > 0) word |= std::uint64_t{1} << (x - first);
  return word;
}

}  // namespace

void IpcModel::add_values(std::span<const std::int8_t> values, std::size_t clause) {
  std::uint64_t* world = push(clause);
  const std::size_t atoms = std::min(static_cast<std::size_t>(atoms_) + 1, values.size());
  for (std::size_t w = 0; w * 64 < atoms; ++w) world[w] = gather_word(values.first(atoms), w);
  world[0] &= ~std::uint64_t{1};  // no atom 0
  note_order();
  note_refuted();
}

void IpcModel::append_missing_in_top(std::span<const std::int8_t> values, std::vector<int>& out) const {
  const std::uint64_t* world = top();
  for (std::size_t w = 0; w < words_; ++w)
    for (std::uint64_t missing = world[w] & ~gather_word(values, w); missing != 0; missing &= missing - 1)
      out.push_back(static_cast<int>(w * 64 + static_cast<std::size_t>(std::countr_zero(missing))));
}

void IpcModel::append_without_root_rest(std::vector<int>& out) const {
  const std::size_t root_end = open_.front().order_end;
  out.insert(out.end(), order_.begin(), order_.begin() + static_cast<std::ptrdiff_t>(root_rest_begin_));
  out.insert(out.end(), order_.begin() + static_cast<std::ptrdiff_t>(root_end), order_.end());
}

// Appends the atoms that the new top world makes true first to order_: the
// root's true atoms of root_first_ first, each once, then the others (those
// only counted, until world_order lists them).
void IpcModel::note_order() {
  const std::uint64_t* world = top();
  if (open_.size() == 1) {
    root_rest_.assign(world, world + words_);
    for (int x : root_first_) {
      if (x < 1 || x > atoms_ || !holds(root_rest_.data(), x)) continue;
      order_.push_back(x);
      root_rest_[word(x)] &= ~bit(x);
    }
    root_rest_begin_ = order_.size();
    root_rest_count_ = 0;
    for (const std::uint64_t atoms : root_rest_) root_rest_count_ += static_cast<std::size_t>(std::popcount(atoms));
    root_rest_listed_ = false;
  } else {
    const std::uint64_t* parent = world - words_;
    for (std::size_t w = 0; w < words_; ++w)
      for (std::uint64_t fresh = world[w] & ~parent[w]; fresh != 0; fresh &= fresh - 1)
        order_.push_back(static_cast<int>(w * 64 + static_cast<std::size_t>(std::countr_zero(fresh))));
  }
  open_.back().order_end = order_.size();
}

// Puts the root's atoms past its assumptions in their place in order_, in
// increasing order, and moves the ends of the open worlds' atoms past them.
void IpcModel::list_root_rest() {
  std::vector<int> rest;
  rest.reserve(root_rest_count_);
  for (std::size_t w = 0; w < words_; ++w)
    for (std::uint64_t atoms = root_rest_[w]; atoms != 0; atoms &= atoms - 1)
      rest.push_back(static_cast<int>(w * 64 + static_cast<std::size_t>(std::countr_zero(atoms))));
  order_.insert(order_.begin() + static_cast<std::ptrdiff_t>(root_rest_begin_), rest.begin(), rest.end());
  for (Open& world : open_) world.order_end += rest.size();
  root_rest_listed_ = true;
}

void IpcModel::pop_open() {
  open_.pop_back();
  order_.resize(open_.empty() ? 0 : open_.back().order_end);
  if (open_.empty()) root_rest_listed_ = true;
}

// Notes, for the clauses whose a the new top world makes true first (were
// a true in its parent, the parent would refute them already), that it
// refutes them when b is false in it.
void IpcModel::note_refuted() {
  if (open_.size() < 2) return;  // the root has no world below it
  const std::uint64_t serial = open_.back().serial;
  for_each_first_refuted([&](std::uint32_t i) { refuted_by_[i] = serial; });
}

std::size_t IpcModel::next_to_check() {
  Open& open = open_.back();
  const std::uint64_t* world = top();
  while (open.next < clauses_.size()) {
    const std::size_t i = open.next++;
    const ImplicationClause& imp = clauses_[i];
    // c true holds the clause; a true with c false makes b false (b -> c),
    // so the world itself refutes a -> b; b true makes c true.
    if (holds(world, imp.c) || holds(world, imp.a)) continue;
    if (refuted_by_[i] > open.serial) continue;
    return i;
  }
  return kNone;
}

void IpcModel::append_true_atoms(std::vector<int>& out) const {
  const std::uint64_t* world = top();
  for (std::size_t w = 0; w < words_; ++w)
    for (std::uint64_t rest = world[w]; rest != 0; rest &= rest - 1)
      out.push_back(static_cast<int>(w * 64 + static_cast<std::size_t>(std::countr_zero(rest))));
}

void IpcModel::close() {
  keep(closed_, next_closed_, atoms_, top(), words_);
  pop_open();
}

void IpcModel::drop_top() {
  const Open dropped = open_.back();
  if (open_.size() >= 2)
    for_each_first_refuted([&](std::uint32_t i) {
      if (refuted_by_[i] == dropped.serial) refuted_by_[i] = 0;
    });
  pop_open();
  if (!open_.empty()) open_.back().next = dropped.asked_for;
}

// Puts a copy of the world into the ring, in the place of its oldest entry once full.
void IpcModel::keep(std::vector<Kept>& ring, std::size_t& next, int atoms, const std::uint64_t* world,
                    std::size_t words) {
  Kept* entry;
  if (ring.size() < core::limits::kWorldsKept) {
    entry = &ring.emplace_back();
  } else {
    entry = &ring[next];
    next = (next + 1) % core::limits::kWorldsKept;
  }
  entry->atoms = atoms;
  entry->bits.assign(world, world + words);
}

void IpcModel::keep_run() {
  for (const Kept& world : closed_) keep(kept_, next_kept_, world.atoms, world.bits.data(), world.bits.size());
}

bool IpcModel::kept_refutes(std::span<const int> assumptions, int goal) const {
  return std::any_of(kept_.begin(), kept_.end(), [&](const Kept& world) {
    return goal <= world.atoms && !holds(world, goal) &&
           std::all_of(assumptions.begin(), assumptions.end(), [&](int x) { return holds(world, x); });
  });
}

bool IpcModel::kept_refutes_top(int a, int b) const {
  const std::uint64_t* world = top();
  return std::any_of(kept_.begin(), kept_.end(), [&](const Kept& kept) {
    if (b > kept.atoms || holds(kept, b) || !holds(kept, a)) return false;
    // Its bits past its atoms are 0: a world with a later atom true is not included.
    for (std::size_t w = 0; w < words_; ++w) {
      const std::uint64_t has = w < kept.bits.size() ? kept.bits[w] : 0;
      if ((world[w] & ~has) != 0) return false;
    }
    return true;
  });
}

}  // namespace constructive
