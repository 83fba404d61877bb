/*
 * Stores a derivation tree as an arena of compact nodes and renders it as indented text, a LaTeX
 * forest, a depth and a size. Nodes refer to formulas by term id in the tree's bank, and to worlds
 * and texts by interned index. Children are linked through first_child, last_child and
 * next_sibling, so appending a child takes constant time and keeps insertion order. One add_node
 * overload builds a node from an optional signed formula and world. The other takes a term that
 * may live in another bank and re-interns it. The readers turn these indices back into
 * SignedFormula, World and string values.
 */
#include "constructive/derivation_fold.hpp"
#include "constructive/derivation_text.hpp"
#include "constructive/tableau.hpp"

#include "constructive/common.hpp"
#include "constructive/tableau_intern.hpp"
#include "core/parser.hpp"
#include "core/stack_guard.hpp"

namespace constructive {

using tableau_detail::intern;

const char* sign_value(Sign sign) { return sign == Sign::True ? "T" : "F"; }

// Only the "latex" notation changes how falsum and verum are written; the result looks like T(p,
// w0).
std::string SignedFormula::to_string(std::string_view notation) const {
  const bool latex = notation == "latex";
  std::string text;
  if (is_falsum(*formula)) {
    text = latex ? "\\bot" : "_bot";
  } else if (is_verum(*formula)) {
    text = latex ? "\\top" : "_top";
  } else {
    text = core::to_string(*formula, notation);
  }
  return std::string(sign_value(sign)) + "(" + text + ", " + world.name + ")";
}

bool SignedFormula::operator==(const SignedFormula& other) const {
  // Formulas are compared with FormulaEq rather than by pointer.
  return sign == other.sign && world == other.world && FormulaEq{}(formula, other.formula);
}

// ---------------------------------------------------------------------------
// Derivation tree
// ---------------------------------------------------------------------------
// Searches make millions of nodes: keep each within a cache line.
static_assert(sizeof(TableauNode) <= 64, "a derivation-tree node must stay compact");

DerivationTree::DerivationTree(std::shared_ptr<core::Bank> bank) : bank_(std::move(bank)) {}

// Fields that are not supplied keep TableauNode's defaults.
NodeIndex DerivationTree::add_node(std::int64_t id, const std::optional<SignedFormula>& signed_formula,
                                   std::string_view rule, const std::optional<World>& world) {
  TableauNode n;
  n.id = id;
  if (signed_formula) {
    n.formula = bank_->from_node(signed_formula->formula);
    n.formula_world = world_index(signed_formula->world);
    n.sign = signed_formula->sign;
  }
  if (world) n.world = world_index(*world);
  return push_node(n, rule);
}

NodeIndex DerivationTree::add_node(std::int64_t id, Sign sign, core::TermId formula, core::Bank& bank,
                                   const World& formula_world, std::string_view rule, const World& world) {
  TableauNode n;
  n.id = id;
  // A term id is only meaningful within its own bank, so a term from another bank goes through a
  // node and is interned again here.
  n.formula = &bank == bank_.get() ? formula : bank_->from_node(bank.to_node(formula));
  n.formula_world = world_index(formula_world);
  n.sign = sign;
  n.world = world_index(world);
  return push_node(n, rule);
}

NodeIndex DerivationTree::push_node(TableauNode n, std::string_view rule) {
  // The index kNone means "no node", so the count must stop before reaching it.
  if (nodes_.size() >= kNone) throw std::length_error("a derivation tree holds at most 2^32 - 1 nodes");
  // An empty rule leaves the node without a text index, and rule() then returns an empty string.
  if (!rule.empty()) n.rule = text_index(rule);
  nodes_.push_back(n);
  return static_cast<NodeIndex>(nodes_.size() - 1);
}

void DerivationTree::add_child(NodeIndex parent, NodeIndex child) {
  TableauNode& p = nodes_[parent];
  // A parent with no last child has no children yet; otherwise the new child is chained after the
  // current last one.
  if (p.last_child == kNone) {
    p.first_child = child;
  } else {
    nodes_[p.last_child].next_sibling = child;
  }
  p.last_child = child;
}

void DerivationTree::set_clash_details(NodeIndex node, const std::optional<std::string>& text) {
  // nullopt resets the details to kNone, which clash_details reports as nullptr.
  nodes_[node].clash_details = text ? text_index(*text) : kNone;
}

std::optional<SignedFormula> DerivationTree::signed_formula(NodeIndex n) const {
  const TableauNode& node = nodes_[n];
  if (node.formula == core::kNoTerm) return std::nullopt;
  return SignedFormula{node.sign, bank_->to_node(node.formula), worlds_[node.formula_world]};
}

const std::string& DerivationTree::rule(NodeIndex n) const {
  // Static, so a reference can be returned for nodes that have no rule.
  static const std::string empty;
  return nodes_[n].rule == kNone ? empty : texts_[nodes_[n].rule];
}

std::optional<World> DerivationTree::world(NodeIndex n) const {
  if (nodes_[n].world == kNone) return std::nullopt;
  return worlds_[nodes_[n].world];
}

const std::string* DerivationTree::clash_details(NodeIndex n) const {
  return nodes_[n].clash_details == kNone ? nullptr : &texts_[nodes_[n].clash_details];
}

// Estimated as deque storage: with 64-byte nodes there are 8 per 512-byte block, so 20 nodes take
// 3 blocks, or 3·(512+8) = 1560 bytes where pointers are 8 bytes.
std::size_t DerivationTree::node_bytes() const {
  // The deque keeps its nodes in blocks and one pointer per block.
  constexpr std::size_t kBlockBytes = 512;
  const std::size_t per_block = std::max<std::size_t>(1, kBlockBytes / sizeof(TableauNode));
  const std::size_t blocks = (nodes_.size() + per_block - 1) / per_block;
  return blocks * (per_block * sizeof(TableauNode) + sizeof(void*));
}

WorldIndex DerivationTree::world_index(const World& w) { return intern(worlds_, world_indices_, w); }

TextIndex DerivationTree::text_index(std::string_view text) { return intern(texts_, text_indices_, text); }

namespace {

// One node's line: its rule, signed formula, status and clash.
std::string node_label(const DerivationTree& tree, NodeIndex index) {
  // For example: "T_And : T(p, w0) [CLOSED]", followed by the clash in parentheses when there is
  // one.
  std::string out = tree.rule(index);
  if (auto sf = tree.signed_formula(index)) out += " : " + sf->to_string();
  out += tree.node(index).is_closed ? " [CLOSED]" : " [OPEN]";
  if (const std::string* clash = tree.clash_details(index); clash && !clash->empty()) out += " (" + *clash + ")";
  return out;
}

std::string trimmed(const std::string& text) {
  const char* blanks = " \t\n\r\f\v";
  const auto first = text.find_first_not_of(blanks);
  // Text made only of blanks gives an empty string.
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

// One node of the forest: its content in braces, so that the brackets of
// the rule label do not end the node, then its children, then "]".
void append_latex(const DerivationTree& tree, NodeIndex index, const std::string& indent, std::string& out) {
  // The walk recurses once per tree level, so each level holds a guard.
  core::RecursionGuard guard;
  const TableauNode& node = tree.node(index);
  auto sf = tree.signed_formula(index);
  std::string label = sf ? sf->to_string("latex") : "";
  label += " \\; ";
  const std::string& rule = tree.rule(index);
  if (!rule.empty()) label += "[\\mbox{" + core::escape_latex_text(rule) + "}]";
  // Only closed leaves get the cross; closed inner nodes are shown plainly.
  if (node.is_closed && node.is_leaf()) label += " \\times";
  // Trimming drops the leading " \; " that a node without a formula would otherwise start with.
  out += indent + "[{" + trimmed(label) + "}\n";
  tree.for_each_child(index, [&](NodeIndex child) { append_latex(tree, child, indent + "  ", out); });
  out += indent + "]\n";
}

}  // namespace

std::string node_text(const DerivationTree& tree, NodeIndex node, const std::string& prefix, bool is_last) {
  std::string out;
  // Each child is drawn under its parent with the "+-- " connector, using node_label for the line.
  draw_branches(
      node, prefix, is_last, "+-- ", [&tree](NodeIndex n, auto visit) { tree.for_each_child(n, visit); },
      [&tree](NodeIndex n) { return node_label(tree, n); }, out);
  return out;
}

namespace {

// The measures see a derivation tree through its child lists; no node has two parents.
auto children_in(const DerivationTree& tree) {
  return [&tree](NodeIndex node, auto visit) { tree.for_each_child(node, visit); };
}
// The same key for every node, so the measures never treat a subtree as shared.
const void* single_parent(NodeIndex) { return nullptr; }

}  // namespace

std::int64_t tree_depth(const DerivationTree& tree, NodeIndex root) {
  return derivation_depth(root, children_in(tree), single_parent);
}

std::int64_t tree_size(const DerivationTree& tree, NodeIndex root) {
  return derivation_size(root, children_in(tree), single_parent);
}

std::string tree_latex(const DerivationTree& tree, NodeIndex root) {
  // Forest preamble: nodes are set in math mode, with edges running from a parent's bottom to a
  // child's top.
  std::string out = "\\begin{forest}\n  for tree={math content, parent anchor=south, child anchor=north}\n";
  append_latex(tree, root, "  ", out);
  out += "\\end{forest}";
  return out;
}

}  // namespace constructive
