// The antecedents of the sequent at hand in one LJT search (ljt_antecedents.hpp)
// mirrored in a persistent sequence, for the wide sequents of a proof: each
// proof node's sequent takes the sequence as it stands, which shares all but
// what changed since the last node with the sequents before.  The list notes
// its positional edits since the last snapshot (PositionalEdits), and a
// snapshot applies them to the sequence, each in time logarithmic in the
// width; past a share of the width it makes the sequence afresh instead.
//
// An object belongs to one search and one thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "constructive/ljt_id_rope.hpp"
#include "constructive/ljt_table.hpp"
#include "core/limits.hpp"

namespace constructive::ljt_detail {

// The edits of a list by place since they began to be kept: once more
// than a limit, they are no longer kept (the reader makes its copy afresh).
class PositionalEdits {
 public:
  struct Edit {
    std::uint32_t at;
    Id id;
    bool insert;  // else a removal
  };
  void erase(std::size_t at) {
    if (kept_) note({static_cast<std::uint32_t>(at), kNoId, false});
  }
  void insert(std::size_t at, Id id) {
    if (kept_) note({static_cast<std::uint32_t>(at), id, true});
  }
  bool kept() const { return kept_; }
  const std::vector<Edit>& edits() const { return edits_; }
  void keep(std::size_t limit) {
    edits_.clear();
    kept_ = true;
    limit_ = limit;
  }
  void stop() {
    edits_.clear();
    kept_ = false;
  }

 private:
  void note(const Edit& e) {
    if (edits_.size() >= limit_) return stop();
    edits_.push_back(e);
  }
  std::vector<Edit> edits_;
  std::size_t limit_ = 0;
  bool kept_ = false;
};

class GammaMirror {
 public:
  static bool wide(std::size_t width) { return width >= core::limits::kLjtRopeAntecedents; }

  // The sequence of the `size` ids that `ids()` gives, which are the
  // mirror's sequence edited by `edits` (read only where those were not
  // kept); the edits are kept from here on.
  template <class Ids>
  const IdRope& snapshot(std::size_t size, const Ids& ids, PositionalEdits& edits) {
    const std::uint64_t before = IdRope::bytes_made();
    if (edits.kept()) {
      for (const PositionalEdits::Edit& e : edits.edits())
        rope_ = e.insert ? rope_.inserted(e.at, e.id) : rope_.erased(e.at);
    } else {
      rope_ = IdRope(ids());
    }
    edits.keep(std::max<std::size_t>(64, size / core::limits::kLjtRopeEditsPerRebuild));
    bytes_ += IdRope::bytes_made() - before;
    return rope_;
  }
  // Lets go of the sequence while the sequents are narrow.
  void drop(PositionalEdits& edits) {
    if (!edits.kept() && rope_.empty()) return;
    rope_ = IdRope();
    edits.stop();
  }
  // The bytes of the nodes that the snapshots made, a bound on those the
  // proof's sequents keep.
  std::uint64_t bytes() const { return bytes_; }

 private:
  IdRope rope_;
  std::uint64_t bytes_ = 0;
};

}  // namespace constructive::ljt_detail
