#include "constructive/resolution_search.hpp"

#include <algorithm>
#include <deque>
#include <numeric>

#include "core/interrupt.hpp"
#include "core/limits.hpp"
#include "core/release.hpp"

namespace constructive {

std::vector<PrefixedClause> clauses_of(const FormulaTree& tree) {
  // What a large tree's clauses are made of is freed in the background when
  // an interrupt stops the making.
  core::InterruptPoller poller;  // many leaves, deep ones with long prefixes, take a while
  // a leaf lies on many paths: its literal is made once, in a table all clauses share
  core::ReleaseOnUnwind<std::shared_ptr<LiteralTable>> table(std::make_shared<LiteralTable>());
  std::vector<LiteralTable::Index> literal_at(tree.nodes().size());
  for (auto i : tree.leaves()) {
    poller.poll();
    const MatrixPosition& p = tree.node(i);
    literal_at[i] = (*table)->add(p.prefix, p.polarity, p.formula);
  }
  (*table)->seal();
  const std::shared_ptr<const LiteralTable> shared = *table;
  core::ReleaseOnUnwind<std::vector<Path>> paths(tree.paths());
  core::ReleaseOnUnwind<std::vector<PrefixedClause>> out;
  out->reserve(paths->size());
  for (auto& path : *paths) {
    poller.poll();
    std::vector<LiteralTable::Index> members;
    members.reserve(path.size());
    for (auto i : path) members.push_back(literal_at[i]);
    out->emplace_back(shared, std::move(members));
    Path().swap(path);  // the paths and the clauses are not held in full together
  }
  return std::move(*out);
}

namespace {

struct OutOfBudget {};

// The open clauses are kept in a doubly linked list threaded through two
// index arrays, in the order the search closes them: fewest complementary
// pairs first, ties in clause order.  A level unlinks the clauses that its
// substitution closes (a closed clause stays closed under every extension)
// and the clause it resolves on, and links them back in reverse order when
// it fails, so the whole search holds a few indices per clause however deep
// it goes.  The levels are frames of an explicit stack, each with the
// unifiers of the pair it tries.
class Search {
 public:
  Search(const std::vector<PrefixedClause>& clauses, const SymbolOrder& order, const PrefixedSearchLimits& limits)
      : clauses_(clauses), order_(order), limits_(limits), head_(clauses.size()) {
    pair_begin_.reserve(clauses.size() + 1);
    pair_begin_.push_back(0);
    for (const auto& c : clauses) {
      poller_.poll();  // a million clauses take a while
      for_each_complementary_pair(c, [&](std::size_t positive, std::size_t negative) {
        pairs_.push_back(ClausePair{static_cast<std::uint32_t>(positive), static_cast<std::uint32_t>(negative)});
      });
      pair_begin_.push_back(pairs_.size());
      closed_alone_.push_back(closed_by_constant(c));
    }
    std::vector<std::size_t> open(clauses.size());
    std::iota(open.begin(), open.end(), 0);
    std::stable_sort(open.begin(), open.end(),
                     [&](std::size_t a, std::size_t b) { return pair_count(a) < pair_count(b); });
    next_.resize(clauses.size() + 1);
    prev_.resize(clauses.size() + 1);
    std::size_t last = head_;
    for (auto i : open) {
      next_[last] = i;
      prev_[i] = last;
      last = i;
    }
    next_[last] = head_;
    prev_[head_] = last;
  }

  // The derivation starts with one "initial" step per clause; those steps
  // are written once a refutation is found.
  std::optional<PrefixedRefutation> run() {
    bool refuted = false;
    try {
      refuted = explore();
    } catch (const OutOfBudget&) {
      abandon();
      return std::nullopt;
    } catch (...) {
      abandon();
      throw;
    }
    if (!refuted) return std::nullopt;
    let_go_of_levels();
    std::vector<SearchStep> steps;
    steps.reserve(clauses_.size() + steps_.size());
    for (std::size_t i = 0; i < clauses_.size(); ++i)
      steps.push_back(SearchStep{init_id(i), "initial", {}, clauses_[i], PrefixSubstitution(), std::nullopt});
    for (auto& step : steps_) steps.push_back(std::move(step));
    return PrefixedRefutation{std::move(steps), steps_empty_id_, std::move(final_)};
  }

 private:
  // A complementary pair of a clause: the places of its literals at
  // polarity 1 and 0.  The pairs of all clauses lie in one array, clause
  // after clause.
  struct ClausePair {
    std::uint32_t positive, negative;
  };
  std::size_t pair_count(std::size_t clause) const { return pair_begin_[clause + 1] - pair_begin_[clause]; }
  const ClausePair& pair_of(std::size_t clause, std::size_t k) const { return pairs_[pair_begin_[clause] + k]; }
  const SymbolString& prefix_at(std::size_t clause, std::uint32_t place) const {
    const PrefixedClause& c = clauses_[clause];
    return c.table().prefix(c.member(place)).symbols();
  }

  // One level: the clause it closes, the pair of it that it tries and the
  // unifiers of that pair.
  struct Frame {
    std::int64_t counter;  // the last step number handed out at this level
    std::size_t mark;      // the unlinked clauses when the level began
    std::size_t target;
    std::size_t pair = 0;  // the next pair to try
    std::vector<PrefixSubstitution> unifiers;
    std::size_t next = 0;  // the next unifier to try
  };

  enum class Entered { Refuted, Dead, Opened };

  static std::string init_id(std::size_t i) { return numbered("init_", static_cast<std::int64_t>(i + 1)); }
  static std::string numbered(const char* head, std::int64_t n) {
    std::string out = head;
    out += std::to_string(n);
    return out;
  }

  // `units` more search work; OutOfBudget past the budget or the deadline.
  void spend(std::uint64_t units) {
    poller_.poll();
    work_ = paths_detail::sat_add(work_, units);
    if (work_ > limits_.max_work) throw OutOfBudget{};
    if (limits_.deadline && ++calls_ % core::limits::kSearchChargesPerClockRead == 0 &&
        std::chrono::steady_clock::now() > *limits_.deadline)
      throw OutOfBudget{};
  }

  // Unlinking leaves the clause's own links as they were, so a walk that
  // stands on it goes on, and relinking in reverse order restores the list.
  void unlink(std::size_t i) {
    next_[prev_[i]] = next_[i];
    prev_[next_[i]] = prev_[i];
    unlinked_.push_back(i);
  }
  void relink_down_to(std::size_t mark) {
    while (unlinked_.size() > mark) {
      std::size_t i = unlinked_.back();
      unlinked_.pop_back();
      next_[prev_[i]] = i;
      prev_[next_[i]] = i;
    }
  }

  // The substitution of the level at `depth`: the unifier its parent tries.
  const PrefixSubstitution& subst_at(std::size_t depth) const {
    if (depth == 0) return root_;
    const Frame& parent = frames_[depth - 1];
    return parent.unifiers[parent.next - 1];
  }

  // Depth first over the levels; true when every clause is closed.
  bool explore() {
    Entered first = enter(root_, static_cast<std::int64_t>(clauses_.size()));
    if (first != Entered::Opened) return first == Entered::Refuted;
    while (!frames_.empty()) {
      const std::size_t depth = frames_.size() - 1;
      Frame& frame = frames_.back();
      if (frame.next == frame.unifiers.size()) {
        if (frame.pair == pair_count(frame.target)) {  // every choice of this level failed
          relink_down_to(frame.mark);
          frames_.pop_back();
          if (!frames_.empty()) steps_.pop_back();  // the step that led to it
          continue;
        }
        const ClausePair& pair = pair_of(frame.target, frame.pair++);
        const PrefixedClause& target = clauses_[frame.target];
        choice_poller_.poll();
        frame.unifiers = unify_prefixes(target.table().prefix(target.member(pair.positive)),
                                        target.table().prefix(target.member(pair.negative)), subst_at(depth));
        frame.next = 0;
        continue;
      }
      const PrefixSubstitution& unifier = frame.unifiers[frame.next++];
      spend(1);
      choice_poller_.poll();
      if (!is_admissible(order_, unifier)) continue;
      const std::int64_t counter = ++frame.counter;
      const ClausePair& pair = pair_of(frame.target, frame.pair - 1);
      const PrefixedClause& target = clauses_[frame.target];
      steps_.push_back(SearchStep{numbered("s", counter),
                                  "resolution",
                                  {init_id(frame.target)},
                                  PrefixedClause(),
                                  unifier,
                                  LiteralPair{target.literal(pair.positive), target.literal(pair.negative)}});
      Entered below = enter(unifier, counter);  // may grow frames_: `frame` is not used after
      if (below == Entered::Refuted) return true;
      if (below == Entered::Dead) steps_.pop_back();
    }
    return false;
  }

  // The start of a level under `subst`: drops the clauses it closes, then
  // writes the refutation, or fails, or opens a frame for the first open clause.
  Entered enter(const PrefixSubstitution& subst, std::int64_t counter) {
    spend(1);
    const std::size_t mark = unlinked_.size();
    for (std::size_t i = next_[head_]; i != head_; i = next_[i]) {
      spend(1 + pair_count(i));
      if (closed_alone_[i] || closes_a_pair(i, subst)) unlink(i);
    }
    if (next_[head_] == head_) {
      if (is_admissible(order_, subst)) {
        // the last two steps of the derivation, initial steps included
        std::vector<std::string> premises;
        const std::size_t written = clauses_.size() + steps_.size();
        for (std::size_t k = written >= 2 ? written - 2 : 0; k < written; ++k)
          premises.push_back(k < clauses_.size() ? init_id(k) : steps_[k - clauses_.size()].id);
        steps_empty_id_ = numbered("s", counter + 1);
        steps_.push_back(SearchStep{steps_empty_id_, "empty_clause", premises, PrefixedClause(), subst, std::nullopt});
        final_ = subst;
        return Entered::Refuted;
      }
      relink_down_to(mark);
      return Entered::Dead;
    }
    const std::size_t target = next_[head_];
    unlink(target);
    frames_.push_back(Frame{counter, mark, target, 0, {}, 0});
    return Entered::Opened;
  }

  bool closes_a_pair(std::size_t clause, const PrefixSubstitution& subst) const {
    for (std::size_t k = 0; k < pair_count(clause); ++k) {
      const ClausePair& pair = pair_of(clause, k);
      if (subst.same_instances(prefix_at(clause, pair.positive), prefix_at(clause, pair.negative))) return true;
    }
    return false;
  }

  // A deep search lets go of its levels and steps in the background
  // when it is abandoned, of its levels alone after a refutation (whose
  // steps it returns).
  void abandon() noexcept {
    if (frames_.size() < core::limits::kPrefixedLevelsInBackground) return;
    core::release_in_background(std::make_pair(std::move(frames_), std::move(steps_)));
  }
  void let_go_of_levels() noexcept {
    if (frames_.size() >= core::limits::kPrefixedLevelsInBackground) core::release_in_background(std::move(frames_));
    frames_.clear();
  }

  const std::vector<PrefixedClause>& clauses_;
  const SymbolOrder& order_;
  PrefixedSearchLimits limits_;
  const PrefixSubstitution root_;
  std::deque<ClausePair> pairs_;         // grows without moving what it holds: hundreds of megabytes at times
  std::vector<std::size_t> pair_begin_;  // by clause: where its pairs start, and one past the last
  std::vector<bool> closed_alone_;
  const std::size_t head_;  // the list's sentinel
  std::vector<std::size_t> next_, prev_, unlinked_;
  std::vector<Frame> frames_;
  std::vector<SearchStep> steps_;
  std::string steps_empty_id_;
  PrefixSubstitution final_;
  std::uint64_t work_ = 0;
  std::uint64_t calls_ = 0;
  // Every unit of work polls `poller_`; the unifications and admissibility
  // tests, which cost far more than a closure test and whose cost grows with
  // the substitution, also poll a poller of their own, so that a run of them
  // after a long run of cheap tests is not left unchecked for a stride that
  // the cheap tests set.
  core::InterruptPoller poller_;
  core::InterruptPoller choice_poller_;
};

}  // namespace

std::optional<PrefixedRefutation> search_refutation(const std::vector<PrefixedClause>& clauses,
                                                    const SymbolOrder& order, const PrefixedSearchLimits& limits) {
  return Search(clauses, order, limits).run();
}

}  // namespace constructive
