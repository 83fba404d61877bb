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
// implication from verum, a negation or a quantified formula can only be
// closed by an equal goal, where the logic could use it.  Other sequents are
// searched plainly, with the proof memory.
#include <array>
#include <algorithm>
#include <new>
#include <optional>

#include "constructive/ljt.hpp"
#include "constructive/ljt_antecedents.hpp"
#include "constructive/ljt_memory.hpp"
#include "constructive/ljt_procedure.hpp"
#include "constructive/ljt_right_rules.hpp"
#include "constructive/ljt_table.hpp"
#include "core/arena.hpp"
#include "core/interrupt.hpp"
#include "core/limits.hpp"
#include "core/release.hpp"

namespace constructive {

using namespace rule_name;
using namespace ljt_detail;

namespace {

// How one search runs (see the top of the file).
struct Mode {
  bool remember;             // share the nodes of proved sequents
  bool guided;               // let the procedure decide, where it decides as the rules do
  std::uint64_t step_limit;  // sequents the search may take, 0 for no bound
  bool nodes = true;         // build the proof; else only whether there is one
};
constexpr Mode kPlain{false, false, 0};
// A quick search takes about as long as the procedure needs to start.  It
// shares no proofs within its sequents (an unguided search shares only
// those that took more sequents than a quick search may take in all), and
// all of them once it goes on past them building a proof (Search::goes_on).
constexpr Mode kQuick{false, false, core::limits::kLjtQuickSteps};
static_assert(core::limits::kLjtQuickSteps <= core::limits::kLjtSharedUnguided,
              "a quick search that may share proofs should remember them");
// The same, for an answer without a proof.
constexpr Mode kQuickAnswer{false, false, core::limits::kLjtQuickSteps, false};
constexpr Mode kGuided{true, true, 0};

// The node a search that builds no proof returns for a derived sequent:
// one node for all, which only says that there is a derivation.
const LJTProofNodePtr& derived_mark() {
  static const LJTProofNodePtr mark = std::make_shared<const LJTProofNode>(
      std::make_shared<const Sequent>(std::vector<NodePtr>{}, verum()), std::string(kRTop));
  return mark;
}

// Releases the nodes of an abandoned search on a thread of their own, so
// that an interrupt is answered at once however many nodes the search
// built (core/release.hpp); a few are released here.
void release_abandoned(std::vector<LJTProofNodePtr>&& nodes) noexcept {
  if (nodes.size() >= core::limits::kReleaseInBackground) core::release_in_background(std::move(nodes));
}

// One proof: the formula table, the antecedents of the sequent at hand
// (ljt_antecedents.hpp), the frames of the sequents under search, and what
// the proof has learnt.  The antecedents live in one list that each premise
// edits in place (the principal formula taken out, the new formulas
// appended) and restores when its search returns, so the memory of a search
// grows with the size of the sequent plus its depth, not with their
// product.  Nothing on the search's paths recurses: the search's depth is
// bounded by memory alone.
//
// A guided search asks the procedure about the first sequent; every
// sequent it derives after that is provable, which each invertible rule
// passes on to its premises, and at each choice it derives only an
// alternative that the procedure proves (the last alternative left needs no
// question).  Its nodes are all shared; their bytes are bounded by half the
// memory available, beyond which the search ends with std::bad_alloc.
class Search {
 public:
  // `table` holds the formulas; the searches of one proof share it, so that
  // each formula is taken apart once.  `premise_search`, when not null, is
  // asked for every premise and must outlive the search.
  Search(FormulaTable& table, const PremiseSearch* premise_search, Mode mode)
      : premise_search_(premise_search),
        remember_(mode.remember && mode.nodes && !premise_search),  // without nodes, nothing to share
        guided_(mode.guided && !premise_search),
        step_limit_(mode.step_limit ? mode.step_limit : UINT64_MAX),
        quick_(mode.step_limit != 0 && mode.step_limit <= core::limits::kLjtQuickSteps),
        nodes_(mode.nodes),
        table_(table) {}

  // Takes in the sequent; true when the procedure decides it.
  bool load(const SequentPtr& seq) {
    goal_ = table_.intern(seq->succedent());
    for (std::size_t i = 0; i < seq->antecedent_count(); ++i) gamma_.push_back(table_.intern(seq->antecedent(i)));
    decided_ = table_.decided(goal_) &&
               std::all_of(gamma_.begin(), gamma_.end(), [&](Id id) { return table_.decided(id); });
    loaded_ = gamma_.ids();
    guided_ = guided_ && decided_;
    if (remember_ && !guided_) share_threshold_ = core::limits::kLjtSharedUnguided;
    return guided_;
  }

  // Turns a quick search that used up its sequents into the search that
  // takes over: guided where the procedure decides the sequent, else
  // unguided with the proof memory.  The proofs the quick search shared
  // stay, so that the new search finds them again.  True when guided.
  bool take_over() {
    remember_ = nodes_ && !premise_search_;
    guided_ = decided_ && !premise_search_;
    quick_ = sharing_ = exhausted_ = false;
    step_limit_ = UINT64_MAX;
    if (remember_ && !guided_) share_threshold_ = core::limits::kLjtSharedUnguided;
    return guided_;
  }

  // The derivation of the loaded sequent `seq`, or null; `proved` when the
  // procedure has proved it already.
  LJTProofNodePtr run(const SequentPtr& seq, bool proved = false) {
    if (guided_ && !proved && !proves()) return nullptr;
    return prove(goal_, &seq, guided_);
  }

  // Whether the last run ended because it used up its sequents.
  bool exhausted() const { return exhausted_; }

  // Whether the procedure proves the loaded sequent (guided searches, and
  // quick ones where it decides the sequent); asked once.
  bool proves() {
    if (!proved_) proved_ = procedure_.proves(loaded_, goal_);
    return *proved_;
  }

  Procedure& procedure() { return procedure_; }

  // The nodes may go to other threads once the search is over.
  ~Search() { share_arena(); }
  Search(const Search&) = delete;
  Search& operator=(const Search&) = delete;

  // Lets go of the proof memory on a thread of its own (after an interrupt).
  void abandon() noexcept {
    share_arena();
    release_abandoned(proofs_.take());
  }

 private:
  // The search of one sequent runs on frames_, one frame per sequent under
  // search, not on the native stack: a derivation may be as high as memory
  // holds.  The frame on top is the sequent at hand (its antecedents are
  // gamma_ as it stands); a frame that needs a premise searched edits
  // gamma_ for it and the premise's frame goes on top; when that one ends,
  // its result goes back to the frame below, which restores gamma_.  A
  // frame's steps (begin, resume, next_alternative, after_probe) return
  // what the machine does next: search the premise they set up, or end the
  // frame with its derivation or without one.
  enum class Next : std::uint8_t { Child, Success, Failure };

  // A premise of a rule: the antecedents without the one at `consumed`
  // (unless it is kNone), followed by `added`, ==> goal.
  struct Premise {
    std::size_t consumed;
    std::array<Id, 2> added;
    std::uint8_t added_count;
    Id goal;
  };
  static Premise premise(std::size_t consumed, std::initializer_list<Id> added, Id goal) {
    Premise p{consumed, {kNoId, kNoId}, static_cast<std::uint8_t>(added.size()), goal};
    std::copy(added.begin(), added.end(), p.added.begin());
    return p;
  }

  // How many antecedents at hand come first in the premise too, where they
  // are worth sharing with it: those before the principal formula, or all
  // for a right rule; 0 for a few, which cost less to copy than to share.
  std::size_t common_antecedents(const Premise& p) const {
    const std::size_t common = p.consumed == Scan::kNone ? gamma_.size() : p.consumed;
    return common >= core::limits::kLjtSharedAntecedents ? common : 0;
  }
  static constexpr std::size_t kFramesReserved = 16;  // most searches are shallower

  // The alternatives of a choice, in their order.
  enum class Stage : std::uint8_t { LeftDisjunct, RightDisjunct, NestedImplication };

  struct Frame {
    Id goal;
    bool known;       // the sequent is known provable
    bool remembered;  // its derivation is looked up in, and may go to, the proof memory
    bool commits;     // the rule in progress is invertible: its failure is the sequent's
    bool probing;     // the search above is the probe of the alternative in progress
    std::uint8_t premise_count, next_premise;
    Stage stage;                     // of a choice: the alternative after the one in progress
    std::size_t candidate;           // of a choice: where the next L_Imp_Imp candidate is looked for
    std::size_t alternatives_left;   // of a choice: not yet tried
    Id removed;                      // the antecedent the edit of gamma_ took out
    std::size_t common;              // antecedents the first premise's node keeps before its new ones
    const SequentPtr* given;         // the sequent the node carries, when given
    std::uint64_t first;             // searched_ when the frame was opened
    std::uint64_t key;               // of the proof memory, when remembered
    std::uint64_t question_key;      // of the answers, while probing
    std::uint64_t outer_limit;       // the step limit that the probe replaced
    const char* rule;                // in progress
    std::array<Premise, 2> premises;  // of the rule in progress
    Derivation d;                    // the premises derived so far

    // Fields are set where they are first needed (open sets those read
    // throughout), so that opening a frame does not clear all of it.
    Frame() {}
  };

  // Searches the current antecedents with the goal `goal`; `known` when the
  // sequent is known provable.  The node carries `given` when set, else a
  // sequent built from them.  Only premises are looked up in the proof
  // memory: the given sequent is the first of the search, and every premise
  // is smaller than it.
  LJTProofNodePtr prove(Id goal, const SequentPtr* given, bool known) {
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

  // Searches the premise that the top frame set up (gamma_ is edited for
  // it): opens its frame, or hands the top frame the premise's result where
  // that comes at once.
  Next search_premise(Frame& top) {
    const bool probe = top.probing;
    const Premise& p = top.premises[probe ? 0 : top.next_premise];
    if (premise_search_ && !probe) return resume(top, ask_premise_search(p.goal), false);
    LJTProofNodePtr settled;
    if (const std::optional<Next> opened = open(p.goal, nullptr, probe ? false : top.known, settled)) return *opened;
    return resume(frames_.back(), std::move(settled), false);  // no frame opened: `top` is still on top
  }

  // Begins the search of the current antecedents ==> `goal`: nothing when
  // it ends at once (out of steps, or found in the proof memory), with the
  // result in `settled`; else its frame is on top and the first step taken.
  std::optional<Next> open(Id goal, const SequentPtr* given, bool known, LJTProofNodePtr& settled) {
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
      if (LJTProofNodePtr known_node = proofs_.proved(key, goal, gamma_.ids())) {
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
    return begin(f, scan);
  }

  // Ends the top frame: its node, or null when no rule derived it.
  LJTProofNodePtr finish(bool derived) {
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

  // Whether a quick search that used up its sequents goes on: one that has
  // met few dead ends, up to a bound, and past kLjtQuickUnasked sequents
  // only where the procedure proves the loaded sequent.  From then on one
  // that builds a proof shares the nodes of its proved sequents, as a
  // guided search does, so that a proof of many repeated parts is built once.
  [[gnu::noinline]] bool goes_on() {
    namespace limits = core::limits;
    sharing_ = false;
    if (!quick_) return false;
    // The answer alone goes on for a number of sequents per formula, dead
    // ends or not: each of the procedure's questions takes time in the
    // problem's size, so a search that fails within a few sequents per
    // formula of a wide problem (n excluded middles, the disjunction of all
    // implications between n atoms, whose every member is a dead end)
    // answers sooner.
    if (!nodes_ && searched_ < limits::kLjtQuickAnswerPerFormula * table_.value_count()) return true;
    if (dead_ends_ > limits::kLjtQuickDeadEnds) return false;
    if (!nodes_) return searched_ < limits::kLjtQuickAnswerLongest;
    if (searched_ >= limits::kLjtQuickUnasked && decided_ && !proves()) return false;
    sharing_ = searched_ < limits::kLjtQuickLongest;
    return sharing_;
  }

  // Ends a search that used up its sequents: from here on every search
  // fails at once, so that the whole search unwinds without exploring more
  // (each choice stops at the flag) and nothing failed is remembered.
  [[gnu::noinline]] LJTProofNodePtr out_of_steps() {
    exhausted_ = true;
    return nullptr;
  }

  std::uint64_t proof_key(Id goal, const Scan& scan) const { return scan.set_key ^ info(goal).key; }

  [[gnu::noinline]] void remember_proof(std::uint64_t key, const LJTProofNodePtr& node) {
    if (guided_ || sharing_) {  // the nodes live in the proof anyway: the memory only indexes them
      proofs_.remember(key, node);
      return;
    }
    budget_.charge([&] { return proofs_.remember(key, node); }, [&]() noexcept { proofs_.forget(); });
  }

  // The node of a derived sequent.  A guided search keeps nearly every node
  // it makes, and a quick one makes at most kLjtQuickLongest: their nodes
  // and sequents come from an arena of the proof, where each costs an
  // addition.  A longer unguided search may make and drop any number of
  // nodes, whose memory an arena would keep, so its nodes come from the heap.
  // `common` antecedents at hand come first in the first premise's
  // sequent too, when that premise was derived here (the antecedents before
  // the principal formula, or all of them for a right rule): the node's
  // sequent shares them with the premise's.
  [[gnu::noinline]] LJTProofNodePtr conclude(Id goal, const SequentPtr* given, Derivation& d, std::size_t common) {
    if (!nodes_) return derived_mark();
    const SequentPtr* longer = common > 0 && !given ? &d.premises[0]->sequent() : nullptr;
    if (!guided_ && !quick_) {
      SequentPtr seq = given    ? *given
                       : longer ? std::make_shared<const Sequent>(*longer, common, gamma_.ids(), goal)
                                : make_sequent(goal);
      return std::make_shared<const LJTProofNode>(std::move(seq), d.rule, d.taken());
    }
    // The nodes stay on this thread until the search ends (~Search,
    // abandon), which then shares the arena.
    if (!in_arena_) in_arena_.emplace(core::ArenaAllocator<LJTProofNode>::make_on_this_thread());
    if (guided_ || sharing_) charge_node();  // a quick search's nodes within its first sequents are few
    SequentPtr seq = given    ? *given
                     : longer ? std::allocate_shared<const Sequent>(*in_arena_, *longer, common, gamma_.ids(), goal,
                                                                    in_arena_->arena())
                              : std::allocate_shared<const Sequent>(*in_arena_, table_.pool(), gamma_.ids(), goal,
                                                                    in_arena_->arena());
    return std::allocate_shared<const LJTProofNode>(*in_arena_, std::move(seq), d.rule, d.taken());
  }

  // Counts one more node of a guided search: the arena's blocks hold the
  // nodes and their sequents, and the memory indexes each node.  Past the
  // bound the proof is too large to build.
  void charge_node() {
    if (node_limit_ == 0) node_limit_ = memory_available() / 8 * core::limits::kLjtProofMemoryEighths;
    index_bytes_ += sizeof(LJTProofNodePtr) + core::FingerprintIndex::kBytesPerEntry;
    if (in_arena_->arena()->reserved() + index_bytes_ > node_limit_) throw std::bad_alloc();
  }

  void share_arena() noexcept {
    if (in_arena_) in_arena_->arena()->share();
  }

  [[gnu::noinline]] LJTProofNodePtr ask_premise_search(Id goal) const { return (*premise_search_)(make_sequent(goal)); }

  Id at(std::size_t i) const { return gamma_[i]; }
  const FormulaInfo& info(Id id) const { return table_[id]; }
  Id value(Id id) const { return table_[id].value; }

  SequentPtr make_sequent(Id goal) const { return std::make_shared<const Sequent>(table_.pool(), gamma_.ids(), goal); }

  // Whether the first premise of the alternative in progress (the current
  // antecedents edited for it, ==> its goal) is provable: an axiom, settled
  // by the right rules where no left rule applies, or found among the
  // answers; nothing when a probe must tell, which is then set up (gamma_
  // stays edited for it; after_probe takes its result).  Provability
  // depends on the set of the antecedents only, so the answers are
  // remembered by that set and the goal.
  std::optional<bool> ask(Frame& f) {
    const Premise& p = f.premises[0];
    edit(f, p);
    const std::optional<bool> answer = known_answer(f, p.goal);
    if (answer) {
      restore(f, p);
      return answer;
    }
    // The plain search of the premise for at most kProbeSteps sequents.
    // Most questions of a proof are settled so in less time than the
    // procedure takes; a derivation found is remembered, so the premise's
    // search finds it again.  A probe that runs out of steps unwinds like
    // any failed search, restoring the antecedents on its way out.
    f.outer_limit = step_limit_;
    step_limit_ = std::min(step_limit_, searched_ + kProbeSteps);
    f.probing = true;
    return std::nullopt;
  }

  std::optional<bool> known_answer(Frame& f, Id goal) {
    if (info(goal).verum) return true;
    question_.clear();
    question_marks_.next_round(table_.value_count());
    std::uint64_t set_key = 0;  // a sum over the distinct values: order and repetition do not count
    for (Id id : gamma_) {
      if (info(id).falsum || value(id) == value(goal)) return true;
      if (!question_marks_.mark(value(id))) continue;
      question_.push_back(value(id));
      set_key += info(id).key;
    }
    using Truth = RightRules::Truth;
    if (const Truth t = inert_antecedents() ? right_rules_.of(goal, question_, question_marks_) : Truth::Unknown;
        t != Truth::Unknown)
      return t == Truth::Yes;
    f.question_key = core::hash_finish(core::hash_mix(set_key, value(goal)));
    return answers_.find(f.question_key, value(goal), question_, question_marks_);
  }

  // Takes the probe's result: the probe's answer, or where it ran out of
  // steps the procedure's (none when the search itself ran out of steps).
  // The question_ of ask is still the probe's: a probe searches sequents
  // not known provable, which ask no questions.
  Next after_probe(Frame& f, bool proved) {
    f.probing = false;
    const Premise& p = f.premises[0];
    step_limit_ = f.outer_limit;
    std::optional<bool> settled;
    if (!exhausted_)
      settled = proved;
    else
      exhausted_ = searched_ >= f.outer_limit;  // the search's own bound stays; the probe's is lifted
    bool provable = false;
    if (!exhausted_) {  // else the search is over: no answer to remember
      provable = settled ? *settled : procedure_.proves(gamma_.ids(), p.goal);
      const Id goal_value = value(p.goal);
      answers_budget_.charge([&] { return answers_.remember(f.question_key, goal_value, question_, provable); },
                             [&]() noexcept { answers_.forget(); });
    }
    restore(f, p);
    if (!provable) return next_alternative(f);
    f.d.clear();
    f.next_premise = 0;
    return start_premise(f);
  }

  // Whether no left rule applies to the antecedents of a question (their
  // values are in question_ and marked in question_marks_): none is decomposable, and no
  // implication from an atom has its atom among them.  The right rules
  // alone then decide every goal without implications.
  bool inert_antecedents() const {
    for (Id id : gamma_) {
      const FormulaInfo& f = info(id);
      if (f.left_rule == LeftRule::None) continue;
      if (f.left_rule != LeftRule::ImpAtom || holds_among_antecedents(value(f.left))) return false;
    }
    return true;
  }

  bool holds_among_antecedents(Id v) const { return question_marks_.marked(v); }

  static constexpr std::uint64_t kProbeSteps = core::limits::kLjtProbeSteps;

  // Edits the antecedents for a premise of the frame's: without the one at
  // `consumed` (unless it is kNone), followed by `added`.  restore undoes
  // it.  When a search throws, it is abandoned with the list as it is.
  void edit(Frame& f, const Premise& p) {
    if (p.consumed != Scan::kNone) {
      f.removed = gamma_[p.consumed];
      gamma_.erase_at(p.consumed);
    }
    for (std::uint8_t k = 0; k < p.added_count; ++k) gamma_.push_back(p.added[k]);
  }
  void restore(const Frame& f, const Premise& p) {
    for (std::uint8_t k = 0; k < p.added_count; ++k) gamma_.pop_back();
    if (p.consumed != Scan::kNone) gamma_.insert_at(p.consumed, f.removed);
  }

  // The sides of a binary formula, copied out of the table (which grows, and
  // so moves, while premises are searched).
  struct Sides {
    Id left, right;
  };
  Sides sides(Id id) const { return {info(id).left, info(id).right}; }

  // The rules in their fixed order, on the sequent of a frame just opened
  // (`a` is its scan).  Steps up to L_Imp_Or commit to the first rule that
  // applies; the disjunctive goal and the implications (E -> F) -> B are
  // backtracked.  The premises of an invertible rule of a provable sequent
  // are provable.
  Next begin(Frame& f, const Scan& a) {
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
    if (std::size_t i = gamma_.first_atom_implication(); i != kAll) return commit(f, kLImpAtom, {premise(i, {sides(at(i)).right}, g)});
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

  static Next close(Frame& f, const char* rule) {
    f.d.rule = rule;
    return Next::Success;
  }

  // Sets up the rule in progress and searches its first premise.
  Next try_rule(Frame& f, const char* rule, std::initializer_list<Premise> premises) {
    f.rule = rule;
    f.premise_count = static_cast<std::uint8_t>(premises.size());
    std::copy(premises.begin(), premises.end(), f.premises.begin());
    f.d.clear();
    f.next_premise = 0;
    return start_premise(f);
  }

  Next commit(Frame& f, const char* rule, std::initializer_list<Premise> premises) {
    f.commits = true;
    return try_rule(f, rule, premises);
  }

  Next start_premise(Frame& f) {
    edit(f, f.premises[f.next_premise]);
    return Next::Child;
  }

  // Takes the result of the search the frame asked for: a premise of the
  // rule in progress, or the probe of an alternative; `fresh` when a frame
  // of this search derived it (else it came from the proof memory or the
  // premise search).  The premises of a rule are searched in order up to
  // the first that fails.
  Next resume(Frame& f, LJTProofNodePtr node, bool fresh) {
    if (f.probing) return after_probe(f, node != nullptr);
    restore(f, f.premises[f.next_premise]);
    if (!node) return f.commits ? Next::Failure : next_alternative(f);
    if (f.next_premise == 0) f.common = fresh ? common_antecedents(f.premises[0]) : 0;
    f.d.premises[f.d.count++] = std::move(node);
    if (++f.next_premise < f.premise_count) return start_premise(f);
    f.d.rule = f.rule;
    return Next::Success;
  }

  // The two rules that may have to be undone: a disjunct of the goal, then
  // each implication (E -> F) -> B in turn, until one gives both premises:
  // F -> B, E |- F and B |- G.  When the sequent is known provable, an
  // alternative is derived only once the procedure proves its premises
  // (the second premise of L_Imp_Imp follows from the conclusion), except
  // the last one left, which then must be the provable one.
  Next choose(Frame& f, bool disjunctive_goal) {
    f.commits = false;
    f.alternatives_left = (disjunctive_goal ? 2 : 0) + gamma_.count(LeftRule::ImpImp);
    f.stage = disjunctive_goal ? Stage::LeftDisjunct : Stage::NestedImplication;
    const std::size_t first = gamma_.first_of(LeftRule::ImpImp);
    f.candidate = first == Scan::kNone ? gamma_.size() : first;  // past the last: no candidate
    return next_alternative(f);
  }

  // Sets up the next alternative of the frame's choice and searches it
  // where it is viable; the sequent fails after the last.
  Next next_alternative(Frame& f) {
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
          while (f.candidate < gamma_.size() && info(at(f.candidate)).left_rule != LeftRule::ImpImp) ++f.candidate;
          if (f.candidate == gamma_.size()) return Next::Failure;
          const std::size_t i = f.candidate++;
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

  static void set_alternative(Frame& f, const char* rule, std::initializer_list<Premise> premises) {
    f.rule = rule;
    f.premise_count = static_cast<std::uint8_t>(premises.size());
    std::copy(premises.begin(), premises.end(), f.premises.begin());
  }

  const PremiseSearch* const premise_search_;  // null for none
  bool remember_;
  bool guided_;
  bool decided_ = false;  // the procedure decides the loaded sequent
  std::uint64_t step_limit_;
  bool quick_;  // at most kLjtQuickSteps sequents, or goes on (goes_on)
  const bool nodes_;
  std::uint64_t share_threshold_ = 0;  // sequents a proof must take to be remembered
  FormulaTable& table_;
  std::optional<core::ArenaAllocator<LJTProofNode>> in_arena_;  // of a guided search's nodes, made with the first
  core::InterruptPoller poller_;
  Budget budget_{2};
  ProofMemo proofs_{table_};
  Procedure procedure_{table_};
  std::vector<Frame> frames_;  // the sequents under search, the one at hand last
  std::vector<Id> question_;  // the distinct values of a question's antecedents
  RightRules right_rules_{table_};  // over the question's antecedents
  Marks question_marks_;      // of the same values
  Answers answers_;
  Budget answers_budget_{2};
  std::uint64_t searched_ = 0;  // sequents searched so far
  std::uint64_t dead_ends_ = 0;  // sequents searched that no rule applied to
  bool sharing_ = false;         // a quick search past its sequents that shares its proofs (goes_on)
  std::uint64_t index_bytes_ = 0;  // of the memory's entries for the nodes
  std::uint64_t node_limit_ = 0;   // a share of the memory available, read on the first node
  Id goal_ = kNoId;
  std::vector<Id> loaded_;  // the antecedents of the loaded sequent
  std::optional<bool> proved_;  // whether the procedure proves the loaded sequent, once asked
  Antecedents gamma_{table_};  // of the sequent at hand
  bool exhausted_ = false;       // the search used up its sequents
};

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
std::optional<LJTProofNodePtr> quick_search(FormulaTable& table, const SequentPtr& seq, Mode mode) {
  Search quick(table, nullptr, mode);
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

LJTProofNodePtr LJTProver::search(const SequentPtr& seq, const PremiseSearch& premise_search, Memory memory) const {
  FormulaTable table;
  if (premise_search || memory == Memory::Plain) {
    Search plain(table, premise_search ? &premise_search : nullptr, kPlain);
    plain.load(seq);
    return plain.run(seq);
  }
  if (memory == Memory::Guided) {
    Search guided(table, nullptr, kGuided);
    guided.load(seq);
    return abandoning_on_interrupt(guided, [&] { return guided.run(seq); });
  }
  // A quick search first; where it does not settle the sequent, the same
  // search goes on guided (or remembering), with what it proved.
  Search search(table, nullptr, kQuick);
  search.load(seq);
  return abandoning_on_interrupt(search, [&]() -> LJTProofNodePtr {
    LJTProofNodePtr found = search.run(seq);
    if (!search.exhausted()) return found;
    const bool guided = search.take_over();
    if (guided && !search.proves()) return nullptr;
    return search.run(seq, guided);
  });
}

bool LJTProver::decides(const SequentPtr& seq, Memory memory) const {
  if (memory == Memory::Plain) return search(seq, nullptr, memory) != nullptr;
  FormulaTable table;
  if (memory == Memory::Adaptive) {
    if (auto found = quick_search(table, seq, kQuickAnswer)) return *found != nullptr;
  }
  Search guided(table, nullptr, kGuided);
  if (guided.load(seq)) return guided.proves();
  return abandoning_on_interrupt(guided, [&] { return guided.run(seq) != nullptr; });
}

bool LJTProver::provable(const NodePtr& target, const std::vector<NodePtr>& premises) const {
  return decides(initial_sequent(target, premises));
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
