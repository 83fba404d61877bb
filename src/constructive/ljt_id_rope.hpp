// A persistent sequence of formula indices: an immutable balanced tree
// whose leaves hold up to kLeafIds indices each.  Every edit (insertion,
// removal, split, concatenation) makes a new sequence in time and memory
// logarithmic in its length and shares all the rest with the sequence it
// came from, so that many versions of a long sequence that differ in a few
// places cost little more than one.  Reading the i-th index is
// logarithmic, reading all of them in order linear.
//
// The tree is height-balanced (the heights of the two halves of a node
// differ by at most one), so its height, and the depth of every recursion
// over it, is logarithmic in its length.  Nodes are reference-counted
// (atomically) and never change once made: a sequence may be read and
// released on any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace constructive {

class IdRope {
 public:
  using Id = std::uint32_t;
  static constexpr std::size_t kLeafIds = 32;

  IdRope() = default;
  explicit IdRope(std::span<const Id> ids);

  std::size_t size() const { return root_ ? root_->size : 0; }
  bool empty() const { return !root_; }
  Id operator[](std::size_t i) const;

  // New sequences; this one stays as it is.
  IdRope inserted(std::size_t at, Id id) const;  // at <= size()
  IdRope erased(std::size_t at) const;           // at < size()
  IdRope pushed(Id id) const { return inserted(size(), id); }
  IdRope popped() const { return erased(size() - 1); }
  // The first k indices and the others.
  std::pair<IdRope, IdRope> split(std::size_t k) const;
  static IdRope concat(const IdRope& first, const IdRope& second);

  // Calls f(span) for each leaf's indices in order, without recursion.
  template <class F>
  void for_each_chunk(F&& f) const {
    if (!root_) return;
    std::vector<const Node*> stack{root_.get()};
    while (!stack.empty()) {
      const Node* n = stack.back();
      stack.pop_back();
      if (n->leaf()) {
        f(std::span<const Id>(n->ids.get(), n->size));
        continue;
      }
      stack.push_back(n->right.get());
      stack.push_back(n->left.get());
    }
  }
  std::vector<Id> to_vector() const;
  // How many first indices this and `other` have equal; whole subtrees
  // that the two share at the same place are passed over without a look.
  std::size_t common_prefix(const IdRope& other) const;

  // The height of the tree (0 for the empty sequence), and whether every
  // node is balanced and its size right: for tests.
  int height() const { return root_ ? root_->height : 0; }
  bool well_formed() const;
  // The bytes of the nodes made so far on the calling thread: a search
  // charges what its sequences take from these.
  static std::uint64_t bytes_made();
  static constexpr std::size_t kNodeBytes = 96;  // a node with its count, about

  bool operator==(const IdRope& other) const;

 private:
  struct Node;
  using NodePtr = std::shared_ptr<const Node>;
  struct Node {
    std::uint32_t size = 0;
    std::int32_t height = 1;
    NodePtr left, right;        // both set for an inner node
    std::unique_ptr<Id[]> ids;  // a leaf's, kLeafIds of room
    bool leaf() const { return !left; }
  };
  explicit IdRope(NodePtr root) : root_(std::move(root)) {}

  static int height_of(const NodePtr& n) { return n ? n->height : 0; }
  static NodePtr make_leaf(std::span<const Id> ids);
  static NodePtr make_inner(NodePtr left, NodePtr right);
  static NodePtr balance(NodePtr left, NodePtr right);
  static NodePtr join(const NodePtr& left, const NodePtr& right);
  static NodePtr build(std::span<const Id> ids, std::size_t leaves);
  static NodePtr insert_into(const NodePtr& n, std::size_t at, Id id);
  static NodePtr erase_from(const NodePtr& n, std::size_t at);
  static std::pair<NodePtr, NodePtr> split_node(const NodePtr& n, std::size_t k);

  NodePtr root_;
};

}  // namespace constructive
