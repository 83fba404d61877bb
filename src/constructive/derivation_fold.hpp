// Folds over derivations: the depth, the size and any other value folded
// bottom-up over a tree or a DAG of proof nodes, shared by the tableau's
// and LJT's trees.
#pragma once

#include <algorithm>
#include <cstdint>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/interrupt.hpp"

namespace constructive {

// A derivation is a tree or a DAG of nodes reached through handles (an
// index, a pointer or a small struct), with three callables:
//
//   for_each_child(node, visit)  calls visit(child) for each child, in order;
//   start(node)                  the node's value before its children;
//   add(value, child_value)      folds one child's value into its parent's
//                                and returns false to skip the remaining
//                                children of that parent;
//   shared_key(node)             a key (not null) for a node that several
//                                parents may share, null for one that has a
//                                single parent.
//
// The fold runs bottom-up without recursion, so any depth is fine, and folds
// a node with a key once, handing its value to every later parent: the walk
// is linear in the distinct nodes however much they are shared, and gives
// exactly the value of the fully unfolded tree.  It polls for interrupts.
template <typename Value, typename Node, typename ForEachChild, typename Start, typename Add, typename SharedKey>
Value fold_derivation(const Node& root, ForEachChild for_each_child, Start start, Add add, SharedKey shared_key) {
  struct Frame {
    Node node;
    const void* key;
    std::size_t first;  // the node's children: children[first .. end)
    std::size_t next;   // the next child to fold
    std::size_t end;
    Value value;
  };
  std::vector<Node> children;  // the children of every open frame, frame after frame
  std::vector<Frame> stack;
  std::unordered_map<const void*, Value> folded;  // values of shared nodes
  auto open = [&](const Node& node, const void* key) {
    const std::size_t first = children.size();
    for_each_child(node, [&](const Node& child) { children.push_back(child); });
    stack.push_back(Frame{node, key, first, first, children.size(), start(node)});
  };
  core::InterruptPoller poller;
  open(root, nullptr);
  for (;;) {
    poller.poll();
    Frame& top = stack.back();
    if (top.next < top.end) {
      const Node child = children[top.next++];
      const void* key = shared_key(child);
      if (key) {
        if (auto known = folded.find(key); known != folded.end()) {
          if (!add(top.value, known->second)) top.next = top.end;
          continue;
        }
      }
      open(child, key);
      continue;
    }
    Frame done = std::move(top);
    stack.pop_back();
    children.resize(done.first);
    if (stack.empty()) return std::move(done.value);
    if (done.key) folded.emplace(done.key, done.value);
    Frame& parent = stack.back();
    if (!add(parent.value, done.value)) parent.next = parent.end;
  }
}

// The number of nodes on the longest path from the root down (a leaf alone: 1).
template <typename Node, typename ForEachChild, typename SharedKey>
std::int64_t derivation_depth(const Node& root, ForEachChild for_each_child, SharedKey shared_key) {
  return fold_derivation<std::int64_t>(
      root, for_each_child, [](const Node&) { return std::int64_t{1}; },
      [](std::int64_t& depth, std::int64_t child) {
        depth = std::max(depth, child + 1);
        return true;
      },
      shared_key);
}

// The number of nodes of the unfolded tree: a shared node counts once per
// path to it.  Raises std::overflow_error beyond the 64-bit range.
template <typename Node, typename ForEachChild, typename SharedKey>
std::int64_t derivation_size(const Node& root, ForEachChild for_each_child, SharedKey shared_key) {
  return fold_derivation<std::int64_t>(
      root, for_each_child, [](const Node&) { return std::int64_t{1}; },
      [](std::int64_t& size, std::int64_t child) {
        if (__builtin_add_overflow(size, child, &size))
          throw std::overflow_error("the derivation has more nodes than a 64-bit integer holds");
        return true;
      },
      shared_key);
}

}  // namespace constructive
