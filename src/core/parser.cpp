/*
 * Renders formula trees as text in infix, prefix or LaTeX notation. Renderer::node turns a single
 * node into an ordered list of Pieces: literal text plus placeholders for its children. whole()
 * expands those placeholders with an explicit stack, while one() hands each child to a
 * caller-supplied ChildRenderer. The latex_constants_ flag is set only through to_string; it
 * enables \bot and \top and brackets a quantified left operand. parse_notation maps a notation
 * name to its enum, and escape_latex_text backslash-escapes LaTeX special characters.
 */
#include "core/parser.hpp"

#include <utility>
#include <vector>

#include "core/interrupt.hpp"
#include "core/stack_guard.hpp"

namespace core {
namespace {

// One node's text in order: pieces of its own text and its children, each
// child to be written in its place.
struct Piece {
  // A non-null child marks a placeholder that is expanded later; its text is then unused.
  NodePtr child;  // null: copy `text`
  std::string text;
};

class Pieces {
 public:
  Pieces& operator+=(std::string text) {
    items_.push_back({nullptr, std::move(text)});
    return *this;
  }
  void child(NodePtr node) { items_.push_back({std::move(node), {}}); }
  std::vector<Piece>& items() { return items_; }

 private:
  std::vector<Piece> items_;
};

// Writes one node as pieces (see Pieces).  A whole tree is written without
// recursion: the pieces still to write wait on a stack, last first, so a
// formula nested 10^5 deep prints like a shallow one.
class Renderer {
 public:
  Renderer(Notation notation, bool latex_constants) : notation_(notation), latex_constants_(latex_constants) {}

  // Trace for infix "v1 = v2": the root yields [child v1, " = ", child v2], pushed in reverse.
  // Popping v1 schedules the text "v1", which pops next, so the output builds as "v1", " = ",
  // "v2".
  std::string whole(const Node& root) {
    std::string out;
    std::vector<Piece> todo;
    Pieces scratch;
    // scratch is reused for every node, so it must be cleared first. Pushing the pieces in reverse
    // leaves the node's first piece on top of the stack.
    auto schedule = [&](const Node& n) {
      scratch.items().clear();
      node(n, scratch);
      for (auto it = scratch.items().rbegin(); it != scratch.items().rend(); ++it) todo.push_back(std::move(*it));
    };
    InterruptPoller poller;
    schedule(root);
    while (!todo.empty()) {
      Piece piece = std::move(todo.back());
      todo.pop_back();
      if (piece.child) {
        // Polled once per expanded child, so the work between two polls is a single node's own
        // pieces.
        poller.poll();
        schedule(*piece.child);
      } else {
        out += piece.text;
      }
    }
    return out;
  }

  // One node, its children written by `children`, in order.  `children`
  // may come back here for each child, so each level holds a guard.
  void one(const Node& n, ChildRenderer& children, std::string& out) {
    RecursionGuard guard;
    Pieces pieces;
    node(n, pieces);
    for (Piece& piece : pieces.items()) {
      if (piece.child)
        children.render(piece.child, out);
      else
        out += piece.text;
    }
  }

 private:
  void node(const Node& n, Pieces& out) {
    switch (n.kind()) {
      case NodeKind::Variable: {
        auto id = std::to_string(as<Variable>(n).id());
        // Variable id 3 gives "v_{3}" in LaTeX and "v3" in infix or prefix.
        out += notation_ == Notation::Latex ? "v_{" + id + "}" : "v" + id;
        break;
      }
      case NodeKind::Constant: out += as<Constant>(n).name(); break;
      case NodeKind::FunctionApp:
      case NodeKind::PredicateApp: application(n, out); break;
      case NodeKind::Equality: {
        const auto& e = as<Equality>(n);
        if (notation_ == Notation::Prefix) {
          out += "(= ";
          out.child(e.left());
          out += " ";
          out.child(e.right());
          out += ")";
        } else {
          out.child(e.left());
          out += " = ";
          out.child(e.right());
        }
        break;
      }
      case NodeKind::Not: negation(as<Not>(n), out); break;
      case NodeKind::And:
      case NodeKind::Or:
      case NodeKind::Implies:
      case NodeKind::Iff: binary(as<BinaryFormula>(n), out); break;
      case NodeKind::Forall:
      case NodeKind::Exists: quantifier(as<Quantifier>(n), out); break;
      // Any kind not listed above is cast to SecondOrderQuantifier.
      default: second_order(as<SecondOrderQuantifier>(n), out); break;
    }
  }

  void application(const Node& n, Pieces& out) {
    const Application& app = *as_application(n);
    const std::string& symbol = app.symbol().name();
    // Only in to_string's LaTeX output, and only for a zero-argument predicate whose symbol is a
    // name, do _bot and _top become \bot and \top.
    if (latex_constants_ && notation_ == Notation::Latex && n.kind() == NodeKind::PredicateApp &&
        app.symbol().is_name() && app.args().empty()) {
      if (symbol == "_bot") return void(out += "\\bot");
      if (symbol == "_top") return void(out += "\\top");
    }
    const auto& args = app.args();
    if (args.empty()) {
      out += symbol;
      // A zero-argument function prints as "f()" in infix and LaTeX but as "f" in prefix; a
      // zero-argument predicate never gets parentheses.
      if (n.kind() == NodeKind::FunctionApp && notation_ != Notation::Prefix) out += "()";
      return;
    }
    bool prefix = notation_ == Notation::Prefix;
    // With arguments a and b, prefix gives "(P a b)" and infix or LaTeX gives "P(a, b)".
    out += (prefix ? "(" : "") + symbol + (prefix ? " " : "(");
    for (std::size_t i = 0; i < args.size(); ++i) {
      if (i) out += prefix ? " " : ", ";
      out.child(args[i]);
    }
    out += ")";
  }

  void negation(const Not& n, Pieces& out) {
    const Node& operand = *n.operand();
    if (notation_ == Notation::Prefix) {
      out += "(not ";
      out.child(n.operand());
      out += ")";
      return;
    }
    out += notation_ == Notation::Latex ? "\\neg " : "~";
    // A binary operand is bracketed so the negation covers all of it, e.g. "~(a & b)"; other
    // operands are not bracketed.
    bool wrap = is_binary(operand.kind());
    if (wrap) out += "(";
    out.child(n.operand());
    if (wrap) out += ")";
  }

  void binary(const BinaryFormula& b, Pieces& out) {
    static const char* const infix[] = {" & ", " | ", " => ", " <=> "};
    static const char* const latex[] = {" \\land ", " \\lor ", " \\implies ", " \\iff "};
    static const char* const prefix[] = {"(and ", "(or ", "(=> ", "(<=> "};
    // The index is only valid if And, Or, Implies and Iff are consecutive NodeKind values in the
    // same order as the three tables.
    int i = static_cast<int>(b.kind()) - static_cast<int>(NodeKind::And);
    if (notation_ == Notation::Prefix) {
      out += prefix[i];
      out.child(b.left());
      out += " ";
      out.child(b.right());
      out += ")";
      return;
    }
    // The printer brackets a quantified left side: its body would otherwise
    // seem to run on over the connective and the right side.
    const NodeKind left_kind = b.left()->kind();
    const bool wrap_left = latex_constants_ && (is_quantifier(left_kind) || is_second_order(left_kind));
    // With a forall on the left, this gives "((forall v1 : S, P(v1)) & Q)".
    out += wrap_left ? "((" : "(";
    out.child(b.left());
    out += std::string(wrap_left ? ")" : "") + (notation_ == Notation::Latex ? latex[i] : infix[i]);
    out.child(b.right());
    out += ")";
  }

  void quantifier(const Quantifier& q, Pieces& out) {
    bool forall = q.kind() == NodeKind::Forall;
    const std::string& sort = q.variable()->sort()->name();
    switch (notation_) {
      case Notation::Prefix: out += forall ? "(forall (" : "(exists ("; break;
      case Notation::Latex: out += forall ? "\\forall " : "\\exists "; break;
      case Notation::Infix: out += forall ? "forall " : "exists ";
    }
    out.child(q.variable());
    // Infix output reads "forall v1 : S, body"; prefix output reads "(forall (v1 : S) body)".
    out += " : " + sort + (notation_ == Notation::Prefix ? ") " : ", ");
    out.child(q.body());
    if (notation_ == Notation::Prefix) out += ")";
  }

  void second_order(const SecondOrderQuantifier& q, Pieces& out) {
    static const char* const words[] = {"forall_pred", "exists_pred", "forall_func", "exists_func"};
    // The index assumes the four second-order kinds are consecutive, starting at ForallPred; an
    // even index means a universal quantifier.
    int i = static_cast<int>(q.kind()) - static_cast<int>(NodeKind::ForallPred);
    const std::string& name = q.variable()->name();
    switch (notation_) {
      case Notation::Prefix: out += std::string("(") + words[i] + " (" + name + ") "; break;
      case Notation::Latex: out += std::string(i % 2 == 0 ? "\\forall " : "\\exists ") + name + ", "; break;
      case Notation::Infix: out += std::string(words[i]) + " " + name + ", ";
    }
    out.child(q.body());
    if (notation_ == Notation::Prefix) out += ")";
  }

  Notation notation_;
  bool latex_constants_;
};

}  // namespace

Notation parse_notation(std::string_view name) {
  if (name == "infix") return Notation::Infix;
  if (name == "prefix") return Notation::Prefix;
  if (name == "latex") return Notation::Latex;
  // Matching is exact and case-sensitive, so "Infix" also throws.
  throw ValueError("Unsupported notation: " + std::string(name));
}

// render and render_node pass false, so their output never uses \bot or \top and never adds the
// extra bracket around a quantified left side.
std::string render(const Node& node, Notation notation) { return Renderer(notation, false).whole(node); }

void render_node(const Node& node, Notation notation, ChildRenderer& children, std::string& out) {
  Renderer(notation, false).one(node, children, out);
}

std::string to_string(const Node& node, std::string_view notation) {
  return Renderer(parse_notation(notation), true).whole(node);
}

std::string escape_latex_text(std::string_view text) {
  std::string out;
  // "a_b" becomes "a\_b", and "~" becomes "\textasciitilde{}" rather than a backslash escape.
  // Every other byte is copied unchanged.
  for (char c : text) {
    switch (c) {
      case '_':
      case '#':
      case '%':
      case '&':
      case '$':
      case '{':
      case '}':
        out += '\\';
        out += c;
        break;
      case '~': out += "\\textasciitilde{}"; break;
      case '^': out += "\\textasciicircum{}"; break;
      case '\\': out += "\\textbackslash{}"; break;
      case '<': out += "\\textless{}"; break;
      case '>': out += "\\textgreater{}"; break;
      default: out += c;
    }
  }
  return out;
}

}  // namespace core
