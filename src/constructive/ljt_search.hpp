// The LJT backward search of one sequent (used by ljt_search.cpp,
// ljt_probe.cpp and ljt_proof_nodes.cpp alone): the frames of the sequents
// under search and the rules in their order (ljt_search.cpp, with the
// prover's entry points and the ways a search runs), the probes that settle
// a choice (ljt_probe.cpp), and the nodes of the derived sequents with the
// proof memory's share of them (ljt_proof_nodes.cpp).
//
// Threading: a search belongs to the thread that runs it.  Its nodes come
// from an arena of that thread and go to other threads once the search is
// over (~Search, abandon).
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <initializer_list>
#include <memory>
#include <optional>
#include <vector>

#include "constructive/ljt.hpp"
#include "constructive/ljt_antecedents.hpp"
#include "constructive/ljt_memory.hpp"
#include "constructive/ljt_procedure.hpp"
#include "constructive/ljt_right_rules.hpp"
#include "constructive/ljt_table.hpp"
#include "core/arena.hpp"
#include "core/interrupt.hpp"
#include "core/limits.hpp"

namespace constructive::ljt_detail {

// How one search runs (see ljt_search.cpp): the settings of the plain, quick
// and guided searches.
struct SearchSettings {
  bool remember;             // share the nodes of proved sequents
  bool guided;               // let the procedure decide, where it decides as the rules do
  std::uint64_t step_limit;  // sequents the search may take, 0 for no bound
  bool nodes = true;         // build the proof; else only whether there is one
};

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
//
// The class is hidden in the library, so that its member functions cannot
// be interposed from outside, and the steps that one file alone calls are
// declared inline: the compiler then inlines them into the search's loop as
// it would if the class lived in one file.
class [[gnu::visibility("hidden")]] Search {
 public:
  // `table` holds the formulas; the searches of one proof share it, so that
  // each formula is taken apart once.  `premise_search`, when not null, is
  // asked for every premise and must outlive the search.
  Search(FormulaTable & table, const PremiseSearch* premise_search, SearchSettings settings)
      : premise_search_(premise_search),
        remember_(settings.remember && settings.nodes && !premise_search),  // without nodes, nothing to share
        guided_(settings.guided && !premise_search),
        step_limit_(settings.step_limit ? settings.step_limit : UINT64_MAX),
        quick_(settings.step_limit != 0 && settings.step_limit <= core::limits::kLjtQuickSteps),
        nodes_(settings.nodes),
        table_(table) {}

  // Takes in the sequent; true when the procedure decides it.
  bool load(const SequentPtr& seq) {
    goal_ = table_.intern(seq->succedent());
    for (std::size_t i = 0; i < seq->antecedent_count(); ++i) gamma_.push_back(table_.intern(seq->antecedent(i)));
    decided_ =
        table_.decided(goal_) && std::all_of(gamma_.begin(), gamma_.end(), [&](Id id) { return table_.decided(id); });
    loaded_ = gamma_.ids();
    problem_formulas_ = table_.value_count();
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
    // An unguided search leaves most nodes out of its memory, so that a
    // failure lets go of long chains of them at once, in a release loop that
    // may hand the rest to the releaser's thread on an interrupt; the quick
    // search's nodes among them must then be counted atomically.
    if (!guided_) share_arena();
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
  // quick ones where it decides the sequent); asked once.  After
  // answer_first, a classical check and, on a wide problem, the search
  // that answers without a proof (as LJTProver::decides does first) try
  // before the procedure.
  bool proves() {
    if (!proved_ && answer_first_) answer_without_proof();
    if (!proved_) proved_ = procedure_.proves(loaded_, goal_, !checked_classically_);
    return *proved_;
  }

  // Lets the first question about the loaded sequent `seq` (which must
  // outlive the search) go to a quick search without a proof first where
  // that may settle it: a search that builds a proof then costs a
  // non-theorem what deciding it costs.  (n excluded middles, a classical
  // theorem: the procedure's 2n questions, asked once the proof's search
  // had taken kLjtQuickUnasked sequents, took 50 times as long as the
  // search that refutes them within a few sequents each.)
  void answer_first(const SequentPtr& seq) { answer_first_ = &seq; }

  Procedure& procedure() { return procedure_; }

  // The nodes may go to other threads once the search is over.  Those that
  // only the search holds are let go first, while the arena still counts
  // its holders plainly (an atomic count per node made small failed
  // searches a tenth slower); a search unwound by an exception shares the
  // arena first, as its nodes may then go to the releaser's thread.
  ~Search() {
    if (std::uncaught_exceptions() == 0) {
      frames_.clear();
      proofs_.forget();
    }
    share_arena();
  }
  Search(const Search&) = delete;
  Search& operator=(const Search&) = delete;

  // Lets go of the proof memory on a thread of its own (after an interrupt).
  void abandon() noexcept;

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
    Stage stage;                      // of a choice: the alternative after the one in progress
    std::size_t candidate;            // of a choice: where the next L_Imp_Imp candidate is looked for
    std::size_t alternatives_left;    // of a choice: not yet tried
    bool filtered;                    // the choice passes over alternatives the worlds held refute
    bool refuted_run;                 // of a filtered choice: every alternative so far was so refuted
    Id removed;                       // the antecedent the edit of gamma_ took out
    std::size_t common;               // antecedents the first premise's node keeps before its new ones
    const SequentPtr* given;          // the sequent the node carries, when given
    std::uint64_t first;              // searched_ when the frame was opened
    std::uint64_t key;                // of the proof memory, when remembered
    std::uint64_t question_key;       // of the answers, while probing
    std::uint64_t outer_limit;        // the step limit that the probe replaced
    const char* rule;                 // in progress
    std::array<Premise, 2> premises;  // of the rule in progress
    Derivation d;                     // the premises derived so far

    // Fields are set where they are first needed (open sets those read
    // throughout), so that opening a frame does not clear all of it.
    Frame() {}
  };

  // Searches the current antecedents with the goal `goal`; `known` when the
  // sequent is known provable.  The node carries `given` when set, else a
  // sequent built from them.  Only premises are looked up in the proof
  // memory: the given sequent is the first of the search, and every premise
  // is smaller than it.
  LJTProofNodePtr prove(Id goal, const SequentPtr* given, bool known);

  // Searches the premise that the top frame set up (gamma_ is edited for
  // it): opens its frame, or hands the top frame the premise's result where
  // that comes at once.
  inline Next search_premise(Frame & top);

  // Begins the search of the current antecedents ==> `goal`: nothing when
  // it ends at once (out of steps, or found in the proof memory), with the
  // result in `settled`; else its frame is on top and the first step taken.
  inline std::optional<Next> open(Id goal, const SequentPtr* given, bool known, LJTProofNodePtr& settled);

  // Ends the top frame: its node, or null when no rule derived it.
  inline LJTProofNodePtr finish(bool derived);

  // Whether a quick search that used up its sequents goes on: one that has
  // met few dead ends, up to a bound, and past a number of sequents that
  // grows with the problem (kLjtQuickUnaskedLeast to kLjtQuickUnasked)
  // only where the procedure proves the loaded sequent.  From then on one
  // that builds a proof shares the nodes of its proved sequents, as a
  // guided search does, so that a proof of many repeated parts is built once.
  [[gnu::noinline]] bool goes_on();

  // Settles proved_ by a classical refutation, or by a quick search without
  // a proof where that answers.  The search runs only on a problem whose
  // sequents per formula it may take (kLjtQuickAnswerPerFormula) are more
  // than this search took and than kLjtQuickAnswerLongest: on a smaller one
  // it would end where this one ended, and the procedure answers a small
  // problem soon (it cost de Bruijn's invalid premises up to 30 %).  The
  // classical check comes first, unless the goal asks for a disjunction
  // (asks_disjunction): then the search does, which fails at once on each
  // side of a disjunction that holds classically by neither (n excluded
  // middles, the disjunction of all implications between n atoms), where
  // the check, which cannot refute such a goal, cost as much again as the
  // whole search.  It runs then wherever its sequents per formula are more
  // than this search took, also below kLjtQuickAnswerLongest: a search that
  // builds a proof stops at its dead ends, one that answers goes through
  // them (the disjunction of the implications between 9 to 16 atoms, every
  // member a dead end, took prove_ljt 3 to 8 times as long as is_provable).
  // On other goals the check refutes what the search would take long to
  // (the API problems' invalid ones, de Bruijn's even formulae).
  [[gnu::noinline]] void answer_without_proof();
  bool search_answers(const SequentPtr& seq, std::uint64_t at_least);
  bool asks_disjunction(Id goal) const;
  // The work of the search so far in sequents: those searched, and the
  // antecedents looked through, core::limits::kLjtScannedPerSequent to a sequent.
  std::uint64_t answer_work() const { return searched_ + gamma_.scanned() / core::limits::kLjtScannedPerSequent; }

  // Ends a search that used up its sequents: from here on every search
  // fails at once, so that the whole search unwinds without exploring more
  // (each choice stops at the flag) and nothing failed is remembered.
  [[gnu::noinline]] LJTProofNodePtr out_of_steps();

  std::uint64_t proof_key(Id goal, const Scan& scan) const { return scan.set_key ^ info(goal).key; }

  [[gnu::noinline]] void remember_proof(std::uint64_t key, const LJTProofNodePtr& node);

  // The node of a derived sequent.  A guided search keeps nearly every node
  // it makes, and a quick one makes at most kLjtQuickLongest: their nodes
  // and sequents come from an arena of the proof, where each costs an
  // addition.  A longer unguided search may make and drop any number of
  // nodes, whose memory an arena would keep, so its nodes come from the heap.
  // `common` antecedents at hand come first in the first premise's
  // sequent too, when that premise was derived here (the antecedents before
  // the principal formula, or all of them for a right rule): the node's
  // sequent shares them with the premise's.
  [[gnu::noinline]] LJTProofNodePtr conclude(Id goal, const SequentPtr* given, Derivation& d, std::size_t common);
  bool in_sequence(const Derivation& d, std::size_t common);
  const IdRope& wide_antecedents();

  // Counts one more node of a guided search: the arena's blocks hold the
  // nodes and their sequents, and the memory indexes each node.  Past the
  // bound the proof is too large to build.
  void charge_node();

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
  std::optional<bool> ask(Frame & f);

  inline std::optional<bool> known_answer(Frame & f, Id goal);
  bool ask_filtered(const Premise& p);

  // Takes the probe's result: the probe's answer, or where it ran out of
  // steps the procedure's (none when the search itself ran out of steps).
  // The question_ of ask is still the probe's: a probe searches sequents
  // not known provable, which ask no questions.
  Next after_probe(Frame & f, bool proved);

  // A choice of many implications (E -> F) -> B in a sequent known
  // provable filters them: the procedure tracks the choice's antecedents
  // (kept up to date from the journal of gamma_'s edits, so that a choice
  // costs time in what changed since the last one, not in all of them),
  // and the search passes over an alternative that a world held from
  // earlier countermodels refutes, without a question, a probe or a node.
  // Whether the alternative at `i` is refuted so.
  bool filtered_out(std::size_t i);

  // Brings the procedure's tracked antecedents up to gamma_ as it stands,
  // with the principal formulas taken out of it since the journal began
  // (Antecedents::journal), which it gives.
  void track_antecedents();

  // The procedure's answer on the first premise of the filtered choice's
  // alternative in progress, asked as whether its E (`condition`) gives its F
  // (`goal`) beside the choice's antecedents (gamma_, restored, as the
  // procedure tracks them): the countermodel then makes them true, and its
  // worlds are held.
  bool ask_alternative(Id condition, Id goal);

  // Whether no left rule applies to the antecedents of a question (their
  // values are in question_ and marked in question_marks_): none is decomposable, and no
  // implication from an atom has its atom among them.  The right rules
  // alone then decide every goal without implications.
  inline bool inert_antecedents() const;

  bool holds_among_antecedents(Id v) const { return question_marks_.marked(v); }

  static constexpr std::uint64_t kProbeSteps = core::limits::kLjtProbeSteps;

  // Edits the antecedents for a premise of the frame's: without the one at
  // `consumed` (unless it is kNone), followed by `added`.  restore undoes
  // it.  When a search throws, it is abandoned with the list as it is.
  void edit(Frame & f, const Premise& p) {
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
  inline Next begin(Frame & f, const Scan& a);

  static Next close(Frame & f, const char* rule) {
    f.d.rule = rule;
    return Next::Success;
  }

  // Sets up the rule in progress and searches its first premise.
  inline Next try_rule(Frame & f, const char* rule, std::initializer_list<Premise> premises);

  inline Next commit(Frame & f, const char* rule, std::initializer_list<Premise> premises);

  Next start_premise(Frame & f) {
    edit(f, f.premises[f.next_premise]);
    return Next::Child;
  }

  // Takes the result of the search the frame asked for: a premise of the
  // rule in progress, or the probe of an alternative; `fresh` when a frame
  // of this search derived it (else it came from the proof memory or the
  // premise search).  The premises of a rule are searched in order up to
  // the first that fails.
  Next resume(Frame & f, LJTProofNodePtr node, bool fresh);

  // The two rules that may have to be undone: a disjunct of the goal, then
  // each implication (E -> F) -> B in turn, until one gives both premises:
  // F -> B, E |- F and B |- G.  When the sequent is known provable, an
  // alternative is derived only once the procedure proves its premises
  // (the second premise of L_Imp_Imp follows from the conclusion), except
  // the last one left, which then must be the provable one.
  inline Next choose(Frame & f, bool disjunctive_goal);
  // A filtered choice starts past the alternatives that the choices before
  // found refuted (Antecedents::refuted) and marks those it finds so.
  void pass_over_refuted(Frame & f);
  void mark_refuted(Frame & f, std::size_t at);

  // Sets up the next alternative of the frame's choice and searches it
  // where it is viable; the sequent fails after the last.
  Next next_alternative(Frame & f);

  static void set_alternative(Frame & f, const char* rule, std::initializer_list<Premise> premises) {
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
  std::vector<Frame> frames_;       // the sequents under search, the one at hand last
  std::vector<Id> question_;        // the distinct values of a question's antecedents
  RightRules right_rules_{table_};  // over the question's antecedents
  Marks question_marks_;            // of the same values
  Answers answers_;
  Budget answers_budget_{2};
  // By value, the net count of each formula in the journal read by
  // track_antecedents, with the formulas counted; by value of an
  // implication (E -> F) -> B, the place of the world that last refuted it.
  std::vector<std::int32_t> journal_counts_;
  std::vector<Id> journal_formulas_;
  std::vector<WorldColumns::Found> refuting_world_;
  std::uint64_t refuted_losses_ = 0;  // the procedure's world_losses when gamma_'s refuted part was marked
  std::uint64_t searched_ = 0;        // sequents searched so far
  std::uint64_t dead_ends_ = 0;       // sequents searched that no rule applied to
  bool sharing_ = false;              // a quick search past its sequents that shares its proofs (goes_on)
  std::uint64_t index_bytes_ = 0;     // of the memory's entries for the nodes
  std::uint64_t node_limit_ = 0;      // a share of the memory available, read on the first node
  Id goal_ = kNoId;
  std::vector<Id> loaded_;                    // the antecedents of the loaded sequent
  std::size_t problem_formulas_ = 0;          // the table's values once the sequent was loaded
  std::optional<bool> proved_;                // whether the procedure proves the loaded sequent, once asked
  const SequentPtr* answer_first_ = nullptr;  // the loaded sequent, until answer_without_proof has run
  bool checked_classically_ = false;          // by answer_without_proof
  Antecedents gamma_{table_};                 // of the sequent at hand
  GammaMirror mirror_;                        // of gamma_, for wide sequents (conclude)
  bool wide_axiom_copied_ = false;            // (in_sequence)
  bool exhausted_ = false;                    // the search used up its sequents
};

}  // namespace constructive::ljt_detail
