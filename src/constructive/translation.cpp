/*
 * Turns propositional intuitionistic formulas into first-order formulas about worlds. An atom p at
 * world w becomes p(w); negation and implication quantify over a fresh world variable reached
 * through R; conjunction and disjunction stay at the same world. frame_axioms adds reflexivity and
 * transitivity of R and one persistence axiom per atom. A TranslationProblem is built in two
 * steps: normalized_problem normalizes the target and premises and gathers their sorted, distinct
 * atom names, and translate_problem then fills in the first-order fields. translation_problem runs
 * both steps in order.
 */
#include "constructive/translation.hpp"

#include <algorithm>
#include <limits>
#include <stdexcept>
#include <string>
#include <string_view>

#include "constructive/common.hpp"
#include "core/exceptions.hpp"
#include "core/interrupt.hpp"
#include "core/parser.hpp"
#include "core/sorts.hpp"
#include "core/stack_guard.hpp"

namespace constructive {

// ---------------------------------------------------------------------------
// Relational translation
// ---------------------------------------------------------------------------
namespace {

// Gives the atom a single argument: the world at which it holds.
core::NodePtr atom_at(const std::string& name, const core::NodePtr& world) {
  return core::PredicateApp::make(core::Symbol(name), 1, {world});
}

core::NodePtr relation(const core::NodePtr& from, const core::NodePtr& to) {
  return core::PredicateApp::make(core::Symbol("R"), 2, {from, to});
}

core::NodePtr forall(const core::NodePtr& v, const core::NodePtr& body) {
  return core::Quantifier::make(core::NodeKind::Forall, v, body);
}

// A class name with its indefinite article: "an Equality", "a Forall".
std::string with_article(std::string_view name) {
  const bool vowel = !name.empty() && std::string_view("AEIOUaeiou").find(name.front()) != std::string_view::npos;
  return (vowel ? "an " : "a ") + std::string(name);
}

[[noreturn]] void refuse(const core::Node& f) {
  throw core::ValueError(
      std::string("the relational translation covers propositional formulas only; got ") +
      (f.kind() == core::NodeKind::PredicateApp ? "a PredicateApp with arguments" : with_article(f.class_name())) +
      ": " + core::to_string(f));
}

}  // namespace

namespace {

core::NodePtr translate(const core::NodePtr& f, const core::NodePtr& world, std::int64_t& counter);

}  // namespace

// formula_size_exact counts the formula as a tree, since translate unfolds shared subformulas. The
// check throws ValueError when that count does not fit 64 bits or exceeds kMaxTranslatedNodes.
core::NodePtr translate_ipc_to_fol(const core::NodePtr& f, const core::NodePtr& world, std::int64_t& counter) {
  // The translation writes out every occurrence of a shared subformula (each
  // implication below takes a world variable of its own).
  core::NodeCount size = core::formula_size_exact(*f);
  if (!size.fits_int64() || size.to_int64() > kMaxTranslatedNodes)
    throw core::ValueError("the formula is too large for the relational translation: " + size.decimal() +
                           " nodes as a tree, more than " + std::to_string(kMaxTranslatedNodes));
  return translate(f, world, counter);
}

namespace {

core::NodePtr translate(const core::NodePtr& f, const core::NodePtr& world, std::int64_t& counter) {
  core::RecursionGuard guard;
  // Falsum and verum are tested before the switch, so they map to the constants whatever their
  // node kind.
  if (is_falsum(*f)) return falsum();
  if (is_verum(*f)) return verum();
  switch (f->kind()) {
    case core::NodeKind::PredicateApp: {
      const auto& app = core::as<core::PredicateApp>(*f);
      if (app.arity() != 0 || !app.args().empty() || !app.pred().is_name()) refuse(*f);
      return atom_at(app.pred().name(), world);
    }
    case core::NodeKind::Not:
    case core::NodeKind::Implies: {
      // The variable takes the current counter, which then advances. For example, ¬p at w0 with
      // counter 1 becomes ∀x1 (R(w0,x1) → ¬p(x1)), leaving the counter at 2.
      core::NodePtr u = core::Variable::make(counter, core::VariableKind::INDIVIDUAL, core::ind_sort());
      if (counter == std::numeric_limits<std::int64_t>::max())
        throw std::overflow_error("the world variable counter runs past 64 bits");
      ++counter;
      core::NodePtr access = relation(world, u);
      if (f->kind() == core::NodeKind::Not) {
        core::NodePtr inner = translate(core::as<core::Not>(*f).operand(), u, counter);
        return forall(u, core::make_implies(access, core::make_not(inner)));
      }
      const auto& imp = core::as<core::BinaryFormula>(*f);
      // The left side is translated before the right, so variable numbers follow left-to-right
      // order. For example, p → q at w0 becomes ∀u1 (R(w0,u1) ∧ p(u1) → q(u1)).
      core::NodePtr left = translate(imp.left(), u, counter);
      core::NodePtr right = translate(imp.right(), u, counter);
      return forall(u, core::make_implies(core::make_and(access, left), right));
    }
    case core::NodeKind::And:
    case core::NodeKind::Or: {
      const auto& bin = core::as<core::BinaryFormula>(*f);
      // Conjunction and disjunction keep the world and rebuild the same connective from the
      // translated sides.
      core::NodePtr left = translate(bin.left(), world, counter);
      core::NodePtr right = translate(bin.right(), world, counter);
      return core::BinaryFormula::make(f->kind(), left, right);
    }
    // A biconditional is rewritten by normalize_formula and translated again at the same world.
    case core::NodeKind::Iff: return translate(normalize_formula(f), world, counter);
    // refuse never returns, so this case needs no return value.
    default: refuse(*f);
  }
}

// Adds the names below f to `out`; a shared subformula is walked once.
void collect_names(const core::NodePtr& f, std::vector<std::string>& out, core::SharedNodeMemo<bool>& seen) {
  core::RecursionGuard guard;
  if (seen.find(f)) return;
  switch (f->kind()) {
    case core::NodeKind::PredicateApp: {
      const std::string& name = core::as<core::PredicateApp>(*f).pred().name();
      // _bot and _top are not collected, because they stand for falsum and verum rather than
      // atoms.
      if (name != "_bot" && name != "_top" && std::find(out.begin(), out.end(), name) == out.end()) out.push_back(name);
      break;
    }
    case core::NodeKind::Not: collect_names(core::as<core::Not>(*f).operand(), out, seen); break;
    case core::NodeKind::And:
    case core::NodeKind::Or:
    case core::NodeKind::Implies:
    case core::NodeKind::Iff: {
      const auto& bin = core::as<core::BinaryFormula>(*f);
      collect_names(bin.left(), out, seen);
      collect_names(bin.right(), out, seen);
      break;
    }
    default: break;
  }
  seen.store(f, true);
}

}  // namespace

std::vector<std::string> predicate_names(const core::NodePtr& f) {
  std::vector<std::string> out;
  core::SharedNodeMemo<bool> seen;
  collect_names(f, out, seen);
  return out;
}

// names is taken by value because it is sorted and deduplicated in place. Variables 1, 2 and 3 are
// bound by each axiom's own foralls. For example, names {q, p, q} give reflexivity, transitivity,
// then ∀x∀y (p(x) ∧ R(x,y) → p(y)) and the same for q: four axioms.
std::vector<core::NodePtr> frame_axioms(std::vector<std::string> names) {
  core::NodePtr x = core::Variable::make(1, core::VariableKind::INDIVIDUAL, core::ind_sort());
  core::NodePtr y = core::Variable::make(2, core::VariableKind::INDIVIDUAL, core::ind_sort());
  core::NodePtr z = core::Variable::make(3, core::VariableKind::INDIVIDUAL, core::ind_sort());
  std::vector<core::NodePtr> out;
  out.push_back(forall(x, relation(x, x)));
  core::NodePtr rxy = relation(x, y), ryz = relation(y, z), rxz = relation(x, z);
  out.push_back(forall(x, forall(y, forall(z, core::make_implies(core::make_and(rxy, ryz), rxz)))));
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  core::InterruptPoller poller;  // a problem may have many names
  for (const auto& name : names) {
    poller.poll();
    // R is the relation and _bot and _top are constants, so none of them gets a persistence axiom.
    if (name == "R" || name == "_bot" || name == "_top") continue;
    core::NodePtr px = atom_at(name, x), py = atom_at(name, y);
    out.push_back(forall(x, forall(y, core::make_implies(core::make_and(px, rxy), py))));
  }
  return out;
}

// ---------------------------------------------------------------------------
// The problem
// ---------------------------------------------------------------------------
std::vector<core::NodePtr> TranslationProblem::engine_premises() const {
  // Frame axioms come first, followed by the translated premises.
  std::vector<core::NodePtr> out = frame_axioms;
  out.insert(out.end(), premises_fol.begin(), premises_fol.end());
  return out;
}

// Every translation is rooted at this constant world w0.
core::NodePtr root_world() { return core::Constant::make("w0", core::ind_sort()); }

TranslationProblem normalized_problem(const core::NodePtr& target, const std::vector<core::NodePtr>& premises) {
  TranslationProblem problem;
  // Only the propositional fields are filled here; translate_problem must run before the
  // first-order fields are used.
  problem.target_ipc = normalize_formula(target);
  for (const auto& p : premises) problem.premises_ipc.push_back(normalize_formula(p));
  std::vector<std::string>& names = problem.atom_names;
  names = predicate_names(problem.target_ipc);
  for (const auto& p : problem.premises_ipc)
    for (auto& n : predicate_names(p)) names.push_back(std::move(n));
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  return problem;
}

void translate_problem(TranslationProblem& problem) {
  const core::NodePtr world = root_world();
  auto translated = [&](const core::NodePtr& f) {
    // The counter restarts for each formula, since each formula binds its own world variables.
    std::int64_t counter = 1;
    return translate_ipc_to_fol(f, world, counter);
  };
  problem.target_fol = translated(problem.target_ipc);
  // Cleared first, so translating the same problem twice does not duplicate its premises.
  problem.premises_fol.clear();
  for (const auto& p : problem.premises_ipc) problem.premises_fol.push_back(translated(p));
  problem.frame_axioms = frame_axioms(problem.atom_names);
}

TranslationProblem translation_problem(const core::NodePtr& target, const std::vector<core::NodePtr>& premises) {
  TranslationProblem problem = normalized_problem(target, premises);
  translate_problem(problem);
  return problem;
}

}  // namespace constructive
