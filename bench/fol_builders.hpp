// Building first-order formulas in a few characters, and writing them as
// TPTP text for a peer prover: shared by the benchmarks that run the
// classical engine beside E.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "core/ast.hpp"
#include "core/visitors.hpp"

namespace fol {

using core::NodeKind;
using core::NodePtr;

// Builds first-order formulas through short helpers over the core node makers, each taking arity
// from its argument count. It renders a formula tree as TPTP fof text by recursing over node
// kinds, and wraps premises and a target as a problem: axiom lines, then one conjecture line.
// Every symbol name passes through quoted, so the same name at different arities prints as
// different TPTP symbols.
inline NodePtr pred(const std::string& name, std::vector<NodePtr> args) {
  auto n = args.size();
  return core::PredicateApp::make(name, static_cast<std::int64_t>(n), std::move(args));
}
inline NodePtr forall(const core::VariablePtr& v, NodePtr body) {
  return core::Quantifier::make(NodeKind::Forall, v, std::move(body));
}
// Variables are identified only by their integer id; tptp prints V(3) as X3.
inline NodePtr V(int i) { return core::Variable::make(i); }
inline NodePtr K(const char* name) { return core::Constant::make(name); }
inline NodePtr fn(const char* f, std::vector<NodePtr> args) {
  auto n = args.size();
  return core::FunctionApp::make(f, static_cast<std::int64_t>(n), std::move(args));
}
// all and some build the variable from its id, so the same id in the body names the bound
// variable.
inline NodePtr all(int i, NodePtr body) { return forall(core::Variable::make(i), std::move(body)); }
inline NodePtr some(int i, NodePtr body) {
  return core::Quantifier::make(NodeKind::Exists, core::Variable::make(i), std::move(body));
}
inline NodePtr eq(NodePtr a, NodePtr b) { return core::Equality::make(std::move(a), std::move(b)); }
inline NodePtr imp(NodePtr a, NodePtr b) { return core::make_implies(std::move(a), std::move(b)); }
inline NodePtr conj(NodePtr a, NodePtr b) { return core::make_and(std::move(a), std::move(b)); }
inline NodePtr disj(NodePtr a, NodePtr b) { return core::make_or(std::move(a), std::move(b)); }
inline NodePtr iff(NodePtr a, NodePtr b) { return core::make_iff(std::move(a), std::move(b)); }
inline NodePtr neg(NodePtr a) { return core::make_not(std::move(a)); }
inline NodePtr P1(const char* p, NodePtr a) { return pred(p, {std::move(a)}); }
inline NodePtr P2(const char* p, NodePtr a, NodePtr b) { return pred(p, {std::move(a), std::move(b)}); }

// A TPTP name for a symbol: names of different arities stay apart; quotes allow any name.
inline std::string quoted(const std::string& name, std::int64_t arity) {
  // Examples: quoted("P", 2) gives 'P_2' and quoted("c", 0) gives 'c', so P/1 and P/2 print as
  // 'P_1' and 'P_2'.
  std::string out = "'" + name;
  if (arity > 0) out += "_" + std::to_string(arity);
  return out + "'";
}

// The formula in TPTP's fof syntax.
inline std::string tptp(const NodePtr& f) {
  switch (f->kind()) {
    case NodeKind::Variable: return "X" + std::to_string(core::as<core::Variable>(*f).id());
    case NodeKind::Constant: return quoted(core::as<core::Constant>(*f).name(), 0);
    case NodeKind::FunctionApp:
    case NodeKind::PredicateApp: {
      const core::Application* a = core::as_application(*f);
      const std::string& name = a->symbol().name();
      // Only nullary predicates named _bot and _top become TPTP's $false and $true; any other
      // application with those names is quoted as usual.
      if (f->kind() == NodeKind::PredicateApp && a->args().empty()) {
        if (name == "_bot") return "$false";
        if (name == "_top") return "$true";
      }
      std::string out = quoted(name, a->arity());
      // A nullary symbol prints bare, e.g. 'c', with no empty parentheses.
      if (a->args().empty()) return out;
      out += "(";
      // The comma goes before every argument but the first: f(a, b) prints as 'f_2'('a','b').
      for (std::size_t i = 0; i < a->args().size(); ++i) out += (i ? "," : "") + tptp(a->args()[i]);
      return out + ")";
    }
    case NodeKind::Equality: {
      const auto& e = core::as<core::Equality>(*f);
      return "(" + tptp(e.left()) + " = " + tptp(e.right()) + ")";
    }
    // Negation and every binary connective are fully parenthesised, so the text never depends on
    // TPTP's precedence rules.
    case NodeKind::Not: return "~(" + tptp(core::as<core::Not>(*f).operand()) + ")";
    case NodeKind::And:
    case NodeKind::Or:
    case NodeKind::Implies:
    case NodeKind::Iff: {
      const auto& b = core::as<core::BinaryFormula>(*f);
      const char* op = f->kind() == NodeKind::And       ? " & "
                       : f->kind() == NodeKind::Or      ? " | "
                       : f->kind() == NodeKind::Implies ? " => "
                                                        : " <=> ";
      return "(" + tptp(b.left()) + op + tptp(b.right()) + ")";
    }
    case NodeKind::Forall:
    case NodeKind::Exists: {
      const auto& q = core::as<core::Quantifier>(*f);
      // The bound variable prints through the Variable case, so forall over id 2 gives (! [X2] :
      // body).
      return std::string(f->kind() == NodeKind::Forall ? "(! [" : "(? [") + tptp(q.variable()) +
             "] : " + tptp(q.body()) + ")";
    }
    // Any other node kind prints as $true.
    default: return "$true";
  }
}

// A problem as TPTP text: its premises as axioms, its target as the conjecture.
inline std::string tptp_problem(const std::vector<NodePtr>& premises, const NodePtr& target) {
  std::string out;
  // Premises are named by position, premise_0, premise_1, ...; an empty list gives the goal line
  // alone.
  for (std::size_t i = 0; i < premises.size(); ++i)
    out += "fof(premise_" + std::to_string(i) + ", axiom, " + tptp(premises[i]) + ").\n";
  out += "fof(goal, conjecture, " + tptp(target) + ").\n";
  return out;
}

}  // namespace fol
