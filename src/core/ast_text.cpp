/*
 * Writes a node's record text without recursion, and refuses that text when the unfolded tree
 * would be too large. ReprWriter keeps one output string and a stack of pending pieces. Rendering
 * a node appends its class name and its own scalar fields at once, then schedules its children and
 * the punctuation between them. printable and require_printable size the tree with
 * node_size_exact, which walks each shared node once, so an enormous text is refused before any of
 * it is built.
 */
#include "core/ast_text.hpp"

#include <string>
#include <vector>

#include "core/ast_tree.hpp"
#include "core/interrupt.hpp"

namespace core {

// ---------------------------------------------------------------------------
// Text form
// ---------------------------------------------------------------------------
namespace {

// The text form is written without recursion, so that an error message that
// shows a deep term (an occur-check failure, say) never fails for its depth:
// the pieces still to write wait on a stack, last first, each a node to
// render or a text to copy.
class ReprWriter {
 public:
  // The root is the only piece at first. Each pop either renders a node, which may push more
  // pieces, or appends a ready text, so the loop ends once every child has been written.
  std::string write(const Node& root) {
    todo_.push_back({&root, {}});
    while (!todo_.empty()) {
      Piece piece = std::move(todo_.back());
      todo_.pop_back();
      if (piece.node) {
        // Polled once per rendered node, so a long text can be interrupted between nodes.
        poller_.poll();
        render(*piece.node);
      } else {
        out_ += piece.text;
      }
    }
    // Moving out leaves the writer's output empty; repr builds a fresh writer for each call.
    return std::move(out_);
  }

 private:
  struct Piece {
    const Node* node = nullptr;  // null: copy `text`
    std::string text;
  };

  // Writes the node's own text and schedules its children in the order given.
  void render(const Node& n) {
    out_ += n.class_name();
    out_ += "(";
    std::vector<Piece> rest;
    auto text = [&](std::string t) { rest.push_back({nullptr, std::move(t)}); };
    auto node = [&](const NodePtr& c) { rest.push_back({c.get(), {}}); };
    auto args = [&](const std::vector<NodePtr>& items) {
      text("(");
      for (std::size_t i = 0; i < items.size(); ++i) {
        if (i) text(", ");
        node(items[i]);
      }
      // Follows the host's tuple text: one item gets a trailing comma, so a single argument prints
      // as (x,), while zero items give () and two give (a, b).
      text(items.size() == 1 ? ",)" : ")");
    };
    switch (n.kind()) {
      case NodeKind::Variable: {
        const auto& v = as<Variable>(n);
        const char* k = variable_kind_name(v.var_kind());
        // A variable has no children, so its whole text goes straight to the output, with the kind
        // shown as the host shows an enum member.
        out_ += "sort=" + v.sort()->repr() + ", id=" + std::to_string(v.id()) + ", kind=<VariableKind." + k + ": '" +
                k + "'>";
        break;
      }
      case NodeKind::Constant: {
        const auto& c = as<Constant>(n);
        out_ += "sort=" + c.sort()->repr() + ", name=" + py_quote(c.name());
        break;
      }
      case NodeKind::FunctionApp: {
        const auto& f = as<FunctionApp>(n);
        out_ += "sort=" + f.sort()->repr() + ", func=" + f.func().repr() + ", arity=" + std::to_string(f.arity()) +
                ", args=";
        args(f.args());
        // Scheduled as a piece after the argument pieces, so return_sort comes after args in the
        // text.
        text(", return_sort=" + f.return_sort()->repr());
        break;
      }
      case NodeKind::PredicateApp: {
        const auto& a = as<PredicateApp>(n);
        out_ += "pred=" + a.pred().repr() + ", arity=" + std::to_string(a.arity()) + ", args=";
        args(a.args());
        break;
      }
      case NodeKind::Equality:
        text("left=");
        node(as<Equality>(n).left());
        text(", right=");
        node(as<Equality>(n).right());
        break;
      case NodeKind::Not:
        text("operand=");
        node(as<Not>(n).operand());
        break;
      case NodeKind::And:
      case NodeKind::Or:
      case NodeKind::Implies:
      case NodeKind::Iff:
        text("left=");
        node(as<BinaryFormula>(n).left());
        text(", right=");
        node(as<BinaryFormula>(n).right());
        break;
      case NodeKind::Forall:
      case NodeKind::Exists:
        text("variable=");
        node(as<Quantifier>(n).variable());
        text(", body=");
        node(as<Quantifier>(n).body());
        break;
      default:
        // The symbol variable is not a node, so its repr is written as plain text and only the
        // body is scheduled.
        text("variable=" + as<SecondOrderQuantifier>(n).variable()->repr() + ", body=");
        node(as<SecondOrderQuantifier>(n).body());
        break;
    }
    text(")");
    // The pieces are pushed last first, so the first one scheduled is popped next and the closing
    // parenthesis comes out after every child.
    for (auto it = rest.rbegin(); it != rest.rend(); ++it) todo_.push_back(std::move(*it));
  }

  std::string out_;
  std::vector<Piece> todo_;
  InterruptPoller poller_;
};

}  // namespace

std::string repr(const Node& n) { return ReprWriter().write(n); }

namespace {
// A count past 64 bits fails fits_int64 and is refused without being converted.
bool within_print_limit(const NodeCount& size) { return size.fits_int64() && size.to_int64() <= kMaxPrintedNodes; }
}  // namespace

bool printable(const Node& n) { return within_print_limit(node_size_exact(n)); }

void require_printable(const Node& n) {
  NodeCount size = node_size_exact(n);
  if (!within_print_limit(size))
    throw TooLargeToPrint("formula too large to print: " + size.decimal() + " nodes as a tree");
}

}  // namespace core
