/*
 * Rebuilds, measures, renders and substitutes formula trees through a set of visitors.
 * Transformers visit every child and hand back the very same node when no child changed, so
 * untouched subtrees stay shared; only a rebuilt node is checked by the require_* functions, and
 * those checks obey one process-wide switch. The depth, size and free-variable visitors each route
 * a node through their memo with a quick whole-tree path and a per-node dispatch, and Measure or
 * FreeVariables pass their arithmetic to a host object when one is attached. Substitution renames
 * a first-order bound variable, or a second-order symbol variable, to a fresh one above every id
 * in sight whenever a replacement term that enters the body mentions it.
 */
#include "core/visitors.hpp"

#include <algorithm>
#include <atomic>
#include <limits>
#include <optional>
#include <stdexcept>
#include <typeinfo>

namespace core {

// Never returns; every call throws TypeError with the class name in its message, and
// ExportVisitor::visit passes "NoneType" for a null node.
void unsupported_node(const std::string& class_name) { throw TypeError("Unsupported AST node type: " + class_name); }

// Returns the next id and refuses at the int64 maximum, so the increment can never overflow; 41
// gives 42, and `what` names the kind of id in the error.
std::int64_t fresh_id_after(std::int64_t id, const char* what) {
  if (id == std::numeric_limits<std::int64_t>::max())
    throw ValueError(std::string("No fresh ") + what + " above " + std::to_string(id));
  return id + 1;
}

namespace {
// One relaxed atomic flag shared by all threads, on by default; only the require_* checks read it.
std::atomic<bool> g_rebuild_assertions{true};
}  // namespace

// Relaxed ordering makes the flag a plain on/off switch; it orders no other memory.
void set_rebuild_assertions(bool enabled) { g_rebuild_assertions.store(enabled, std::memory_order_relaxed); }

void require_term(const NodePtr& node) {
  // With checks switched off a rebuilt node is accepted without looking at it.
  if (!g_rebuild_assertions.load(std::memory_order_relaxed)) return;
  // A null child counts as a failure, the same as a child of the wrong category.
  if (!node || !node->is_term()) throw AssertionFailure();
}

void require_formula(const NodePtr& node) {
  if (!g_rebuild_assertions.load(std::memory_order_relaxed)) return;
  if (!node || !node->is_formula()) throw AssertionFailure();
}

void require_variable(const NodePtr& node) {
  if (!g_rebuild_assertions.load(std::memory_order_relaxed)) return;
  if (!node || node->kind() != NodeKind::Variable) throw AssertionFailure();
}

// ---------------------------------------------------------------------------
// ASTTransformer
// ---------------------------------------------------------------------------

NodePtr ASTTransformer::visit_variable(const NodeRef<Variable>& node) { return node; }
// Leaves are handed back as they are, so a parent comparing its children with == sees no change.
NodePtr ASTTransformer::visit_constant(const NodeRef<Constant>& node) { return node; }

// Visits every argument left to right and appends each result; new_args starts empty, so it ends
// exactly as long as the argument list. True means at least one result differs under ==, the test
// the other rebuilders apply to their children.
bool ASTTransformer::transform_arguments(const Application& app, std::vector<NodePtr>& new_args) {
  new_args.reserve(app.args().size());
  for (const auto& arg : app.args()) new_args.push_back(visit(arg));
  return !std::equal(new_args.begin(), new_args.end(), app.args().begin());
}

// The new arguments that are terms, in order; anything else is left out, so
// that the arity check of the rebuilt application refuses the node.
static std::vector<NodePtr> term_arguments(std::vector<NodePtr> args) {
  // Drops null results and results that are not terms; the original arity is still passed to make,
  // so any dropped argument leaves the count short.
  std::erase_if(args, [](const NodePtr& a) { return !a || !a->is_term(); });
  return args;
}

NodePtr ASTTransformer::visit_function_app(const NodeRef<FunctionApp>& node) {
  std::vector<NodePtr> args;
  // An application whose arguments all came back unchanged is returned itself, not a copy.
  if (!transform_arguments(*node, args)) return node;
  return FunctionApp::make(node->func(), node->arity(), term_arguments(std::move(args)), node->return_sort());
}

NodePtr ASTTransformer::visit_predicate_app(const NodeRef<PredicateApp>& node) {
  std::vector<NodePtr> args;
  if (!transform_arguments(*node, args)) return node;
  return PredicateApp::make(node->pred(), node->arity(), term_arguments(std::move(args)));
}

NodePtr ASTTransformer::visit_equality(const NodeRef<Equality>& node) {
  NodePtr left = visit(node->left());
  NodePtr right = visit(node->right());
  // The checks run only on the rebuild path, so an unchanged equality is never examined.
  if (left == node->left() && right == node->right()) return node;
  require_term(left);
  require_term(right);
  return Equality::make(std::move(left), std::move(right));
}

NodePtr ASTTransformer::visit_not(const NodeRef<Not>& node) {
  NodePtr operand = visit(node->operand());
  if (operand == node->operand()) return node;
  require_formula(operand);
  return Not::make(std::move(operand));
}

// Serves all four binary connectives: the node's own kind goes to make, so an Or is rebuilt as an
// Or.
NodePtr ASTTransformer::rebuild_binary(const NodeRef<BinaryFormula>& node) {
  NodePtr left = visit(node->left());
  NodePtr right = visit(node->right());
  if (left == node->left() && right == node->right()) return node;
  require_formula(left);
  require_formula(right);
  return BinaryFormula::make(node->kind(), std::move(left), std::move(right));
}

NodePtr ASTTransformer::visit_and(const NodeRef<And>& node) { return rebuild_binary(node); }
NodePtr ASTTransformer::visit_or(const NodeRef<Or>& node) { return rebuild_binary(node); }
NodePtr ASTTransformer::visit_implies(const NodeRef<Implies>& node) { return rebuild_binary(node); }
NodePtr ASTTransformer::visit_iff(const NodeRef<Iff>& node) { return rebuild_binary(node); }

NodePtr ASTTransformer::rebuild_quantifier(const NodeRef<Quantifier>& node) {
  // The bound variable is visited like any child, so a transformer that replaces variables reaches
  // it too; require_variable then rejects a replacement that is not a variable.
  NodePtr variable = visit(node->variable());
  NodePtr body = visit(node->body());
  if (variable == node->variable() && body == node->body()) return node;
  require_variable(variable);
  require_formula(body);
  return Quantifier::make(node->kind(), std::move(variable), std::move(body));
}

NodePtr ASTTransformer::visit_forall(const NodeRef<Forall>& node) { return rebuild_quantifier(node); }
NodePtr ASTTransformer::visit_exists(const NodeRef<Exists>& node) { return rebuild_quantifier(node); }

// The symbol variable of a second-order binder is not visited; it is carried over unchanged and
// only the body is transformed.
NodePtr ASTTransformer::rebuild_second_order(const NodeRef<SecondOrderQuantifier>& node) {
  NodePtr body = visit(node->body());
  if (body == node->body()) return node;
  require_formula(body);
  return SecondOrderQuantifier::make(node->kind(), node->variable(), std::move(body));
}

NodePtr ASTTransformer::visit_forall_pred(const NodeRef<ForallPred>& node) { return rebuild_second_order(node); }
NodePtr ASTTransformer::visit_exists_pred(const NodeRef<ExistsPred>& node) { return rebuild_second_order(node); }
NodePtr ASTTransformer::visit_forall_func(const NodeRef<ForallFunc>& node) { return rebuild_second_order(node); }
NodePtr ASTTransformer::visit_exists_func(const NodeRef<ExistsFunc>& node) { return rebuild_second_order(node); }

// ---------------------------------------------------------------------------
// Measure
// ---------------------------------------------------------------------------

Measure Measure::of(BigInt value) {
  // Values that fit int64 are kept inline; only larger ones go into a shared, immutable Extra with
  // no host.
  if (value.fits_int64()) return Measure(value.to_int64());
  Measure out;
  out.extra_ = std::make_shared<const Extra>(Extra{std::move(value), nullptr});
  return out;
}

// A host on either side does the work, a's host taking precedence; otherwise the big-integer sum
// goes back through of(), so a result that fits int64 is stored small again.
Measure Measure::add_slowly(const Measure& a, const Measure& b) {
  if (a.host() || b.host()) return (a.host() ? a.host() : b.host())->plus(a, b);
  return Measure::of(a.integer() + b.integer());
}

Measure Measure::larger_slowly(const Measure& current, const Measure& candidate) {
  // A host on either side decides; between two plain integers a tie keeps `current`, since only a
  // strictly greater candidate replaces it (5 against 5 keeps the first).
  if (current.host() || candidate.host())
    return (current.host() ? current.host() : candidate.host())->larger(current, candidate);
  return candidate.integer() > current.integer() ? candidate : current;
}

bool operator==(const Measure& a, const Measure& b) {
  if (a.host() || b.host()) return a.host() == b.host();
  // of() stores every value that fits int64 inline, so a small and a wide measure can never hold
  // the same number.
  if (a.is_small() != b.is_small()) return false;
  return a.is_small() ? a.small_ == b.small_ : *a.wide() == *b.wide();
}

std::string Measure::to_string() const {
  // A host-backed measure has no digits of its own to show.
  if (host()) return "<host value>";
  return is_small() ? std::to_string(small_) : wide()->decimal();
}

// ---------------------------------------------------------------------------
// DepthVisitor
// ---------------------------------------------------------------------------

namespace {

// Measure addition, so a depth or size that passes int64 continues as a big integer instead of
// wrapping.
Measure one_more(const Measure& measure) { return Measure(1) + measure; }

// Calls `f` with each child of a node that the measures count, the bound
// variable of a first-order quantifier included (its depth, 1, never
// decides the depth of the quantifier).
template <class F>
void for_each_measured_child(const Node& n, const F& f) {
  // Leaves call f zero times; the default branch treats every remaining kind as a second-order
  // quantifier and measures only its body.
  switch (n.kind()) {
    case NodeKind::Variable:
    case NodeKind::Constant: return;
    case NodeKind::FunctionApp:
    case NodeKind::PredicateApp:
      for (const auto& arg : as_application(n)->args()) f(*arg);
      return;
    case NodeKind::Equality: f(*as<Equality>(n).left()), f(*as<Equality>(n).right()); return;
    case NodeKind::Not: f(*as<Not>(n).operand()); return;
    case NodeKind::And:
    case NodeKind::Or:
    case NodeKind::Implies:
    case NodeKind::Iff: f(*as<BinaryFormula>(n).left()), f(*as<BinaryFormula>(n).right()); return;
    case NodeKind::Forall:
    case NodeKind::Exists: f(*as<Quantifier>(n).variable()), f(*as<Quantifier>(n).body()); return;
    default: f(*as<SecondOrderQuantifier>(n).body()); return;
  }
}

// The depth or size of a tree by direct recursion, for a measure that runs
// its own operations: no virtual call and no Measure per node.  Gives up
// (null) after a bounded number of steps, so that a heavily shared formula
// goes the way that measures each shared subtree once; within the bound no
// sum can leave the 64-bit range.
class QuickMeasure {
 public:
  enum class Rule { Deepest, Sum };
  // Each instance keeps its own step count, so a fresh one is built for every tree measured.
  explicit QuickMeasure(Rule rule) : rule_(rule) {}

  std::optional<std::int64_t> of(const NodePtr& node) {
    // Null and an exceeded budget both answer "no quick result", leaving the node to the memoised
    // per-node path.
    if (!node) return std::nullopt;
    try {
      return measure(*node);
    } catch (const OverBudget&) {
      return std::nullopt;
    }
  }

 private:
  struct OverBudget {};

  // Every node counted costs a step, including a shared subtree met again, which is why a heavily
  // shared formula runs out of budget.
  std::int64_t measure(const Node& n) {
    if (++steps_ > limits::kQuickMeasureSteps) throw OverBudget{};
    RecursionGuard guard;
    // Starting from 0 gives a leaf 1; children of size 1 and 3 give 1+3+1 = 5 under Sum and
    // max(1,3)+1 = 4 under Deepest.
    std::int64_t combined = 0;
    for_each_measured_child(n, [&](const Node& child) {
      std::int64_t m = measure(child);
      combined = rule_ == Rule::Sum ? combined + m : std::max(combined, m);
    });
    return combined + 1;
  }

  Rule rule_;
  std::int64_t steps_ = 0;
};

}  // namespace

Measure DepthVisitor::visit(const NodePtr& node) {
  // The memo receives whether this visitor overrides its own operations, the quick depth for the
  // whole tree and the per-node dispatch.
  return memo_.visit(
      node, runs_own_operations(*this), [&] { return QuickMeasure(QuickMeasure::Rule::Deepest).of(node); },
      [&] { return dispatch(node); });
}

// The rule of max(): the first argument's measure, replaced by each later
// one that is greater.
Measure DepthVisitor::deepest_argument(const Application& app) {
  // An application with no arguments is as deep as a leaf; f(x, g(y)) takes max(1, 2) + 1 = 3.
  if (app.args().empty()) return 1;
  Measure deepest = visit(app.args().front());
  for (std::size_t i = 1; i < app.args().size(); ++i) deepest = Measure::larger(deepest, visit(app.args()[i]));
  return one_more(deepest);
}

Measure DepthVisitor::deeper_side(const NodePtr& left, const NodePtr& right) {
  // The left side is measured in its own statement because C++ leaves the order of evaluating
  // function arguments unspecified; this fixes left-before-right for visitors with side effects.
  Measure l = visit(left);
  return one_more(Measure::larger(l, visit(right)));
}

Measure DepthVisitor::visit_variable(const NodeRef<Variable>&) { return 1; }
Measure DepthVisitor::visit_constant(const NodeRef<Constant>&) { return 1; }
Measure DepthVisitor::visit_function_app(const NodeRef<FunctionApp>& node) { return deepest_argument(*node); }
Measure DepthVisitor::visit_predicate_app(const NodeRef<PredicateApp>& node) { return deepest_argument(*node); }
Measure DepthVisitor::visit_equality(const NodeRef<Equality>& node) { return deeper_side(node->left(), node->right()); }
Measure DepthVisitor::visit_not(const NodeRef<Not>& node) { return one_more(visit(node->operand())); }
Measure DepthVisitor::visit_and(const NodeRef<And>& node) { return deeper_side(node->left(), node->right()); }
Measure DepthVisitor::visit_or(const NodeRef<Or>& node) { return deeper_side(node->left(), node->right()); }
Measure DepthVisitor::visit_implies(const NodeRef<Implies>& node) { return deeper_side(node->left(), node->right()); }
Measure DepthVisitor::visit_iff(const NodeRef<Iff>& node) { return deeper_side(node->left(), node->right()); }
// The bound variable is not measured: a first-order quantifier is one deeper than its body.
Measure DepthVisitor::visit_forall(const NodeRef<Forall>& node) { return one_more(visit(node->body())); }
Measure DepthVisitor::visit_exists(const NodeRef<Exists>& node) { return one_more(visit(node->body())); }
Measure DepthVisitor::visit_forall_pred(const NodeRef<ForallPred>& node) { return one_more(visit(node->body())); }
Measure DepthVisitor::visit_exists_pred(const NodeRef<ExistsPred>& node) { return one_more(visit(node->body())); }
Measure DepthVisitor::visit_forall_func(const NodeRef<ForallFunc>& node) { return one_more(visit(node->body())); }
Measure DepthVisitor::visit_exists_func(const NodeRef<ExistsFunc>& node) { return one_more(visit(node->body())); }

// ---------------------------------------------------------------------------
// SizeVisitor
// ---------------------------------------------------------------------------

Measure SizeVisitor::visit(const NodePtr& node) {
  // Same routing as DepthVisitor::visit, with the quick path summing instead of taking the
  // deepest.
  return memo_.visit(
      node, runs_own_operations(*this), [&] { return QuickMeasure(QuickMeasure::Rule::Sum).of(node); },
      [&] { return dispatch(node); });
}

// One for the application plus the sum of its argument sizes; f() is 1, f(x, y) is 3.
Measure SizeVisitor::argument_sizes(const Application& app) {
  Measure total = 0;
  for (const auto& arg : app.args()) total = total + visit(arg);
  return one_more(total);
}

// 1 + left + right, with left visited first for the same ordering reason as deeper_side; x = y
// gives 3.
Measure SizeVisitor::both_sides(const NodePtr& left, const NodePtr& right) {
  Measure l = one_more(visit(left));
  return l + visit(right);
}

Measure SizeVisitor::visit_variable(const NodeRef<Variable>&) { return 1; }
Measure SizeVisitor::visit_constant(const NodeRef<Constant>&) { return 1; }
Measure SizeVisitor::visit_function_app(const NodeRef<FunctionApp>& node) { return argument_sizes(*node); }
Measure SizeVisitor::visit_predicate_app(const NodeRef<PredicateApp>& node) { return argument_sizes(*node); }
Measure SizeVisitor::visit_equality(const NodeRef<Equality>& node) { return both_sides(node->left(), node->right()); }
Measure SizeVisitor::visit_not(const NodeRef<Not>& node) { return one_more(visit(node->operand())); }
Measure SizeVisitor::visit_and(const NodeRef<And>& node) { return both_sides(node->left(), node->right()); }
Measure SizeVisitor::visit_or(const NodeRef<Or>& node) { return both_sides(node->left(), node->right()); }
Measure SizeVisitor::visit_implies(const NodeRef<Implies>& node) { return both_sides(node->left(), node->right()); }
Measure SizeVisitor::visit_iff(const NodeRef<Iff>& node) { return both_sides(node->left(), node->right()); }
// A first-order binder counts its variable: forall x. P(x) is 1 + 1 + 2 = 4.
Measure SizeVisitor::visit_forall(const NodeRef<Forall>& node) { return both_sides(node->variable(), node->body()); }
Measure SizeVisitor::visit_exists(const NodeRef<Exists>& node) { return both_sides(node->variable(), node->body()); }
// A second-order binder's symbol variable is not a node here, so only the body and the binder
// itself count.
Measure SizeVisitor::visit_forall_pred(const NodeRef<ForallPred>& node) { return one_more(visit(node->body())); }
Measure SizeVisitor::visit_exists_pred(const NodeRef<ExistsPred>& node) { return one_more(visit(node->body())); }
Measure SizeVisitor::visit_forall_func(const NodeRef<ForallFunc>& node) { return one_more(visit(node->body())); }
Measure SizeVisitor::visit_exists_func(const NodeRef<ExistsFunc>& node) { return one_more(visit(node->body())); }

// ---------------------------------------------------------------------------
// FreeVariableCollector
// ---------------------------------------------------------------------------

FreeVariables FreeVariables::unite(FreeVariables a, const FreeVariables& b) {
  // `a` is taken by value and filled in place; with a host on either side that host unites the two
  // instead, a's host taking precedence.
  if (a.host_ || b.host_) return (a.host_ ? a.host_ : b.host_)->unite(a, b);
  a.vars_.insert_all(b.vars_);
  return a;
}

// Only `a` can carry a host here, and that host performs the removal.
FreeVariables FreeVariables::without(FreeVariables a, const VariablePtr& var) {
  if (a.host_) return a.host_->without(a, var);
  a.vars_.erase(var);
  return a;
}

FreeVariables FreeVariableCollector::visit(const NodePtr& node) {
  // The quick path answers for any non-null node from free_variables; a null node is left to
  // dispatch.
  auto quick = [&]() -> std::optional<FreeVariables> {
    if (!node) return std::nullopt;
    return free_variables(node);
  };
  return memo_.visit(node, runs_own_operations(*this), quick, [&] { return dispatch(node); });
}

FreeVariables FreeVariableCollector::union_of(const NodePtr& left, const NodePtr& right) {
  FreeVariables l = visit(left);
  // Left is collected first so the visiting order does not depend on how the compiler orders
  // arguments.
  return FreeVariables::unite(std::move(l), visit(right));
}

FreeVariables FreeVariableCollector::of_arguments(const Application& app) {
  FreeVariables out = VarSet();
  // Moving the running set into unite lets it grow in place instead of being copied for each
  // argument.
  for (const auto& arg : app.args()) out = FreeVariables::unite(std::move(out), visit(arg));
  return out;
}

FreeVariables FreeVariableCollector::without_bound(const Quantifier& q) {
  // The bound variable is removed from the body's set only; the binder's own variable is never
  // visited here.
  return FreeVariables::without(visit(q.body()), q.variable());
}

FreeVariables FreeVariableCollector::visit_variable(const NodeRef<Variable>& node) {
  VarSet out;
  out.insert(node);
  return out;
}
FreeVariables FreeVariableCollector::visit_constant(const NodeRef<Constant>&) { return VarSet(); }
FreeVariables FreeVariableCollector::visit_function_app(const NodeRef<FunctionApp>& node) {
  return of_arguments(*node);
}
FreeVariables FreeVariableCollector::visit_predicate_app(const NodeRef<PredicateApp>& node) {
  return of_arguments(*node);
}
FreeVariables FreeVariableCollector::visit_equality(const NodeRef<Equality>& node) {
  return union_of(node->left(), node->right());
}
FreeVariables FreeVariableCollector::visit_not(const NodeRef<Not>& node) { return visit(node->operand()); }
FreeVariables FreeVariableCollector::visit_and(const NodeRef<And>& node) {
  return union_of(node->left(), node->right());
}
FreeVariables FreeVariableCollector::visit_or(const NodeRef<Or>& node) { return union_of(node->left(), node->right()); }
FreeVariables FreeVariableCollector::visit_implies(const NodeRef<Implies>& node) {
  return union_of(node->left(), node->right());
}
FreeVariables FreeVariableCollector::visit_iff(const NodeRef<Iff>& node) {
  return union_of(node->left(), node->right());
}
FreeVariables FreeVariableCollector::visit_forall(const NodeRef<Forall>& node) { return without_bound(*node); }
FreeVariables FreeVariableCollector::visit_exists(const NodeRef<Exists>& node) { return without_bound(*node); }
// Second-order binders bind symbol variables, not first-order ones, so the body's free variables
// pass through unchanged.
FreeVariables FreeVariableCollector::visit_forall_pred(const NodeRef<ForallPred>& node) { return visit(node->body()); }
FreeVariables FreeVariableCollector::visit_exists_pred(const NodeRef<ExistsPred>& node) { return visit(node->body()); }
FreeVariables FreeVariableCollector::visit_forall_func(const NodeRef<ForallFunc>& node) { return visit(node->body()); }
FreeVariables FreeVariableCollector::visit_exists_func(const NodeRef<ExistsFunc>& node) { return visit(node->body()); }

// ---------------------------------------------------------------------------
// ExportVisitor
// ---------------------------------------------------------------------------

ExportVisitor::ExportVisitor(std::string notation) : notation(std::move(notation)) { parse_notation(this->notation); }

Notation ExportVisitor::current_notation() const {
  // Any notation string other than these two renders as infix.
  if (notation == "prefix") return Notation::Prefix;
  if (notation == "latex") return Notation::Latex;
  return Notation::Infix;
}

std::string ExportVisitor::visit(const NodePtr& node) {
  // Where no operation is overridden the printer renders the whole tree in
  // one pass, without a text per node.
  if (!runs_own_operations(*this)) return dispatch(node);
  // Once operations are overridden, a null node cannot be rendered and raises TypeError.
  if (!node) unsupported_node("NoneType");
  return render(*node, current_notation());
}

// Renders this one node and sends each child back through visit, so an overridden operation
// applies at every level below.
std::string ExportVisitor::render_one(const Node& node) {
  struct ThroughVisit final : ChildRenderer {
    explicit ThroughVisit(ExportVisitor& v) : visitor(v) {}
    void render(const NodePtr& child, std::string& out) override { out += visitor.visit(child); }
    ExportVisitor& visitor;
  } children(*this);
  std::string out;
  render_node(node, current_notation(), children, out);
  return out;
}

// Every visit operation the macro lists becomes a call of render_one on its node.
#define CORE_EXPORT_OPERATION(op, Class) \
  std::string ExportVisitor::op(const NodeRef<Class>& node) { return render_one(*node); }
CORE_VISIT_OPERATIONS(CORE_EXPORT_OPERATION)
#undef CORE_EXPORT_OPERATION

// ---------------------------------------------------------------------------
// LightSubstitutionTransformer
// ---------------------------------------------------------------------------

NodePtr LightSubstitutionTransformer::visit_forall(const NodeRef<Forall>& node) { return substitute_quantifier(node); }
// Both first-order binders share substitute_quantifier; other nodes take the inherited visits.
NodePtr LightSubstitutionTransformer::visit_exists(const NodeRef<Exists>& node) { return substitute_quantifier(node); }

namespace {

// Entries are compared with equal on the variables, so a key equal to the bound variable is
// dropped even when it is a different object.
VariableMapping without_key(const VariableMapping& mapping, const VariablePtr& key) {
  VariableMapping out;
  for (const auto& [k, v] : mapping.entries())
    if (!equal(*k, *key)) out.set(k, v);
  return out;
}

// One above the largest id of the given variables.
std::int64_t next_id(const VarSet& vars) {
  // Starts at the int64 minimum, so an empty set gives the minimum plus one rather than failing.
  std::int64_t largest = std::numeric_limits<std::int64_t>::min();
  for (const auto& v : vars) largest = std::max(largest, v->id());
  return fresh_id_after(largest);
}

}  // namespace

// Keeps the bound variable unless a replacement term mentions it; then the
// bound variable is first renamed to a fresh one in the body (a full
// capture-avoiding pass) and the substitution follows with the whole mapping.
NodePtr LightSubstitutionTransformer::substitute_quantifier(const NodeRef<Quantifier>& node) {
  const VariablePtr& bound = node->variable();
  // The entry for the bound variable is skipped because that entry never reaches the body.
  VarSet replacement_free;
  for (const auto& [key, term] : mapping.entries())
    if (!equal(*key, *bound)) replacement_free.insert_all(FreeVariableCollector::of(term));

  // No replacement mentions the bound variable, so the body is substituted with that variable's
  // own entry removed and the binder is kept.
  if (!replacement_free.contains(bound)) {
    NodePtr body = LightSubstitutionTransformer(without_key(mapping, bound)).visit(node->body());
    require_formula(body);
    return Quantifier::make(node->kind(), bound, std::move(body));
  }

  // The fresh id must beat the body's free variables, the replacements' free variables and every
  // mapping key, so it can clash with none of them.
  VarSet in_sight = FreeVariableCollector::of(node->body());
  in_sight.insert_all(replacement_free);
  for (const auto& entry : mapping.entries()) in_sight.insert(entry.first);
  VariablePtr fresh = Variable::make(next_id(in_sight), bound->var_kind(), bound->sort());

  // Example: with mapping {y -> x}, forall x. P(x, y) has x in replacement_free; x becomes a fresh
  // x' in the body, and the full mapping then gives forall x'. P(x', x).
  NodePtr renamed = LightSubstitutionTransformer({{bound, fresh}}).visit(node->body());
  require_formula(renamed);
  // The whole mapping is safe now: the old bound variable no longer occurs free in `renamed`, so
  // its entry has nothing to replace.
  NodePtr body = visit(renamed);
  require_formula(body);
  return Quantifier::make(node->kind(), std::move(fresh), std::move(body));
}

// ---------------------------------------------------------------------------
// CaptureAvoidingSubstitution: the variable operation and the second-order
// binders, renamed where a replacement term that enters the body mentions
// their symbol variable.
// ---------------------------------------------------------------------------

NodePtr CaptureAvoidingSubstitution::visit_variable(const NodeRef<Variable>& node) {
  // A variable without a replacement is returned itself, keeping the subtree shared.
  const NodePtr* term = replacement(node);
  return term ? *term : node;
}

namespace {

// A named symbol never matches; a symbol variable matches by value, not by pointer.
bool same_symbol(const Symbol& s, const SymbolVariable& v) { return !s.is_name() && *s.variable() == v; }

// Visits every symbol variable that stands as the symbol of an application
// or as the variable of a second-order quantifier.  A subtree met again (a
// shared one) holds the same symbol variables and is passed over.
template <typename F>
void for_each_symbol_variable(const NodePtr& node, const F& f, SharedNodeMemo<bool>& seen) {
  // A node is stored as seen only after its children, and any node already in `seen` is skipped
  // along with its subtree.
  RecursionGuard guard;
  if (seen.find(node)) return;
  // An application reports its symbol variable before its arguments; a second-order binder reports
  // the variable it binds.
  if (const Application* app = as_application(*node)) {
    if (!app->symbol().is_name()) f(*app->symbol().variable());
  } else if (is_second_order(node->kind())) {
    f(*as<SecondOrderQuantifier>(*node).variable());
  }
  for_each_child(*node, [&](const auto& child) { for_each_symbol_variable(child, f, seen); });
  seen.store(node, true);
}

template <typename F>
void for_each_symbol_variable(const NodePtr& node, const F& f) {
  SharedNodeMemo<bool> seen;
  for_each_symbol_variable(node, f, seen);
}

// Bound occurrences count as well as free ones, and the walk goes on after the first hit.
bool mentions_symbol(const NodePtr& node, const SymbolVariable& v) {
  bool found = false;
  for_each_symbol_variable(node, [&](const SymbolVariable& s) { found = found || s == v; });
  return found;
}

// Replaces a free symbol variable by another in the symbols of applications.
class SymbolRenamer final : public ASTTransformer {
 public:
  SymbolRenamer(SymbolVariablePtr from, SymbolVariablePtr to) : from_(std::move(from)), to_(std::move(to)) {}

  // The result depends on the node alone: each shared subtree is renamed once.
  NodePtr visit(const NodePtr& node) override {
    // `from_` and `to_` are fixed per instance, so a shared subtree renamed once can be reused
    // wherever it recurs.
    return shared_.through(node, true, [&] { return dispatch(node); });
  }

  NodePtr visit_function_app(const NodeRef<FunctionApp>& node) override {
    // The arguments are renamed first; the original node's symbol is tested, and the rebuilt node
    // keeps the same symbol, so the check holds for both.
    NodePtr rebuilt = ASTTransformer::visit_function_app(node);
    if (!same_symbol(node->func(), *from_)) return rebuilt;
    const auto& app = as<FunctionApp>(*rebuilt);
    return FunctionApp::make(Symbol(to_), app.arity(), app.args(), app.return_sort());
  }
  NodePtr visit_predicate_app(const NodeRef<PredicateApp>& node) override {
    NodePtr rebuilt = ASTTransformer::visit_predicate_app(node);
    if (!same_symbol(node->pred(), *from_)) return rebuilt;
    const auto& app = as<PredicateApp>(*rebuilt);
    return PredicateApp::make(Symbol(to_), app.arity(), app.args());
  }
  NodePtr visit_forall_pred(const NodeRef<ForallPred>& node) override { return scoped(node); }
  NodePtr visit_exists_pred(const NodeRef<ExistsPred>& node) override { return scoped(node); }
  NodePtr visit_forall_func(const NodeRef<ForallFunc>& node) override { return scoped(node); }
  NodePtr visit_exists_func(const NodeRef<ExistsFunc>& node) override { return scoped(node); }

 private:
  // An inner binder of the same symbol variable shadows it.
  NodePtr scoped(const NodeRef<SecondOrderQuantifier>& node) {
    // A binder of the same symbol variable starts a new scope: its whole subtree is returned
    // untouched.
    if (*node->variable() == *from_) return node;
    return rebuild_second_order(node);
  }
  SymbolVariablePtr from_, to_;
  SharedSubtreeMemo<NodePtr> shared_ = SharedSubtreeMemo<NodePtr>::building();
};

}  // namespace

NodePtr rename_symbol_variable(const NodePtr& node, const SymbolVariablePtr& from, const SymbolVariablePtr& to) {
  // A new renamer per call, so its memo of shared subtrees lives only for this one tree.
  return SymbolRenamer(from, to).visit(node);
}

SymbolVariablePtr fresh_symbol_variable(const SymbolVariable& bound, const std::vector<NodePtr>& in_sight) {
  // Starting from the bound index keeps the fresh index above it even when nothing else is in
  // sight.
  std::int64_t largest = bound.index();
  for (const auto& node : in_sight)
    for_each_symbol_variable(node, [&](const SymbolVariable& s) {
      if (s.kind() == bound.kind()) largest = std::max(largest, s.index());
    });
  // Example: binding X2 with X5 and F9 in sight counts only X5, giving index 6 and the name X6.
  std::int64_t index = fresh_id_after(largest, "symbol variable index");
  // Named as sol.ast_ext names a variable built without a name.
  std::string name(1, bound.kind() == SymbolVariable::Kind::Predicate ? 'X' : 'F');
  name += std::to_string(index);
  return std::make_shared<const SymbolVariable>(bound.kind(), index, bound.arity(), std::move(name));
}

NodePtr CaptureAvoidingSubstitution::substitute_second_order(const NodeRef<SecondOrderQuantifier>& node) {
  const SymbolVariable& bound = *node->variable();
  // Only replacements of variables free in the body can enter it, so only those are checked and
  // added to `in_sight`.
  VarSet body_free = free_variables_of(node->body());
  std::vector<NodePtr> in_sight{node->body()};
  bool captures = false;
  for (const auto& var : body_free) {
    const NodePtr* term = replacement(var);
    if (!term) continue;
    in_sight.push_back(*term);
    captures = captures || mentions_symbol(*term, bound);
  }
  // No replacement mentions the bound symbol variable, so the binder is kept and only its body is
  // substituted.
  if (!captures) return rebuild_second_order(node);

  SymbolVariablePtr fresh = fresh_symbol_variable(bound, in_sight);
  // The renamed body holds no occurrence the replacements could be captured by; the substitution
  // then runs on it.
  NodePtr renamed = rename_symbol_variable(node->body(), node->variable(), fresh);
  NodePtr body = visit(renamed);
  require_formula(body);
  return SecondOrderQuantifier::make(node->kind(), std::move(fresh), std::move(body));
}

NodePtr CaptureAvoidingSubstitution::visit_forall_pred(const NodeRef<ForallPred>& node) {
  return substitute_second_order(node);
}
NodePtr CaptureAvoidingSubstitution::visit_exists_pred(const NodeRef<ExistsPred>& node) {
  return substitute_second_order(node);
}
NodePtr CaptureAvoidingSubstitution::visit_forall_func(const NodeRef<ForallFunc>& node) {
  return substitute_second_order(node);
}
NodePtr CaptureAvoidingSubstitution::visit_exists_func(const NodeRef<ExistsFunc>& node) {
  return substitute_second_order(node);
}

}  // namespace core
