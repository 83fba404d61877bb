/*
 * Implements the persistent tree of ids. Each edit makes new nodes only along the paths it
 * touches, through make_leaf and make_inner, and rebalances them with balance and join; every
 * untouched subtree is shared through its shared_ptr. build lays out a fresh tree from a span,
 * while insert_into, erase_from and split_node find their place by each node's size. common_prefix
 * walks two trees at once with a Cursor stack. Every node made adds to a per-thread byte count,
 * which bytes_made reports.
 */
#include "constructive/ljt_id_rope.hpp"

#include <algorithm>
#include <cstdlib>
#include <stdexcept>

namespace constructive {

namespace {
// Kept per thread, so a search charges only the nodes made on its own thread; the count only
// grows, and callers take the difference across an edit.
thread_local std::uint64_t made_bytes = 0;
}  // namespace

std::uint64_t IdRope::bytes_made() { return made_bytes; }

// An empty span gives null, so a leaf emptied by an erase or a split yields no node, and callers
// drop that side.
IdRope::NodePtr IdRope::make_leaf(std::span<const Id> ids) {
  if (ids.empty()) return nullptr;
  auto n = std::make_shared<Node>();
  n->ids = std::make_unique_for_overwrite<Id[]>(ids.size());
  std::copy(ids.begin(), ids.end(), n->ids.get());
  n->size = static_cast<std::uint32_t>(ids.size());
  // A node's fixed share plus its ids: a full leaf of 32 ids counts 96 + 128 = 224 bytes.
  made_bytes += kNodeBytes + ids.size() * sizeof(Id);
  return n;
}

IdRope::NodePtr IdRope::make_inner(NodePtr left, NodePtr right) {
  // Sizes are held in 32 bits; the check throws before any node is made, so the sum never reaches
  // 2^31.
  if (std::uint64_t{left->size} + right->size >= (std::uint64_t{1} << 31))
    throw std::length_error("too many antecedents");
  auto n = std::make_shared<Node>();
  n->size = left->size + right->size;
  n->height = std::max(left->height, right->height) + 1;
  n->left = std::move(left);
  n->right = std::move(right);
  made_bytes += kNodeBytes;
  return n;
}

// A node of `left` and `right`, whose heights differ by at most two (each
// balanced), rotated so that it is balanced.
IdRope::NodePtr IdRope::balance(NodePtr left, NodePtr right) {
  // A single rotation when the outer grandchild is at least as high as the inner one, a double
  // rotation through the inner grandchild otherwise; only new nodes are made, and the old left or
  // right stays whole for the versions that share it.
  const int hl = height_of(left), hr = height_of(right);
  if (hl > hr + 1) {
    const NodePtr& l = left;
    if (height_of(l->left) >= height_of(l->right)) return make_inner(l->left, make_inner(l->right, std::move(right)));
    const NodePtr& lr = l->right;
    return make_inner(make_inner(l->left, lr->left), make_inner(lr->right, std::move(right)));
  }
  if (hr > hl + 1) {
    const NodePtr& r = right;
    if (height_of(r->right) >= height_of(r->left)) return make_inner(make_inner(std::move(left), r->left), r->right);
    const NodePtr& rl = r->left;
    return make_inner(make_inner(std::move(left), rl->left), make_inner(rl->right, r->right));
  }
  // Heights already within one of each other: no rotation is needed.
  return make_inner(std::move(left), std::move(right));
}

// The concatenation of two balanced trees, in time of the difference of
// their heights: the lower goes down the higher's side to a node of its
// height.  Two leaves that fit in one become one.
IdRope::NodePtr IdRope::join(const NodePtr& left, const NodePtr& right) {
  // An empty side gives back the other tree itself, shared rather than copied.
  if (!left) return right;
  if (!right) return left;
  // The higher tree is descended along its inner spine, and each level is rebalanced on the way
  // back, one new node per level.
  if (left->height > right->height + 1) return balance(left->left, join(left->right, right));
  if (right->height > left->height + 1) return balance(join(left, right->left), right->right);
  // Small leaves merge so that repeated concatenations keep leaves full: 10 and 20 ids become one
  // leaf of 30, while 20 and 20 stay two leaves under an inner node.
  if (left->leaf() && right->leaf() && left->size + right->size <= kLeafIds) {
    Id ids[kLeafIds];
    std::copy_n(left->ids.get(), left->size, ids);
    std::copy_n(right->ids.get(), right->size, ids + left->size);
    return make_leaf({ids, left->size + right->size});
  }
  return make_inner(left, right);
}

// A tree of `leaves` full leaves (the last may hold fewer), halved at each
// level: the heights of two halves differ by at most one.
IdRope::NodePtr IdRope::build(std::span<const Id> ids, std::size_t leaves) {
  // Exactly first * kLeafIds ids go left, so every leaf but the last is full: 100 ids give 4
  // leaves, split 2 and 2, into leaves of 32, 32, 32 and 4.
  if (leaves == 1) return make_leaf(ids);
  const std::size_t first = leaves / 2;
  return make_inner(build(ids.first(first * kLeafIds), first), build(ids.subspan(first * kLeafIds), leaves - first));
}

IdRope::IdRope(std::span<const Id> ids) {
  if (ids.size() >= (std::size_t{1} << 31)) throw std::length_error("too many antecedents");
  if (!ids.empty()) root_ = build(ids, (ids.size() + kLeafIds - 1) / kLeafIds);
}

// Descends by the left sizes; i must be below size().
IdRope::Id IdRope::operator[](std::size_t i) const {
  const Node* n = root_.get();
  while (!n->leaf()) {
    if (i < n->left->size) {
      n = n->left.get();
    } else {
      i -= n->left->size;
      n = n->right.get();
    }
  }
  return n->ids[i];
}

// An insertion at a left child's size goes left, appending to it; an empty tree gets a one-id
// leaf.
IdRope::NodePtr IdRope::insert_into(const NodePtr& n, std::size_t at, Id id) {
  if (!n) return make_leaf({&id, 1});
  if (n->leaf()) {
    // A full leaf overflows into a buffer one longer and splits in halves: 33 ids become 16 and 17
    // under a new node of height 2, which balance above absorbs.
    Id ids[kLeafIds + 1];
    std::copy_n(n->ids.get(), at, ids);
    ids[at] = id;
    std::copy_n(n->ids.get() + at, n->size - at, ids + at + 1);
    const std::size_t count = n->size + std::size_t{1};
    if (count <= kLeafIds) return make_leaf({ids, count});
    return make_inner(make_leaf({ids, count / 2}), make_leaf({ids + count / 2, count - count / 2}));
  }
  if (at <= n->left->size) return balance(insert_into(n->left, at, id), n->right);
  return balance(n->left, insert_into(n->right, at - n->left->size, id));
}

// Erasing a leaf's last id gives null, and the parent then returns its other child alone, so no
// inner node keeps a null child.
IdRope::NodePtr IdRope::erase_from(const NodePtr& n, std::size_t at) {
  if (n->leaf()) {
    Id ids[kLeafIds];
    std::copy_n(n->ids.get(), at, ids);
    std::copy_n(n->ids.get() + at + 1, n->size - at - 1, ids + at);
    return make_leaf({ids, n->size - std::size_t{1}});
  }
  NodePtr left = n->left, right = n->right;
  if (at < left->size)
    left = erase_from(left, at);
  else
    right = erase_from(right, at - left->size);
  if (!left) return right;
  if (!right) return left;
  return balance(std::move(left), std::move(right));
}

// At either end the node is returned whole and shared; otherwise the descent goes by size, and the
// subtrees passed on the way are joined back onto each side.
std::pair<IdRope::NodePtr, IdRope::NodePtr> IdRope::split_node(const NodePtr& n, std::size_t k) {
  if (k == 0) return {nullptr, n};
  if (k >= n->size) return {n, nullptr};
  if (n->leaf()) return {make_leaf({n->ids.get(), k}), make_leaf({n->ids.get() + k, n->size - k})};
  if (k <= n->left->size) {
    auto [a, b] = split_node(n->left, k);
    return {std::move(a), join(b, n->right)};
  }
  auto [a, b] = split_node(n->right, k - n->left->size);
  return {join(n->left, a), std::move(b)};
}

IdRope IdRope::inserted(std::size_t at, Id id) const {
  // Positions and sizes are checked before the tree is touched, so a throw leaves nothing half
  // built.
  if (at > size()) throw std::out_of_range("insertion past the end of a sequence");
  if (size() + std::size_t{1} >= (std::size_t{1} << 31)) throw std::length_error("too many antecedents");
  return IdRope(insert_into(root_, at, id));
}

IdRope IdRope::erased(std::size_t at) const {
  if (at >= size()) throw std::out_of_range("removal past the end of a sequence");
  return IdRope(erase_from(root_, at));
}

std::pair<IdRope, IdRope> IdRope::split(std::size_t k) const {
  // An empty sequence splits into two empty ones, whatever k is.
  if (!root_) return {};
  auto [a, b] = split_node(root_, k);
  return {IdRope(std::move(a)), IdRope(std::move(b))};
}

IdRope IdRope::concat(const IdRope& first, const IdRope& second) {
  if (first.size() + second.size() >= (std::size_t{1} << 31)) throw std::length_error("too many antecedents");
  return IdRope(join(first.root_, second.root_));
}

std::vector<IdRope::Id> IdRope::to_vector() const {
  std::vector<Id> out;
  out.reserve(size());
  for_each_chunk([&](std::span<const Id> ids) { out.insert(out.end(), ids.begin(), ids.end()); });
  return out;
}

namespace {
// A place in a sequence walked in order: the nodes still to read, the next
// last, and how far into the last the place is.
template <class Node>
struct Cursor {
  // The top of the stack is the node that holds the current place; offset is the place within it.
  std::vector<const Node*> stack;
  std::size_t offset = 0;
  std::size_t left() const { return stack.back()->size - offset; }
  // When the place lies past the left child, only the right one is pushed and the offset shifts
  // into it: offset 40 with a left child of 32 leaves the right child at offset 8.
  void expand() {
    const Node* n = stack.back();
    stack.pop_back();
    if (offset >= n->left->size) {
      offset -= n->left->size;
      stack.push_back(n->right.get());
    } else {
      stack.push_back(n->right.get());
      stack.push_back(n->left.get());
    }
  }
  void pass() {
    stack.pop_back();
    offset = 0;
  }
};
}  // namespace

// The cursor whose top covers more is expanded until the tops are the same node at the same
// offset, which is counted without reading, or until both are leaves, which are compared id by id.
std::size_t IdRope::common_prefix(const IdRope& other) const {
  if (!root_ || !other.root_) return 0;
  Cursor<Node> a{{root_.get()}}, b{{other.root_.get()}};
  std::size_t agreed = 0;
  while (!a.stack.empty() && !b.stack.empty()) {
    const Node *x = a.stack.back(), *y = b.stack.back();
    if (x == y && a.offset == b.offset) {  // one subtree at one place
      agreed += a.left();
      a.pass();
      b.pass();
    } else if (!x->leaf() && (a.left() >= b.left() || y->leaf())) {
      a.expand();
    } else if (!y->leaf()) {
      b.expand();
    } else {
      for (; a.offset < x->size && b.offset < y->size; ++a.offset, ++b.offset, ++agreed)
        if (x->ids[a.offset] != y->ids[b.offset]) return agreed;
      if (a.offset == x->size) a.pass();
      if (b.offset == y->size) b.pass();
    }
  }
  return agreed;
}

// Equal sizes, with a common prefix as long as the whole, mean every id agrees.
bool IdRope::operator==(const IdRope& other) const { return size() == other.size() && common_prefix(other) == size(); }

bool IdRope::well_formed() const {
  if (!root_) return true;
  std::vector<const Node*> stack{root_.get()};
  while (!stack.empty()) {
    const Node* n = stack.back();
    stack.pop_back();
    if (n->leaf()) {
      // A leaf has height 1, holds between 1 and kLeafIds ids, and has no children.
      if (n->height != 1 || n->size == 0 || n->size > kLeafIds || n->right) return false;
      continue;
    }
    if (!n->right || n->size != n->left->size + n->right->size) return false;
    if (n->height != std::max(n->left->height, n->right->height) + 1) return false;
    if (std::abs(n->left->height - n->right->height) > 1) return false;
    stack.push_back(n->left.get());
    stack.push_back(n->right.get());
  }
  return true;
}

}  // namespace constructive
