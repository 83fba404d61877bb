// Subsumption between the engine's clauses, and its index over kept clauses.
//
// A clause C subsumes D when one matching substitution maps the literals of
// C injectively onto literals of D (equations match up to symmetry); D is
// then redundant.  Matching binds C's variables only: D's stay as they are.
// subsumes() leaves the unifier's bindings as it found them.
//
// SubsumptionIndex keeps every clause the search kept (passive and active):
//   * every clause in a feature-vector index (engine_feature_index.hpp),
//     which yields the clauses that may subsume a new clause (forward
//     subsumption: is it subsumed?) and those the given clause may subsume
//     (backward subsumption: which kept clauses does it subsume?);
//   * a unit clause also in a discrimination tree of its sign, under its
//     atom (an equation under both orientations), where each atom of a new
//     clause finds the units that match it: forward subsumption by units
//     asks the trees, and the feature index only for longer subsumers.  A
//     unit too heavy for the tree is in a list of its own, which only as
//     heavy a literal needs (a match never makes a term lighter), and a
//     literal too heavy for the tree is matched against every unit.
// Before any matching, candidates pass the length, key mask and weight
// filters.  Subsumed clauses are marked Dead.  The trees skip dead clauses;
// the feature index drops those it meets, Dead being final, except for the
// clause under test itself, which the loop marks Dead while it is tested at
// its selection (so that no unit tree finds it as its own subsumer).  One
// index per search, on the search's thread.
#pragma once

#include <cstdint>
#include <vector>

#include "core/interrupt.hpp"
#include "core/unify.hpp"
#include "prover/engine_clauses.hpp"
#include "prover/engine_feature_index.hpp"
#include "prover/engine_term_index.hpp"

namespace prover::engine_parts {

// Whether `general` subsumes `specific`; `used` is scratch space.
bool subsumes(const Terms& terms, core::Unifier& unifier, const std::vector<Lit>& general,
              const std::vector<Lit>& specific, std::vector<char>& used);
bool subsumes(const Terms& terms, core::Unifier& unifier, const std::vector<Lit>& general,
              const std::vector<Lit>& specific);

class SubsumptionIndex {
 public:
  SubsumptionIndex(Terms& terms, core::Unifier& unifier, std::vector<StoredClause>& clauses,
                   core::InterruptPoller& poller)
      : terms_(terms),
        unifier_(unifier),
        clauses_(clauses),
        poller_(poller),
        by_features_(terms, poller),
        units_{GeneralisationIndex(terms), GeneralisationIndex(terms)} {}

  // Files the kept clause `id` (not empty).
  void insert(std::uint32_t id);
  // Whether a kept clause that is not dead subsumes `c`.
  bool subsumes_new(const StoredClause& c);
  // Marks Dead every kept clause other than `given` that `given` subsumes;
  // returns how many.
  std::int64_t delete_subsumed_by(std::uint32_t given);
  // A kept unit clause (not dead) that contradicts the kept unit clause
  // `unit` outright: of the other sign, its positive one matching onto the
  // negative one's atom (an equation either way round); kNone if none.
  std::uint32_t contradicting_unit(std::uint32_t unit);

 private:
  bool unit_subsumes(const Lit& l);
  bool unit_matches(std::uint32_t unit, const Lit& l);
  using Visit = FeatureIndex::Visit;

  Terms& terms_;
  core::Unifier& unifier_;
  std::vector<StoredClause>& clauses_;
  core::InterruptPoller& poller_;
  FeatureIndex by_features_;                // every kept clause
  GeneralisationIndex units_[2];            // unit clauses by their atom: negative ones, positive ones
  std::vector<std::uint32_t> heavy_units_;  // too heavy for the trees
  std::vector<std::uint32_t> all_units_;
  std::vector<std::uint32_t> negative_units_;  // in the trees, for a positive unit's instances
  std::vector<char> used_;                     // scratch: the literals a subsumer's literals took
};

}  // namespace prover::engine_parts
