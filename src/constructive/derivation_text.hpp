// Derivations as text: the branches of a proof tree drawn line by line
// under their parent, shared by the tableau's and LJT's text trees.
#pragma once

#include <string>
#include <vector>

#include "core/interrupt.hpp"

namespace constructive {

// The children of `node` as branches under it, each on a new line: a
// child's line is `prefix`, a connector ("|-- ", or `last_connector` for a
// parent's last child) and label(child); its own children's lines continue
// the prefix with "|   " (or "    " below a last child).  for_each_child is
// as for the folds.  The walk keeps its own stack, so any depth is fine (the
// text itself grows with the square of the depth); it polls for interrupts.
template <typename Node, typename ForEachChild, typename Label>
void draw_children(const Node& node, const std::string& prefix, const char* last_connector,
                   const ForEachChild& for_each_child, const Label& label, std::string& out) {
  struct Frame {
    std::size_t first;  // the node's children: children[first .. end)
    std::size_t next;   // the next child to draw
    std::size_t end;
    std::size_t prefix_length;  // the children's prefix: the first prefix_length characters of `current`
  };
  std::vector<Node> children;  // the children of every open frame, frame after frame
  std::vector<Frame> stack;
  std::string current = prefix;
  auto open = [&](const Node& parent) {
    const std::size_t first = children.size();
    for_each_child(parent, [&](const Node& child) { children.push_back(child); });
    stack.push_back(Frame{first, first, children.size(), current.size()});
  };
  core::InterruptPoller poller;
  open(node);
  while (!stack.empty()) {
    Frame& top = stack.back();
    if (top.next == top.end) {
      children.resize(top.first);
      stack.pop_back();
      continue;
    }
    poller.poll();
    const bool is_last = top.next + 1 == top.end;
    const Node child = children[top.next++];
    current.resize(top.prefix_length);
    out += '\n';
    out += current;
    out += is_last ? last_connector : "|-- ";
    out += label(child);
    current += is_last ? "    " : "|   ";
    open(child);
  }
}

// Appends one node's line (`prefix`, its connector and label(node), as for
// a child in draw_children) and its children's branches below it.
template <typename Node, typename ForEachChild, typename Label>
void draw_branches(const Node& node, const std::string& prefix, bool is_last, const char* last_connector,
                   const ForEachChild& for_each_child, const Label& label, std::string& out) {
  out += prefix;
  out += is_last ? last_connector : "|-- ";
  out += label(node);
  draw_children(node, prefix + (is_last ? "    " : "|   "), last_connector, for_each_child, label, out);
}

}  // namespace constructive
