#include "constructive/derivation_fold.hpp"
#include "constructive/derivation_text.hpp"
#include "constructive/ljt.hpp"

#include <algorithm>
#include <array>
#include <limits>
#include <new>
#include <stdexcept>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "constructive/common.hpp"
#include "core/hash_mix.hpp"
#include "core/interrupt.hpp"
#include "core/release.hpp"
#include "core/parser.hpp"

namespace constructive {

namespace pyhash = core::pyhash;

using namespace rule_name;

// ---------------------------------------------------------------------------
// Sequents
// ---------------------------------------------------------------------------
FormulaPool::Id FormulaPool::add(NodePtr formula) {
  formulas_.push_back(std::move(formula));
  return static_cast<Id>(formulas_.size() - 1);
}

// Copies `ids` into memory of memory_, two bytes an index where they all fit.
void Sequent::keep_ids(std::span<const Id> ids) {
  if (ids.empty()) return;
  if (ids.size() >= (std::size_t{1} << 31)) throw std::length_error("too many antecedents");
  const bool narrow = std::all_of(ids.begin(), ids.end(), [](Id id) { return id <= 0xFFFF; });
  void* out = memory_->allocate(ids.size() * (narrow ? sizeof(std::uint16_t) : sizeof(Id)), alignof(Id));
  if (narrow)
    std::transform(ids.begin(), ids.end(), static_cast<std::uint16_t*>(out),
                   [](Id id) { return static_cast<std::uint16_t>(id); });
  else
    std::copy(ids.begin(), ids.end(), static_cast<Id*>(out));
  antecedents_ = out;
  narrow_ = narrow;
}

Sequent::Sequent(const std::vector<NodePtr>& antecedents, NodePtr succedent, std::shared_ptr<const void> origin)
    : memory_(std::pmr::new_delete_resource()) {
  auto pool = std::make_shared<FormulaPool>();
  std::vector<Id> ids;
  ids.reserve(antecedents.size());
  for (const auto& a : antecedents) ids.push_back(pool->add(a));
  succedent_ = pool->add(std::move(succedent));
  pool_ = std::move(pool);
  if (origin) origin_ = std::make_unique<const std::shared_ptr<const void>>(std::move(origin));
  keep_ids(ids);
  count_ = static_cast<std::uint32_t>(ids.size());
}

Sequent::Sequent(FormulaPoolPtr pool, std::span<const Id> antecedents, Id succedent, std::pmr::memory_resource* memory)
    : pool_(std::move(pool)), memory_(memory), succedent_(succedent) {
  keep_ids(antecedents);
  count_ = static_cast<std::uint32_t>(antecedents.size());
}

Sequent::Sequent(FormulaPoolPtr pool, IdRope antecedents, Id succedent, std::pmr::memory_resource* memory)
    : pool_(std::move(pool)), memory_(memory), succedent_(succedent) {
  count_ = static_cast<std::uint32_t>(antecedents.size());  // below 2^31 in any sequence
  antecedents_ = new (memory_->allocate(sizeof(IdRope), alignof(IdRope))) IdRope(std::move(antecedents));
  rope_ = true;
}

Sequent::Sequent(const std::shared_ptr<const Sequent>& longer, std::size_t common, std::span<const Id> antecedents,
                 Id succedent, std::pmr::memory_resource* memory)
    : pool_(longer->pool_), memory_(memory), succedent_(succedent) {
  if (antecedents.size() >= (std::size_t{1} << 31)) throw std::length_error("too many antecedents");
  const std::size_t shared = std::min({common, longer->in_array(), antecedents.size()});
  keep_ids(antecedents.subspan(shared));
  share_prefix(longer, shared);
  count_ = static_cast<std::uint32_t>(antecedents.size());
}

Sequent::Sequent(Extending, const std::shared_ptr<const Sequent>& longer, std::size_t shared, std::span<const Id> rest,
                 Id succedent)
    : pool_(longer->pool_), memory_(std::pmr::new_delete_resource()), succedent_(succedent) {
  if (shared > longer->count_) throw std::invalid_argument("a sequent shares more antecedents than it has");
  if (rest.size() >= (std::size_t{1} << 31) - shared) throw std::length_error("too many antecedents");
  // `longer`'s antecedents past its array, if `shared` reaches them, are copied.
  const std::size_t kept = std::min(shared, longer->in_array());
  std::vector<Id> own;
  own.reserve(shared - kept + rest.size());
  for (std::size_t i = kept; i < shared; ++i) own.push_back(longer->antecedent_id(i));
  own.insert(own.end(), rest.begin(), rest.end());
  keep_ids(own);
  share_prefix(longer, kept);
  count_ = static_cast<std::uint32_t>(shared + rest.size());
}

// Reads the first `shared` antecedents from the array `longer` reads its own first ones from.
void Sequent::share_prefix(const std::shared_ptr<const Sequent>& longer, std::size_t shared) {
  if (shared == 0) return;
  shares_ = longer->shared_count_ ? longer->shares_ : longer;
  shared_count_ = static_cast<std::uint32_t>(shared);
}

Sequent::~Sequent() {
  if (rope_) {
    rope()->~IdRope();
    memory_->deallocate(const_cast<void*>(antecedents_), sizeof(IdRope), alignof(IdRope));
  } else if (antecedents_) {
    memory_->deallocate(const_cast<void*>(antecedents_), id_bytes(), alignof(Id));
  }
  delete[] prefix_hashers_.load(std::memory_order_relaxed);
}

std::size_t Sequent::common_prefix(const Sequent& other) const {
  if (this == &other) return count_;
  if (rope_ || other.rope_)
    return rope_ && other.rope_ && pool_ == other.pool_ ? rope()->common_prefix(*other.rope()) : 0;
  return &array_owner() == &other.array_owner() ? std::min(in_array(), other.in_array()) : 0;
}

const std::shared_ptr<const void>& Sequent::origin() const {
  static const std::shared_ptr<const void> kNone;
  return origin_ ? *origin_ : kNone;
}

pyhash::hash_t Sequent::hash() const {
  pyhash::hash_t h = hash_.load(std::memory_order_relaxed);
  if (h != kNoHash) return h;
  pyhash::TupleHasher members = shared_count_ ? shares_->prefix_hasher(shared_count_) : pyhash::TupleHasher{};
  for (Id id : antecedent_ids(shared_count_)) members.add((*pool_)[id]->hash());
  h = pyhash::of_tuple({members.finish(), succedent()->hash()});
  hash_.store(h, std::memory_order_relaxed);
  return h;
}

pyhash::TupleHasher Sequent::prefix_hasher(std::size_t k) const {
  const pyhash::TupleHasher* states = prefix_hashers_.load(std::memory_order_acquire);
  if (!states) {
    auto made = std::make_unique<pyhash::TupleHasher[]>(count_ + std::size_t{1});
    for (std::size_t i = 0; i < count_; ++i) {
      made[i + 1] = made[i];
      made[i + 1].add(antecedent(i)->hash());
    }
    // A thread that lost the race keeps the winner's (equal) states.
    if (prefix_hashers_.compare_exchange_strong(states, made.get(), std::memory_order_acq_rel)) states = made.release();
  }
  return states[k];
}

std::vector<NodePtr> Sequent::antecedents() const {
  std::vector<NodePtr> out;
  out.reserve(count_);
  for (Id id : antecedent_ids()) out.push_back((*pool_)[id]);
  return out;
}

std::vector<Sequent::Id> Sequent::antecedent_ids(std::size_t from) const {
  std::vector<Id> out;
  if (from >= count_) return out;
  out.reserve(count_ - from);
  if (!rope_) {
    for (std::size_t i = from; i < count_; ++i) out.push_back(antecedent_id(i));
    return out;
  }
  const IdRope rest = from ? rope()->split(from).second : *rope();
  rest.for_each_chunk([&](std::span<const Id> ids) { out.insert(out.end(), ids.begin(), ids.end()); });
  return out;
}

bool Sequent::operator==(const Sequent& other) const {
  if (this == &other) return true;
  if (count_ != other.count_ || hash() != other.hash()) return false;
  auto same = [&](Id mine, Id theirs) {  // one index of a shared pool is one formula
    return (pool_ == other.pool_ && mine == theirs) || core::equal((*pool_)[mine], (*other.pool_)[theirs]);
  };
  const std::size_t common = common_prefix(other);  // the first, read from one array, are the same
  const std::vector<Id> mine = antecedent_ids(common), theirs = other.antecedent_ids(common);
  for (std::size_t i = 0; i < mine.size(); ++i)
    if (!same(mine[i], theirs[i])) return false;
  return same(succedent_, other.succedent_);
}

std::string Sequent::to_string(std::string_view notation) const {
  const bool latex = notation == "latex";
  auto member = [&](const NodePtr& f) -> std::string {
    if (is_falsum(*f)) return latex ? "\\bot" : "_bot";
    if (is_verum(*f)) return latex ? "\\top" : "_top";
    return core::to_string(*f, notation);
  };
  std::string out;
  bool first = true;
  for (Id id : antecedent_ids()) {
    if (!first) out += ", ";
    first = false;
    out += member((*pool_)[id]);
  }
  out += latex ? " \\vdash " : " ==> ";
  out += member(succedent());
  return out;
}

// ---------------------------------------------------------------------------
// Proof nodes
// ---------------------------------------------------------------------------
namespace {
// The name of one of the calculus's rules, kept once for every node; null
// for any other name.  The search passes the rule_name constants
// themselves, which are found by address.
const std::string* calculus_rule(std::string_view name) {
  static constexpr std::array<const char*, 13> kNames{kRTop,     kLBot,    kAx,     kRImp, kRAnd, kLAnd,   kLOr,
                                                      kLImpAtom, kLImpAnd, kLImpOr, kROr1, kROr2, kLImpImp};
  static const std::array<std::string, 13> kTexts = [] {
    std::array<std::string, 13> texts;
    for (std::size_t i = 0; i < kNames.size(); ++i) texts[i] = kNames[i];
    return texts;
  }();
  for (std::size_t i = 0; i < kNames.size(); ++i)
    if (name.data() == kNames[i]) return &kTexts[i];
  for (const std::string& text : kTexts)
    if (text == name) return &text;
  return nullptr;
}
}  // namespace

LJTProofNode::LJTProofNode(SequentPtr sequent, std::string_view rule, std::span<LJTProofNodePtr> premises)
    : sequent_(std::move(sequent)), rule_(calculus_rule(rule)) {
  if (!rule_) {
    own_rule_ = std::make_unique<const std::string>(rule);
    rule_ = own_rule_.get();
  }
  if (premises.size() > std::numeric_limits<std::uint32_t>::max()) throw std::length_error("too many premises");
  if (premises.size() > std::size(few_premises_)) more_premises_ = std::make_unique<LJTProofNodePtr[]>(premises.size());
  premise_count_ = static_cast<std::uint32_t>(premises.size());
  std::move(premises.begin(), premises.end(), own_premises().begin());
}

// The hash of the node from its premises' hashes, which are known.
pyhash::hash_t LJTProofNode::own_hash() const {
  pyhash::TupleHasher subtree;
  for (const auto& p : premises()) subtree.add(p->hash_.load(std::memory_order_relaxed));
  return pyhash::of_tuple({sequent_->hash(), pyhash::of_string(*rule_), subtree.finish()});
}

// Post-order over the nodes whose hash is not known yet, without recursion;
// a premise whose hash is known (a shared one met before) is read, so every
// node is hashed once.
pyhash::hash_t LJTProofNode::hash() const {
  pyhash::hash_t h = hash_.load(std::memory_order_relaxed);
  if (h != kNoHash) return h;
  auto known = [](const LJTProofNode& n) { return n.hash_.load(std::memory_order_relaxed) != kNoHash; };
  std::vector<const LJTProofNode*> stack{this};
  core::InterruptPoller poller;
  while (!stack.empty()) {
    poller.poll();
    const LJTProofNode& n = *stack.back();
    if (known(n)) {
      stack.pop_back();
      continue;
    }
    const std::size_t waiting = stack.size();
    for (auto p = n.premises().rbegin(); p != n.premises().rend(); ++p)
      if (!known(**p)) stack.push_back(p->get());
    if (stack.size() > waiting) continue;
    stack.pop_back();
    n.hash_.store(n.own_hash(), std::memory_order_relaxed);
  }
  return hash_.load(std::memory_order_relaxed);
}

// A deep derivation is released by a loop instead of by nested destructors.
LJTProofNode::~LJTProofNode() {
  std::span<LJTProofNodePtr> premises = own_premises();
  core::TreeRelease<LJTProofNode>::release_all(premises);
}

namespace {

// Equality of the sequents of two derivations, for one comparison of the
// derivations (which ends at the first false).  The sequents of one search
// share a pool, so a formula of one pool is compared with the same formula
// of the other again and again: the index it last matched is remembered for
// each pair of pools, and a match is an integer comparison; the formulas
// themselves share subformulas, and each pair of those is compared once.
// Sequents that share their first antecedents with others read them from
// one array: how far two arrays are known to agree is remembered for each
// pair of arrays, so each pair is compared once, however many sequents
// read from it.
class SequentMatcher {
 public:
  bool same(const Sequent& a, const Sequent& b) {
    if (&a == &b) return true;
    if (a.antecedent_count() != b.antecedent_count() || a.hash() != b.hash()) return false;
    Pools pools{a, b, a.pool() == b.pool() ? nullptr : &match_of(a, b)};  // an array's owner has the same pools
    std::size_t from = 0;
    if (a.shared_count() > 0 || b.shared_count() > 0) {
      from = std::min(a.in_array(), b.in_array());
      if (!same_prefix(pools, a.array_owner(), b.array_owner(), from)) return false;
    }
    if (a.rope() || b.rope()) {   // read in order, not each by its place
      from = a.common_prefix(b);  // in_array() is 0 for a sequence
      const std::vector<Sequent::Id> xs = a.antecedent_ids(from), ys = b.antecedent_ids(from);
      for (std::size_t i = 0; i < xs.size(); ++i)
        if (!same_formula(pools, xs[i], ys[i])) return false;
      return same_formula(pools, a.succedent_id(), b.succedent_id());
    }
    for (std::size_t i = from; i < a.antecedent_count(); ++i)
      if (!same_formula(pools, a.antecedent_id(i), b.antecedent_id(i))) return false;
    return same_formula(pools, a.succedent_id(), b.succedent_id());
  }

 private:
  // The pools of two sequents, and the indices matched across them (null within one pool).
  struct Pools {
    const Sequent &a, &b;
    std::vector<Sequent::Id>* match;
  };

  // Whether the first k antecedents of a and b are equal.
  bool same_prefix(const Pools& pools, const Sequent& a, const Sequent& b, std::size_t k) {
    if (&a == &b) return true;
    std::size_t& agreed = prefixes_[{&a, &b}];
    for (; agreed < k; ++agreed)
      if (!same_formula(pools, a.antecedent_id(agreed), b.antecedent_id(agreed))) return false;
    return true;
  }

  bool same_formula(const Pools& pools, Sequent::Id x, Sequent::Id y) {
    if (!pools.match) return x == y || core::equal(*(*pools.a.pool())[x], *(*pools.a.pool())[y], formula_pairs_);
    std::vector<Sequent::Id>& match = *pools.match;
    if (match[x] == y) return true;
    if (!core::equal(*(*pools.a.pool())[x], *(*pools.b.pool())[y], formula_pairs_)) return false;
    match[x] = y;
    return true;
  }

  std::vector<Sequent::Id>& match_of(const Sequent& a, const Sequent& b) {
    std::vector<Sequent::Id>& match = matches_[{a.pool().get(), b.pool().get()}];
    if (match.size() < a.pool()->size()) match.resize(a.pool()->size(), kNone);
    return match;
  }

  static constexpr Sequent::Id kNone = ~Sequent::Id{0};
  using PointerPair = std::pair<const void*, const void*>;
  std::unordered_map<PointerPair, std::vector<Sequent::Id>, core::PointerPairHash> matches_;
  std::unordered_map<PointerPair, std::size_t, core::PointerPairHash> prefixes_;  // by pair of arrays
  core::NodePairs formula_pairs_;  // subformulas met, dropped with the matcher after an answer false
};

}  // namespace

// The pairs of nodes still to compare wait on a stack; a pair of which one
// node is shared is compared once, however often it is met (a difference
// anywhere answers false, so a pair met again adds nothing).
bool equal(const LJTProofNode& a, const LJTProofNode& b) {
  using Pair = std::pair<const LJTProofNode*, const LJTProofNode*>;
  std::vector<Pair> todo{{&a, &b}};
  std::unordered_set<Pair, core::PointerPairHash> met;  // pairs with a shared member, once queued
  SequentMatcher sequents;
  core::InterruptPoller poller;
  while (!todo.empty()) {
    poller.poll();
    auto [x, y] = todo.back();
    todo.pop_back();
    if (x == y) continue;
    if (x->hash() != y->hash() || x->rule() != y->rule() || x->premises().size() != y->premises().size() ||
        !sequents.same(*x->sequent(), *y->sequent()))
      return false;
    for (std::size_t i = x->premises().size(); i-- > 0;) {
      const LJTProofNodePtr &px = x->premises()[i], &py = y->premises()[i];
      if (px == py) continue;
      if ((px.use_count() > 1 || py.use_count() > 1) && !met.emplace(px.get(), py.get()).second) continue;
      todo.emplace_back(px.get(), py.get());
    }
  }
  return true;
}

// ---------------------------------------------------------------------------
// Checking one inference
// ---------------------------------------------------------------------------
namespace {

using Formulas = std::vector<NodePtr>;

struct ByValue {
  std::size_t operator()(const Node* f) const { return static_cast<std::size_t>(f->hash()); }
  bool operator()(const Node* a, const Node* b) const { return core::equal(*a, *b); }
};

// Formulas that two multisets do not share: those only in the first (as
// often as they are more frequent there) and those only in the second.
struct Difference {
  Formulas only_first, only_second;
};

Difference difference(const Formulas& first, const Formulas& second) {
  std::unordered_map<const Node*, std::pair<NodePtr, std::int64_t>, ByValue, ByValue> counts;
  for (const auto& f : first) ++counts.try_emplace(f.get(), f, 0).first->second.second;
  for (const auto& f : second) --counts.try_emplace(f.get(), f, 0).first->second.second;
  Difference d;
  for (const auto& [key, entry] : counts) {
    for (std::int64_t k = 0; k < entry.second; ++k) d.only_first.push_back(entry.first);
    for (std::int64_t k = 0; k > entry.second; --k) d.only_second.push_back(entry.first);
  }
  return d;
}

// The antecedents of `first` that `second` lacks and the other way round.
// Sequents of one search share a pool, where one index is one formula: the
// sorted indices are compared first, and only the few formulas left over by
// value.  The first antecedents that the two read from one array are the
// same and are passed over: a premise that shares its conclusion's
// antecedents costs only those that differ.
Difference difference(const Sequent& first, const Sequent& second) {
  if (first.pool() != second.pool()) return difference(first.antecedents(), second.antecedents());
  const std::size_t common = first.common_prefix(second);
  std::vector<Sequent::Id> a = first.antecedent_ids(common), b = second.antecedent_ids(common);
  std::sort(a.begin(), a.end());
  std::sort(b.begin(), b.end());
  Formulas left_over_first, left_over_second;
  std::size_t i = 0, j = 0;
  while (i < a.size() || j < b.size()) {
    if (j == b.size() || (i < a.size() && a[i] < b[j])) {
      left_over_first.push_back((*first.pool())[a[i++]]);
    } else if (i == a.size() || b[j] < a[i]) {
      left_over_second.push_back((*second.pool())[b[j++]]);
    } else {
      ++i, ++j;
    }
  }
  return difference(left_over_first, left_over_second);
}

// Multiset equality of a few formulas.
bool same_multiset(const Formulas& a, const Formulas& b) {
  if (a.size() != b.size()) return false;
  std::vector<bool> used(b.size(), false);
  for (const auto& f : a) {
    bool matched = false;
    for (std::size_t j = 0; j < b.size() && !matched; ++j) {
      if (!used[j] && core::equal(f, b[j])) used[j] = matched = true;
    }
    if (!matched) return false;
  }
  return true;
}

// One proof node seen as an inference: its conclusion and premises.
class Inference {
 public:
  explicit Inference(const LJTProofNode& node) : node_(node), seq_(*node.sequent()), goal_(seq_.succedent()) {}

  bool correct() const {
    const std::string& rule = node_.rule();
    if (rule == kRTop) return arity(0) && is_verum(*goal_);
    if (rule == kLBot) return arity(0) && has_falsum();
    if (rule == kAx) return arity(0) && holds(goal_);
    if (rule == kRImp) return right_rule(NodeKind::Implies, 1, &Inference::right_implication);
    if (rule == kRAnd) return right_rule(NodeKind::And, 2, &Inference::right_conjunction);
    if (rule == kROr1) return right_rule(NodeKind::Or, 1, &Inference::left_disjunct);
    if (rule == kROr2) return right_rule(NodeKind::Or, 1, &Inference::right_disjunct);
    if (rule == kLAnd) return left_rule(NodeKind::And, 1, &Inference::split_conjunction);
    if (rule == kLOr) return left_rule(NodeKind::Or, 2, &Inference::split_disjunction);
    if (rule == kLImpAtom) return left_rule(NodeKind::Implies, 1, &Inference::modus_ponens);
    if (rule == kLImpAnd) return left_rule(NodeKind::Implies, 1, &Inference::curry);
    if (rule == kLImpOr) return left_rule(NodeKind::Implies, 1, &Inference::split_antecedent);
    if (rule == kLImpImp) return left_rule(NodeKind::Implies, 2, &Inference::nested_implication);
    return false;  // not a rule of the calculus
  }

 private:
  using RightCheck = bool (Inference::*)(const BinaryFormula& goal) const;
  // A left rule's check of its principal formula (the one antecedent that
  // the first premise lacks) and the formulas that premise adds.
  using LeftCheck = bool (Inference::*)(const NodePtr& principal, const BinaryFormula& p, const Formulas& added) const;

  bool arity(std::size_t n) const { return node_.premises().size() == n; }
  const Sequent& premise_sequent(std::size_t k) const { return *node_.premises()[k]->sequent(); }

  template <class Test>
  bool any_antecedent(Test test) const {
    return std::ranges::any_of(seq_.antecedent_ids(), [&](Sequent::Id id) { return test((*seq_.pool())[id]); });
  }
  bool has_falsum() const {
    return any_antecedent([](const NodePtr& a) { return is_falsum(*a); });
  }
  bool holds(const NodePtr& f) const {
    return any_antecedent([&](const NodePtr& a) { return core::equal(a, f); });
  }

  // Premise k is the conclusion's antecedents plus `added` (as multisets) ==> `goal`.
  bool premise_adds(std::size_t k, const Formulas& added, const NodePtr& goal) const {
    const Sequent& s = premise_sequent(k);
    if (!core::equal(s.succedent(), goal)) return false;
    Difference d = difference(seq_, s);
    return d.only_first.empty() && same_multiset(d.only_second, added);
  }

  bool right_rule(NodeKind kind, std::size_t n, RightCheck check) const {
    const BinaryFormula* g = binary_of(goal_, kind);
    return arity(n) && g && (this->*check)(*g);
  }

  // The first premise lacks exactly one antecedent, of the given kind: the
  // principal formula; the premise adds what the check expects of it.  The
  // premise's goal is checked by the rule (it is not always the conclusion's).
  bool left_rule(NodeKind kind, std::size_t n, LeftCheck check) const {
    if (!arity(n)) return false;
    Difference d = difference(seq_, premise_sequent(0));
    if (d.only_first.size() != 1) return false;
    const BinaryFormula* principal = binary_of(d.only_first[0], kind);
    return principal && (this->*check)(d.only_first[0], *principal, d.only_second);
  }

  // Premise k is the conclusion's antecedents without `principal`, plus `added`, ==> `goal`.
  bool premise_replaces(std::size_t k, const NodePtr& principal, const Formulas& added, const NodePtr& goal) const {
    const Sequent& s = premise_sequent(k);
    if (!core::equal(s.succedent(), goal)) return false;
    Difference d = difference(seq_, s);
    return d.only_first.size() == 1 && core::equal(d.only_first[0], principal) && same_multiset(d.only_second, added);
  }

  bool goal_kept(std::size_t k) const { return core::equal(premise_sequent(k).succedent(), goal_); }

  bool right_implication(const BinaryFormula& g) const { return premise_adds(0, {g.left()}, g.right()); }
  bool right_conjunction(const BinaryFormula& g) const {
    return premise_adds(0, {}, g.left()) && premise_adds(1, {}, g.right());
  }
  bool left_disjunct(const BinaryFormula& g) const { return premise_adds(0, {}, g.left()); }
  bool right_disjunct(const BinaryFormula& g) const { return premise_adds(0, {}, g.right()); }

  bool split_conjunction(const NodePtr&, const BinaryFormula& a, const Formulas& added) const {
    return goal_kept(0) && same_multiset(added, {a.left(), a.right()});
  }
  bool split_disjunction(const NodePtr& principal, const BinaryFormula& a, const Formulas& added) const {
    return goal_kept(0) && same_multiset(added, {a.left()}) && premise_replaces(1, principal, {a.right()}, goal_);
  }
  // A -> B with the atom A among the antecedents.
  bool modus_ponens(const NodePtr&, const BinaryFormula& imp, const Formulas& added) const {
    return is_sequent_atom(*imp.left()) && holds(imp.left()) && goal_kept(0) && same_multiset(added, {imp.right()});
  }
  // (E & F) -> B becomes E -> (F -> B).
  bool curry(const NodePtr&, const BinaryFormula& imp, const Formulas& added) const {
    const BinaryFormula* e_f = binary_of(imp.left(), NodeKind::And);
    if (!e_f || !goal_kept(0)) return false;
    return same_multiset(added, {core::make_implies(e_f->left(), core::make_implies(e_f->right(), imp.right()))});
  }
  // (E | F) -> B becomes E -> B and F -> B.
  bool split_antecedent(const NodePtr&, const BinaryFormula& imp, const Formulas& added) const {
    const BinaryFormula* e_f = binary_of(imp.left(), NodeKind::Or);
    if (!e_f || !goal_kept(0)) return false;
    return same_multiset(added,
                         {core::make_implies(e_f->left(), imp.right()), core::make_implies(e_f->right(), imp.right())});
  }
  // (E -> F) -> B: F -> B, E ==> F and B ==> G.
  bool nested_implication(const NodePtr& principal, const BinaryFormula& imp, const Formulas& added) const {
    const BinaryFormula* e_f = binary_of(imp.left(), NodeKind::Implies);
    if (!e_f || !core::equal(premise_sequent(0).succedent(), e_f->right())) return false;
    return same_multiset(added, {core::make_implies(e_f->right(), imp.right()), e_f->left()}) &&
           premise_replaces(1, principal, {imp.right()}, goal_);
  }

  const LJTProofNode& node_;
  const Sequent& seq_;
  const NodePtr& goal_;
};

}  // namespace

bool is_correct_inference(const LJTProofNode& node) { return Inference(node).correct(); }

// ---------------------------------------------------------------------------
// Proof trees: measures, check and renderings
// ---------------------------------------------------------------------------
namespace {

// A derivation as the shared folds see it: a node is reached through its
// parent's handle to it, which also tells whether the node has other owners
// (then it is folded once, however often it is shared).
using Handle = const LJTProofNodePtr*;

constexpr auto for_each_premise = [](Handle node, const auto& visit) {
  for (const auto& p : (*node)->premises()) visit(&p);
};

const void* shared_key(Handle node) { return node->use_count() > 1 ? node->get() : nullptr; }

std::int64_t node_depth(const LJTProofNodePtr& root) {
  return derivation_depth(Handle{&root}, for_each_premise, shared_key);
}

std::int64_t node_size(const LJTProofNodePtr& root) {
  return derivation_size(Handle{&root}, for_each_premise, shared_key);
}

// (A correct inference without premises is an axiom, so every leaf of a
// valid tree is closed by one.)  The premises are examined in order, up to
// the first invalid one.
bool node_valid(const LJTProofNodePtr& root) {
  return fold_derivation<bool>(
      Handle{&root}, for_each_premise, [](Handle node) { return is_correct_inference(**node); },
      [](bool& valid, bool premise) {
        valid = valid && premise;
        return valid;
      },
      shared_key);
}

std::string node_text(const LJTProofNode& node) { return "[" + node.rule() + "] " + node.sequent()->to_string(); }

const char* inference_command(std::size_t premise_count) {
  switch (premise_count) {
    case 0:
    case 1: return "\\UnaryInfC";
    case 2: return "\\BinaryInfC";
    case 3: return "\\TrinaryInfC";
    default: return "\\QuaternaryInfC";
  }
}

// The lines of a derivation, leaves first: each node's premises' lines,
// left to right, then its label and inference (a leaf's after an empty
// axiom line).  The walk keeps its own stack, and a shared node's lines,
// once written, are copied wherever it recurs.
void render_latex(const LJTProofNodePtr& root, std::vector<std::string>& lines) {
  struct Frame {
    const LJTProofNodePtr* node;
    std::size_t next;        // the next premise to write
    std::size_t first_line;  // where the node's lines begin
  };
  std::unordered_map<const LJTProofNode*, std::pair<std::size_t, std::size_t>> written;  // shared nodes' lines
  std::vector<Frame> stack;
  auto open = [&](const LJTProofNodePtr& node) {
    stack.push_back(Frame{&node, 0, lines.size()});
    if (node->premises().empty()) lines.emplace_back("  \\AxiomC{}");
  };
  core::InterruptPoller poller;
  open(root);
  while (!stack.empty()) {
    poller.poll();
    Frame& top = stack.back();
    const LJTProofNode& node = **top.node;
    if (top.next < node.premises().size()) {
      const LJTProofNodePtr& premise = node.premises()[top.next++];
      if (auto known = written.find(premise.get()); known != written.end()) {
        auto [first, end] = known->second;
        for (std::size_t i = first; i < end; ++i) lines.push_back(std::string(lines[i]));
      } else {
        open(premise);
      }
      continue;
    }
    lines.push_back("  \\RightLabel{" + core::escape_latex_text(node.rule()) + "}");
    lines.push_back(std::string("  ") + inference_command(node.premises().size()) + "{$" +
                    node.sequent()->to_string("latex") + "$}");
    if (top.node->use_count() > 1) written.emplace(&node, std::pair{top.first_line, lines.size()});
    stack.pop_back();
  }
}

std::string join_lines(const std::vector<std::string>& lines) {
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i) out += '\n';
    out += lines[i];
  }
  return out;
}

}  // namespace

std::int64_t LJTProofTree::depth() const { return node_depth(root); }
std::int64_t LJTProofTree::size() const { return node_size(root); }
bool LJTProofTree::is_valid() const { return node_valid(root); }

std::string LJTProofTree::to_ascii() const {
  std::string out = node_text(*root);
  draw_children(
      Handle{&root}, "", "`-- ", for_each_premise, [](Handle node) { return node_text(**node); }, out);
  return out;
}

std::string LJTProofTree::to_latex() const {
  std::vector<std::string> lines{"\\begin{prooftree}"};
  render_latex(root, lines);
  lines.emplace_back("\\end{prooftree}");
  return join_lines(lines);
}

}  // namespace constructive
