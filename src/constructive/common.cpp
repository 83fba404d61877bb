#include "constructive/common.hpp"

#include <algorithm>
#include <span>
#include <vector>

#include "core/interrupt.hpp"
#include "core/stack_guard.hpp"

namespace constructive {

const NodePtr& falsum() {
  static const NodePtr f = core::PredicateApp::atom("_bot");
  return f;
}

const NodePtr& verum() {
  static const NodePtr t = core::PredicateApp::atom("_top");
  return t;
}

static bool is_named_constant(const Node& f, const char* name) {
  if (f.kind() != NodeKind::PredicateApp) return false;
  const auto& p = as<core::PredicateApp>(f);
  return p.arity() == 0 && p.pred().is_name() && p.pred().name() == name;
}

bool is_falsum(const Node& f) { return is_named_constant(f, "_bot"); }
bool is_verum(const Node& f) { return is_named_constant(f, "_top"); }
bool is_atomic(const Node& f) { return f.kind() == NodeKind::PredicateApp; }

bool is_sequent_atom(const Node& f) {
  switch (f.kind()) {
    case NodeKind::Not:
    case NodeKind::And:
    case NodeKind::Or:
    case NodeKind::Implies:
    case NodeKind::Iff: return false;
    default: return f.is_formula();
  }
}

const BinaryFormula* binary_of(const NodePtr& f, NodeKind kind) {
  return f->kind() == kind ? &as<BinaryFormula>(*f) : nullptr;
}

namespace {

// Builds a connective over already normalised sides, dropping verum where
// that keeps the formula equivalent.
NodePtr simplified(NodeKind kind, const NodePtr& left, const NodePtr& right) {
  bool lt = is_verum(*left), rt = is_verum(*right);
  switch (kind) {
    case NodeKind::And:
      if (lt) return right;
      if (rt) return left;
      break;
    case NodeKind::Or:
      if (lt) return left;
      if (rt) return right;
      break;
    case NodeKind::Implies:
      if (lt) return right;
      if (rt) return right;
      break;
    default: break;
  }
  return BinaryFormula::make(kind, left, right);
}

// The parts that the normalisation rebuilds a formula from, in order: the
// operand of a negation, the sides of a connective, the body of a
// quantifier; none for atoms and terms.
std::size_t part_count(const Node& n) {
  switch (n.kind()) {
    case NodeKind::Not:
    case NodeKind::Forall:
    case NodeKind::Exists:
    case NodeKind::ForallPred:
    case NodeKind::ExistsPred:
    case NodeKind::ForallFunc:
    case NodeKind::ExistsFunc: return 1;
    case NodeKind::And:
    case NodeKind::Or:
    case NodeKind::Implies:
    case NodeKind::Iff: return 2;
    default: return 0;
  }
}

const NodePtr& part(const Node& n, std::size_t i) {
  switch (n.kind()) {
    case NodeKind::Not: return as<core::Not>(n).operand();
    case NodeKind::Forall:
    case NodeKind::Exists: return as<core::Quantifier>(n).body();
    case NodeKind::ForallPred:
    case NodeKind::ExistsPred:
    case NodeKind::ForallFunc:
    case NodeKind::ExistsFunc: return as<core::SecondOrderQuantifier>(n).body();
    default: return i == 0 ? as<BinaryFormula>(n).left() : as<BinaryFormula>(n).right();
  }
}

// The normal form of `f` from the normal forms of its parts.
NodePtr rebuilt(const NodePtr& f, std::span<const NodePtr> parts) {
  const Node& n = *f;
  switch (n.kind()) {
    case NodeKind::Not: return simplified(NodeKind::Implies, parts[0], falsum());
    case NodeKind::And:
    case NodeKind::Or:
    case NodeKind::Implies: {
      const auto& b = as<BinaryFormula>(n);
      const NodePtr &left = parts[0], &right = parts[1];
      if (left == b.left() && right == b.right() && !is_verum(*left) && !is_verum(*right)) return f;
      return simplified(n.kind(), left, right);
    }
    case NodeKind::Iff:
      return simplified(NodeKind::And, simplified(NodeKind::Implies, parts[0], parts[1]),
                        simplified(NodeKind::Implies, parts[1], parts[0]));
    case NodeKind::Forall:
    case NodeKind::Exists: {
      const auto& q = as<core::Quantifier>(n);
      return parts[0] == q.body() ? f : core::Quantifier::make(n.kind(), q.variable(), parts[0]);
    }
    case NodeKind::ForallPred:
    case NodeKind::ExistsPred:
    case NodeKind::ForallFunc:
    case NodeKind::ExistsFunc: {
      const auto& q = as<core::SecondOrderQuantifier>(n);
      return parts[0] == q.body() ? f : core::SecondOrderQuantifier::make(n.kind(), q.variable(), parts[0]);
    }
    default: return f;  // atoms and terms
  }
}

// Normalises each distinct shared subformula once, so that a formula with
// shared subterms gives a result that shares them too.  The walk keeps its
// own stack (a formula may nest as deep as memory holds): a formula is
// rebuilt once its parts are, which wait on a stack of results.
class Normalizer {
 public:
  NodePtr of(const NodePtr& root) {
    if (is_leaf(*root)) return root;
    std::vector<Frame> frames{{&root, 0}};
    std::vector<NodePtr> done;  // the normal forms of the parts of the open frames, in order
    for (;;) {
      poller_.poll();
      Frame& top = frames.back();
      const Node& n = **top.formula;
      if (top.next < part_count(n)) {
        const NodePtr& c = part(n, top.next++);
        if (is_leaf(*c)) {
          done.push_back(c);  // normalised as it is; shared atoms would crowd the memo
        } else if (const NodePtr* known = memo_.find(c)) {
          done.push_back(*known);
        } else {
          frames.push_back({&c, 0});  // may move `top`
        }
        continue;
      }
      const std::size_t first = done.size() - part_count(n);
      NodePtr result = rebuilt(*top.formula, std::span<const NodePtr>(done).subspan(first));
      done.resize(first);
      const NodePtr& formula = *top.formula;
      frames.pop_back();
      if (frames.empty()) return result;
      done.push_back(memo_.store(formula, std::move(result)));
    }
  }

 private:
  struct Frame {
    const NodePtr* formula;
    std::size_t next;  // the next part to normalise
  };

  static bool is_leaf(const Node& n) { return part_count(n) == 0; }

  core::SharedNodeMemo<NodePtr> memo_;
  core::InterruptPoller poller_{core::InterruptPoller::PerThread{}};  // its clock starts at its first check
};

}  // namespace

NodePtr normalize_formula(const NodePtr& f) { return Normalizer().of(f); }

std::int64_t formula_weight(const Node& f) {
  core::RecursionGuard guard;
  switch (f.kind()) {
    case NodeKind::Not: return 1 + formula_weight(*as<core::Not>(f).operand());
    case NodeKind::And:
    case NodeKind::Or:
    case NodeKind::Implies:
      return 1 + formula_weight(*as<BinaryFormula>(f).left()) + formula_weight(*as<BinaryFormula>(f).right());
    case NodeKind::Iff:
      return 1 + 2 * (formula_weight(*as<BinaryFormula>(f).left()) + formula_weight(*as<BinaryFormula>(f).right()));
    case NodeKind::Forall:
    case NodeKind::Exists: return 1 + formula_weight(*as<core::Quantifier>(f).body());
    case NodeKind::ForallPred:
    case NodeKind::ExistsPred:
    case NodeKind::ForallFunc:
    case NodeKind::ExistsFunc: return 1 + formula_weight(*as<core::SecondOrderQuantifier>(f).body());
    default: return 1;
  }
}

}  // namespace constructive
