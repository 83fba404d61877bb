// The LJT backward search and the prover's entry points.
//
// The search runs in one of three ways, all with the same result:
//
//   plain    the rules alone, in their order, undoing failed choices;
//   quick    the plain search for a bounded number of sequents, which is
//            the cheapest way to settle a small problem; it goes on
//            while it seldom meets a dead end, as it then builds the proof
//            a guided search would (sharing its proved sequents from then
//            on);
//   guided   the decision procedure of ipc_sat.hpp decides provability:
//            a refuted sequent has no derivation, and at each choice only
//            an alternative that the procedure proves is derived.
//
// Guidance is exact where the rules decide provability as the logic does:
// then every invertible rule of a provable sequent has provable premises,
// the second premise of L_Imp_Imp follows from its conclusion, and the
// first alternative of a choice that the procedure proves is the one the
// plain search would keep.  The rules decide as the logic does when every
// formula left of an implication, or that a left rule turns into one, is
// decomposable or an atom other than verum (FormulaTable::decided); an
// implication from verum, or from a negation or an equivalence that a
// sequent built by hand holds, can only be closed by an equal goal, where
// the logic could use it.  Other sequents are
// searched plainly, with the proof memory.
//
// The search's class is declared in ljt_search.hpp; this file holds its
// frames and its rules, and the prover's entry points.
#include "constructive/ljt_search.hpp"

#include <algorithm>
#include <optional>

#include "core/interrupt.hpp"
#include "core/limits.hpp"

namespace constructive {

using namespace rule_name;
using namespace ljt_detail;

namespace {

constexpr SearchSettings kPlain{false, false, 0};
// A quick search takes about as long as the procedure needs to start.  It
// shares no proofs within its sequents (an unguided search shares only
// those that took more sequents than a quick search may take in all), and
// all of them once it goes on past them building a proof (Search::goes_on).
constexpr SearchSettings kQuick{false, false, core::limits::kLjtQuickSteps};
static_assert(core::limits::kLjtQuickSteps <= core::limits::kLjtSharedUnguided,
              "a quick search that may share proofs should remember them");
// The same, for an answer without a proof.
constexpr SearchSettings kQuickAnswer{false, false, core::limits::kLjtQuickSteps, false};
constexpr SearchSettings kGuided{true, true, 0};

}  // namespace

// ---------------------------------------------------------------------------
// The frames and the rules
// ---------------------------------------------------------------------------
namespace ljt_detail {

LJTProofNodePtr Search::prove(Id goal, const SequentPtr* given, bool known) {
  frames_.clear();
  frames_.reserve(kFramesReserved);
  LJTProofNodePtr result;
  const std::optional<Next> opened = open(goal, given, known, result);
  if (!opened) return result;
  Next next = *opened;
  for (;;) {
    if (next == Next::Child) {
      next = search_premise(frames_.back());
      continue;
    }
    LJTProofNodePtr node = finish(next == Next::Success);
    if (frames_.empty()) return node;
    next = resume(frames_.back(), std::move(node), true);
  }
}

Search::Next Search::search_premise(Frame& top) {
  const bool probe = top.probing;
  const Premise& p = top.premises[probe ? 0 : top.next_premise];
  if (premise_search_ && !probe) return resume(top, ask_premise_search(p.goal), false);
  LJTProofNodePtr settled;
  if (const std::optional<Next> opened = open(p.goal, nullptr, probe ? false : top.known, settled)) return *opened;
  return resume(frames_.back(), std::move(settled), false);  // no frame opened: `top` is still on top
}

std::optional<Search::Next> Search::open(Id goal, const SequentPtr* given, bool known, LJTProofNodePtr& settled) {
  poller_.poll();
  if (searched_ >= step_limit_ && !goes_on()) {
    settled = out_of_steps();
    return std::nullopt;
  }
  ++searched_;
  const Scan scan = gamma_.scan(goal);
  // Unguided, a sequent that an axiom closes is derived at once, without the memory.
  const bool remembered =
      (remember_ || sharing_) && !given && (guided_ || !(scan.falsum || scan.goal || info(goal).verum));
  const std::uint64_t key = remembered ? proof_key(goal, scan) : 0;
  if (remembered) {
    if (LJTProofNodePtr known_node = proofs_.proved(key, goal, gamma_)) {
      settled = std::move(known_node);
      return std::nullopt;
    }
  }
  Frame& f = frames_.emplace_back();
  f.goal = goal;
  f.known = known;
  f.remembered = remembered;
  f.given = given;
  f.first = searched_;
  f.key = key;
  f.probing = false;
  f.common = 0;
  f.filtered = f.refuted_run = false;
  return begin(f, scan);
}

LJTProofNodePtr Search::finish(bool derived) {
  Frame& f = frames_.back();
  LJTProofNodePtr node;
  if (!derived) {
    dead_ends_ += searched_ == f.first;  // no premise searched: no rule applied
  } else {
    node = conclude(f.goal, f.given, f.d, f.common);
    if (f.remembered && searched_ - f.first >= share_threshold_) remember_proof(f.key, node);
  }
  frames_.pop_back();
  return node;
}

bool Search::goes_on() {
  namespace limits = core::limits;
  sharing_ = false;
  if (!quick_) return false;
  // The answer alone goes on for a number of sequents per formula, dead
  // ends or not: each of the procedure's questions takes time in the
  // problem's size, so a search that fails within a few sequents per
  // formula of a wide problem (n excluded middles, the disjunction of all
  // implications between n atoms, whose every member is a dead end)
  // answers sooner.  The formulas are those of the problem, counted when
  // it was loaded: those that the rules build on the way would let a
  // search that builds ever more of them go on for good (the curried
  // forms of a tower x(k+1) = x(k) & x(k), 2^k of them, each a new formula).
  // A sequent's looks through wide antecedents count too (answer_work):
  // each of the API problems' steps looked through thousands of premises
  // for an implication whose atom had just come, so that the sequents per
  // formula cost as much as hundreds of the procedure's questions.
  if (!nodes_ && answer_work() < limits::kLjtQuickAnswerPerFormula * problem_formulas_) return true;
  if (dead_ends_ > limits::kLjtQuickDeadEnds) return false;
  if (!nodes_) return searched_ < limits::kLjtQuickAnswerLongest;
  const std::uint64_t unasked = std::clamp<std::uint64_t>(limits::kLjtQuickAnswerPerFormula * problem_formulas_,
                                                          limits::kLjtQuickUnaskedLeast, limits::kLjtQuickUnasked);
  if (searched_ >= unasked && decided_ && !proves()) return false;
  sharing_ = answer_work() < limits::kLjtQuickLongest;
  return sharing_;
}

void Search::answer_without_proof() {
  const SequentPtr& seq = *answer_first_;
  answer_first_ = nullptr;
  checked_classically_ = true;
  const bool search_first = asks_disjunction(goal_);
  if (search_first && search_answers(seq, 0)) return;
  if (procedure_.refuted_classically(loaded_, goal_)) {
    proved_ = false;
    return;
  }
  if (!search_first) search_answers(seq, core::limits::kLjtQuickAnswerLongest);
}

// Runs the quick search without a proof where it may go further than this
// one went and than `at_least`; true when it settled proved_.
bool Search::search_answers(const SequentPtr& seq, std::uint64_t at_least) {
  const std::uint64_t reach = core::limits::kLjtQuickAnswerPerFormula * problem_formulas_;
  if (reach <= std::max(answer_work(), at_least)) return false;
  Search answer(table_, nullptr, kQuickAnswer);
  answer.load(seq);
  LJTProofNodePtr found;
  try {
    found = answer.run(seq);
  } catch (const core::RecursionDepthError&) {
    return false;
  }
  if (answer.exhausted()) return false;
  proved_ = found != nullptr;
  return true;
}

// Whether the goal, through the right sides of implications and either
// side of conjunctions (what the right rules make of it), is a disjunction.
// Each formula is looked at once: a heavily shared goal is walked in the
// number of its distinct parts.
bool Search::asks_disjunction(Id goal) const {
  std::vector<Id> open{goal};
  std::vector<bool> seen(table_.value_count());
  while (!open.empty()) {
    const Id g = open.back();
    open.pop_back();
    if (seen[info(g).value]) continue;
    seen[info(g).value] = true;
    switch (info(g).shape) {
      case Shape::Or: return true;
      case Shape::Implies: open.push_back(sides(g).right); break;
      case Shape::And:
        open.push_back(sides(g).left);
        open.push_back(sides(g).right);
        break;
      default: break;
    }
  }
  return false;
}

LJTProofNodePtr Search::out_of_steps() {
  exhausted_ = true;
  return nullptr;
}

Search::Next Search::begin(Frame& f, const Scan& a) {
  constexpr std::size_t kAll = Scan::kNone;
  const Id g = f.goal;
  const Shape goal_shape = info(g).shape;
  const auto [gl, gr] = sides(g);
  if (info(g).verum) return close(f, kRTop);
  if (a.falsum) return close(f, kLBot);
  if (a.goal) return close(f, kAx);
  if (goal_shape == Shape::Implies) return commit(f, kRImp, {premise(kAll, {gl}, gr)});
  if (goal_shape == Shape::And) return commit(f, kRAnd, {premise(kAll, {}, gl), premise(kAll, {}, gr)});
  if (std::size_t i = a.first_and; i != kAll) {
    const auto [l, r] = sides(at(i));
    return commit(f, kLAnd, {premise(i, {l, r}, g)});
  }
  if (std::size_t i = a.first_or; i != kAll) {
    const auto [l, r] = sides(at(i));
    return commit(f, kLOr, {premise(i, {l}, g), premise(i, {r}, g)});
  }
  if (std::size_t i = gamma_.first_atom_implication(); i != kAll)
    return commit(f, kLImpAtom, {premise(i, {sides(at(i)).right}, g)});
  if (std::size_t i = a.first_imp_and; i != kAll) {
    const Id curried = table_.added_implications(at(i)).first;
    return commit(f, kLImpAnd, {premise(i, {curried}, g)});
  }
  if (std::size_t i = a.first_imp_or; i != kAll) {
    const auto [e_b, f_b] = table_.added_implications(at(i));
    return commit(f, kLImpOr, {premise(i, {e_b, f_b}, g)});
  }
  return choose(f, goal_shape == Shape::Or);
}

Search::Next Search::try_rule(Frame& f, const char* rule, std::initializer_list<Premise> premises) {
  f.rule = rule;
  f.premise_count = static_cast<std::uint8_t>(premises.size());
  std::copy(premises.begin(), premises.end(), f.premises.begin());
  f.d.clear();
  f.next_premise = 0;
  return start_premise(f);
}

Search::Next Search::commit(Frame& f, const char* rule, std::initializer_list<Premise> premises) {
  f.commits = true;
  return try_rule(f, rule, premises);
}

Search::Next Search::resume(Frame& f, LJTProofNodePtr node, bool fresh) {
  if (f.probing) return after_probe(f, node != nullptr);
  restore(f, f.premises[f.next_premise]);
  if (!node) return f.commits ? Next::Failure : next_alternative(f);
  if (f.next_premise == 0) f.common = fresh ? common_antecedents(f.premises[0]) : 0;
  f.d.premises[f.d.count++] = std::move(node);
  if (++f.next_premise < f.premise_count) return start_premise(f);
  f.d.rule = f.rule;
  return Next::Success;
}

Search::Next Search::choose(Frame& f, bool disjunctive_goal) {
  f.commits = false;
  f.alternatives_left = (disjunctive_goal ? 2 : 0) + gamma_.count(LeftRule::ImpImp);
  f.stage = disjunctive_goal ? Stage::LeftDisjunct : Stage::NestedImplication;
  const std::size_t first = gamma_.first_of(LeftRule::ImpImp);
  f.candidate = first == Scan::kNone ? gamma_.size() : first;  // past the last: no candidate
  f.filtered = f.known && gamma_.count(LeftRule::ImpImp) >= core::limits::kLjtChoiceFilterLeast;
  f.refuted_run = f.filtered;
  if (f.filtered) pass_over_refuted(f);
  return next_alternative(f);
}

// Where no world held was lost since the alternatives before the end of the
// refuted part were found refuted, the worlds that refuted them still do.
// One alternative at least is left to take.
void Search::pass_over_refuted(Frame& f) {
  const std::optional<Antecedents::Refuted>& refuted = gamma_.refuted();
  if (!refuted || refuted->end <= f.candidate || refuted->alternatives >= f.alternatives_left) return;
  track_antecedents();  // the worlds that make the antecedents as they are now true
  if (procedure_.world_losses() != refuted_losses_) return;
  f.candidate = refuted->end;
  f.alternatives_left -= refuted->alternatives;
}

// The first alternative of a filtered choice that no world held refutes
// ends the refuted part.  At a nested implication, the alternatives left
// are those from it on.
void Search::mark_refuted(Frame& f, std::size_t at) {
  if (!f.refuted_run) return;
  f.refuted_run = false;
  gamma_.mark_refuted(at, static_cast<std::uint32_t>(gamma_.count(LeftRule::ImpImp) - f.alternatives_left));
  refuted_losses_ = procedure_.world_losses();
}

Search::Next Search::next_alternative(Frame& f) {
  for (;;) {
    switch (f.stage) {
      case Stage::LeftDisjunct:
        f.stage = Stage::RightDisjunct;
        set_alternative(f, kROr1, {premise(Scan::kNone, {}, sides(f.goal).left)});
        break;
      case Stage::RightDisjunct:
        f.stage = Stage::NestedImplication;
        set_alternative(f, kROr2, {premise(Scan::kNone, {}, sides(f.goal).right)});
        break;
      case Stage::NestedImplication: {
        const std::size_t from = f.candidate;
        f.candidate = gamma_.next_of(LeftRule::ImpImp, from);
        gamma_.note_scanned(f.candidate - from);
        if (f.candidate == gamma_.size()) return Next::Failure;
        const std::size_t i = f.candidate++;
        if (f.filtered && f.alternatives_left > 1 && !exhausted_ && filtered_out(i)) {
          --f.alternatives_left;
          continue;
        }
        if (!exhausted_) mark_refuted(f, i);
        const auto [e_f, b] = sides(at(i));
        const auto [e, f_side] = sides(e_f);
        const Id f_b = table_.added_implications(at(i)).first;
        set_alternative(f, kLImpImp, {premise(i, {f_b, e}, f_side), premise(i, {b}, f.goal)});
        break;
      }
    }
    if (exhausted_) continue;
    if (f.known && --f.alternatives_left != 0) {
      const std::optional<bool> provable = ask(f);
      if (!provable) return Next::Child;  // the probe
      if (!*provable) continue;
    }
    f.d.clear();
    f.next_premise = 0;
    return start_premise(f);
  }
}

}  // namespace ljt_detail

// ---------------------------------------------------------------------------
// The prover's entry points
// ---------------------------------------------------------------------------
namespace {

// Runs `step` on a search; after an interrupt the search's memory is let
// go of on a thread of its own.
template <typename Step>
auto abandoning_on_interrupt(Search& search, Step&& step) {
  try {
    return step();
  } catch (const core::Interrupted&) {
    search.abandon();
    throw;
  }
}

// The result of a quick search of `seq`, or nothing when it ran out of steps
// or of stack (it may take a sequent per formula of a wide problem, and
// nest as deep: the procedure answers such a problem without the stack).
std::optional<LJTProofNodePtr> quick_search(FormulaTable& table, const SequentPtr& seq, SearchSettings settings) {
  Search quick(table, nullptr, settings);
  quick.load(seq);
  LJTProofNodePtr found;
  try {
    found = quick.run(seq);
  } catch (const core::RecursionDepthError&) {
    return std::nullopt;
  }
  if (quick.exhausted()) return std::nullopt;
  return found;
}

}  // namespace

SequentPtr LJTProver::initial_sequent(const NodePtr& target, const std::vector<NodePtr>& premises) {
  NodePtr goal = normalize_formula(target);
  std::vector<NodePtr> antecedents;
  antecedents.reserve(premises.size());
  for (const auto& p : premises) antecedents.push_back(normalize_formula(p));
  return std::make_shared<const Sequent>(std::move(antecedents), std::move(goal));
}

LJTProofNodePtr LJTProver::search(const SequentPtr& seq, const PremiseSearch& premise_search, SearchMode mode) const {
  FormulaTable table;
  if (premise_search || mode == SearchMode::Plain) {
    Search plain(table, premise_search ? &premise_search : nullptr, kPlain);
    plain.load(seq);
    return plain.run(seq);
  }
  if (mode == SearchMode::Guided) {
    Search guided(table, nullptr, kGuided);
    guided.load(seq);
    return abandoning_on_interrupt(guided, [&] { return guided.run(seq); });
  }
  // A quick search first; where it does not settle the sequent, the same
  // search goes on guided (or remembering), with what it proved.
  Search search(table, nullptr, kQuick);
  search.load(seq);
  search.answer_first(seq);
  return abandoning_on_interrupt(search, [&]() -> LJTProofNodePtr {
    LJTProofNodePtr found = search.run(seq);
    if (!search.exhausted()) return found;
    const bool guided = search.take_over();
    if (guided && !search.proves()) return nullptr;
    return search.run(seq, guided);
  });
}

bool LJTProver::provable(const SequentPtr& seq, SearchMode mode) const {
  if (mode == SearchMode::Plain) return search(seq, nullptr, mode) != nullptr;
  FormulaTable table;
  if (mode == SearchMode::Adaptive) {
    if (auto found = quick_search(table, seq, kQuickAnswer)) return *found != nullptr;
  }
  Search guided(table, nullptr, kGuided);
  if (guided.load(seq)) return guided.proves();
  return abandoning_on_interrupt(guided, [&] { return guided.run(seq) != nullptr; });
}

bool LJTProver::provable(const NodePtr& target, const std::vector<NodePtr>& premises) const {
  return provable(initial_sequent(target, premises));
}

std::vector<std::pair<std::vector<NodePtr>, NodePtr>> LJTProver::learned_clauses(const SequentPtr& seq) {
  std::vector<std::pair<std::vector<NodePtr>, NodePtr>> out;
  FormulaTable table;
  Search guided(table, nullptr, kGuided);
  if (!guided.load(seq)) return out;
  Procedure& procedure = guided.procedure();
  procedure.keep_learned();
  guided.proves();
  for (const IpcSat::Learned& clause : procedure.learned()) {
    std::vector<NodePtr> premises;
    for (IpcSat::Atom a : clause.premises) premises.push_back(procedure.formula_of(a));
    out.emplace_back(std::move(premises), procedure.formula_of(clause.conclusion));
  }
  return out;
}

LJTProofNodePtr LJTProver::prove(const NodePtr& target, const std::vector<NodePtr>& premises) const {
  return search(initial_sequent(target, premises));
}

}  // namespace constructive
