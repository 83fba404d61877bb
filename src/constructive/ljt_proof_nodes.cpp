#include "constructive/ljt_search.hpp"

#include <memory>
#include <new>
#include <utility>

#include "core/release.hpp"

namespace constructive::ljt_detail {

using namespace rule_name;

namespace {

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

}  // namespace

void Search::abandon() noexcept {
  share_arena();
  release_abandoned(proofs_.take());
}

void Search::remember_proof(std::uint64_t key, const LJTProofNodePtr& node) {
  if (guided_ || sharing_) {  // the nodes live in the proof anyway: the memory only indexes them
    proofs_.remember(key, node);
    return;
  }
  budget_.charge([&] { return proofs_.remember(key, node); }, [&]() noexcept { proofs_.forget(); });
}

LJTProofNodePtr Search::conclude(Id goal, const SequentPtr* given, Derivation& d, std::size_t common) {
  if (!nodes_) return derived_mark();
  const bool wide = !given && in_sequence(d, common);
  const SequentPtr* longer = common > 0 && !given && !wide ? &d.premises[0]->sequent() : nullptr;
  if (!guided_ && !quick_) {
    SequentPtr seq = given    ? *given
                     : wide   ? std::make_shared<const Sequent>(table_.pool(), wide_antecedents(), goal)
                     : longer ? std::make_shared<const Sequent>(*longer, common, gamma_.ids(), goal)
                              : make_sequent(goal);
    return std::make_shared<const LJTProofNode>(std::move(seq), d.rule, d.taken());
  }
  // The nodes stay on this thread until the search ends (~Search,
  // abandon), which then shares the arena.
  if (!in_arena_) in_arena_.emplace(core::ArenaAllocator<LJTProofNode>::make_on_this_thread());
  if (guided_ || sharing_) charge_node();  // a quick search's nodes within its first sequents are few
  SequentPtr seq =
      given ? *given
      : wide
          ? std::allocate_shared<const Sequent>(*in_arena_, table_.pool(), wide_antecedents(), goal, in_arena_->arena())
      : longer
          ? std::allocate_shared<const Sequent>(*in_arena_, *longer, common, gamma_.ids(), goal, in_arena_->arena())
          : std::allocate_shared<const Sequent>(*in_arena_, table_.pool(), gamma_.ids(), goal, in_arena_->arena());
  return std::allocate_shared<const LJTProofNode>(*in_arena_, std::move(seq), d.rule, d.taken());
}

// A wide sequent whose antecedents an array would copy for the most part
// takes them as the mirror's sequence, which shares all but the edits since
// the last with the sequents before: one whose first premise is such, or
// shares too few of the premise's, or has none while the mirror is kept up
// to date, or has none and is not the first such.  The axioms of a
// search's left premises come before any node below them, and each copied
// the whole list (the API problem of 20 000 premises kept 240 MB of such
// copies): the second makes the sequence afresh, and those after it edit
// it.  A derivation with a single wide axiom, whose sequents above it share
// its array (implications to the right), keeps that array.  Sequents that
// share their antecedents with their premise's array stay so (a derivation
// that adds antecedents at the end, step after step), and narrow ones let
// go of the mirror.
bool Search::in_sequence(const Derivation& d, std::size_t common) {
  if (!GammaMirror::wide(gamma_.size())) {
    mirror_.drop(gamma_.positions());
    return false;
  }
  if (d.count == 0) return gamma_.positions().kept() || std::exchange(wide_axiom_copied_, true);
  const Sequent& first = *d.premises[0]->sequent();
  if (first.rope()) return true;
  return GammaMirror::wide(gamma_.size() - (common > 0 ? std::min(common, first.in_array()) : 0));
}

const IdRope& Search::wide_antecedents() {
  return mirror_.snapshot(
      gamma_.size(), [&]() -> const std::vector<Id>& { return gamma_.ids(); }, gamma_.positions());
}

void Search::charge_node() {
  if (node_limit_ == 0) node_limit_ = memory_available() / 8 * core::limits::kLjtProofMemoryEighths;
  index_bytes_ += sizeof(LJTProofNodePtr) + core::FingerprintIndex::kBytesPerEntry;
  if (in_arena_->arena()->reserved() + index_bytes_ + mirror_.bytes() > node_limit_) throw std::bad_alloc();
}

}  // namespace constructive::ljt_detail
