// Classic first-order problems, written from their textbook statements:
// Pelletier's problems (34, 38, 43, 46, 47 the steamroller, 48, 49, 55 Aunt
// Agatha), unit-equation problems over groups (x·x = e makes a group
// commutative), lattices (also their duality), rings without a unit,
// Boolean algebras (also by Huntington's axioms), groups of exponent three,
// combinatory logic, sums under an associative-commutative operation,
// condensed detachment, relations and functions, sets by membership axioms,
// and non-theorems made from some of them by dropping a premise (or by
// asking what a finite counter-model refutes).
#pragma once

#include <string>
#include <vector>

#include "fol_builders.hpp"

namespace classics {

// One benchmark problem: the formula to prove, the premises it may use, and whether it is expected
// to follow from them; `theorem` is true for the textbook results and false for the variants that
// drop a premise or ask for something a counter-model refutes.
struct Problem {
  std::string name;
  fol::NodePtr target;
  std::vector<fol::NodePtr> premises;
  bool theorem;
};

// Builds the whole list anew on each call, in a fixed order: the Pelletier problems first, then
// the algebraic, combinatory, logical, relational and set-theoretic groups, each theorem usually
// followed by its non-theorem variants.
inline std::vector<Problem> problems() {
  using namespace fol;
  std::vector<Problem> out;
  // Appends to `out` by reference; the name literal becomes a std::string in the Problem, and
  // target and premises are moved in, so each call hands its vectors over.
  auto add = [&](const char* name, NodePtr target, std::vector<NodePtr> premises, bool theorem) {
    out.push_back({name, std::move(target), std::move(premises), theorem});
  };
  // Shared by every problem: x, y, z and w are variables 1 to 4, and the quantifiers name the
  // variable they bind by the same number, so all(1, …) binds x and some(4, …) binds w.
  NodePtr x = V(1), y = V(2), z = V(3), w = V(4);
  NodePtr a = K("a"), b = K("b"), c = K("c"), d = K("d");

  // --- Pelletier's problems -------------------------------------------------
  {
    // Each block defines its own short predicate and function builders, so a letter such as P or f
    // means a different symbol from block to block.
    auto P = [](NodePtr t) { return P1("P", std::move(t)); };
    auto Q = [](NodePtr t) { return P1("Q", std::move(t)); };
    // Pelletier 34: two biconditionals whose P and Q parts swap sides; the whole is their
    // equivalence, stated with no premises.
    NodePtr left = iff(some(1, all(2, iff(P(x), P(y)))), iff(some(1, Q(x)), all(2, Q(y))));
    NodePtr right = iff(some(1, all(2, iff(Q(x), Q(y)))), iff(some(1, P(x)), all(2, P(y))));
    add("pelletier_34", iff(left, right), {}, true);
  }
  {
    auto P = [](NodePtr t) { return P1("P", std::move(t)); };
    auto R = [](NodePtr s, NodePtr t) { return P2("R", std::move(s), std::move(t)); };
    // For the x bound outside, some z with P(z) is reached from x in two R steps through some w;
    // the same subformula sits on both sides of the equivalence.
    NodePtr chain = some(3, some(4, conj(P(z), conj(R(x, w), R(w, z)))));
    NodePtr left = all(1, imp(conj(P(a), imp(P(x), some(2, conj(P(y), R(x, y))))), chain));
    NodePtr right = all(
        1, conj(disj(neg(P(a)), disj(P(x), chain)), disj(neg(P(a)), disj(neg(some(2, conj(P(y), R(x, y)))), chain))));
    add("pelletier_38", iff(left, right), {}, true);
  }
  {
    auto Q = [](NodePtr s, NodePtr t) { return P2("Q", std::move(s), std::move(t)); };
    auto F = [](NodePtr s, NodePtr t) { return P2("F", std::move(s), std::move(t)); };
    NodePtr definition = all(1, all(2, iff(Q(x, y), all(3, iff(F(z, x), F(z, y))))));
    NodePtr symmetric = all(1, all(2, iff(Q(x, y), Q(y, x))));
    // Pelletier 43: if Q(x, y) means x and y have the same F-predecessors, Q is symmetric; without
    // that definition Q is unconstrained, so symmetry does not follow.
    add("pelletier_43", symmetric, {definition}, true);
    add("pelletier_43_no_definition", symmetric, {}, false);
  }
  {
    auto F = [](NodePtr t) { return P1("F", std::move(t)); };
    auto G = [](NodePtr t) { return P1("G", std::move(t)); };
    auto H = [](NodePtr s, NodePtr t) { return P2("H", std::move(s), std::move(t)); };
    auto J = [](NodePtr s, NodePtr t) { return P2("J", std::move(s), std::move(t)); };
    NodePtr p1 = all(1, imp(conj(F(x), all(2, imp(conj(F(y), H(y, x)), G(y)))), G(x)));
    // Premise 2 of Pelletier 46: if some F fails G, then there is one that fails G and stands in J
    // to every F that fails G.
    NodePtr p2 = imp(some(1, conj(F(x), neg(G(x)))),
                     some(1, conj(F(x), conj(neg(G(x)), all(2, imp(conj(F(y), neg(G(y))), J(x, y)))))));
    NodePtr p3 = all(1, all(2, imp(conj(F(x), conj(F(y), H(x, y))), neg(J(y, x)))));
    NodePtr goal = all(1, imp(F(x), G(x)));
    add("pelletier_46", goal, {p1, p2, p3}, true);
    // Dropping premise 1 removes the only rule that gives G(x), so the goal no longer follows.
    add("pelletier_46_no_first", goal, {p2, p3}, false);
  }
  {
    // Schubert's steamroller.
    auto A = [](NodePtr t) { return P1("animal", std::move(t)); };
    auto Pl = [](NodePtr t) { return P1("plant", std::move(t)); };
    auto E = [](NodePtr s, NodePtr t) { return P2("eats", std::move(s), std::move(t)); };
    auto M = [](NodePtr s, NodePtr t) { return P2("smaller", std::move(s), std::move(t)); };
    // Names a unary predicate by the kind, so is("wolf", x) reads wolf(x).
    auto is = [](const char* kind, NodePtr t) { return P1(kind, std::move(t)); };
    std::vector<NodePtr> premises;
    // Each of the five kinds is a kind of animal and has at least one member.
    for (const char* kind : {"wolf", "fox", "bird", "caterpillar", "snail"}) {
      premises.push_back(all(1, imp(is(kind, x), A(x))));
      premises.push_back(some(1, is(kind, x)));
    }
    // Kept apart from the other premises so that the no-grain variant can leave it out; the goal
    // asks for a grain z, which nothing else supplies.
    NodePtr grain_exists = some(1, is("grain", x));
    premises.push_back(all(1, imp(is("grain", x), Pl(x))));
    // Every animal eats every plant, or else eats every smaller animal that eats some plant.
    premises.push_back(
        all(1, imp(A(x), disj(all(2, imp(Pl(y), E(x, y))),
                              all(2, imp(conj(A(y), conj(M(y, x), some(3, conj(Pl(z), E(y, z))))), E(x, y)))))));
    // Builds "for all x of kind p and y of kind q, body" over x and y; `body` is moved in, so each
    // call needs a fresh one.
    auto pair = [&](const char* p, const char* q, NodePtr body) {
      return all(1, all(2, imp(conj(is(p, x), is(q, y)), std::move(body))));
    };
    premises.push_back(pair("caterpillar", "bird", M(x, y)));
    premises.push_back(pair("snail", "bird", M(x, y)));
    premises.push_back(pair("bird", "fox", M(x, y)));
    premises.push_back(pair("fox", "wolf", M(x, y)));
    premises.push_back(pair("wolf", "fox", neg(E(x, y))));
    premises.push_back(pair("wolf", "grain", neg(E(x, y))));
    premises.push_back(pair("bird", "caterpillar", E(x, y)));
    premises.push_back(pair("bird", "snail", neg(E(x, y))));
    premises.push_back(all(1, imp(is("caterpillar", x), some(2, conj(Pl(y), E(x, y))))));
    premises.push_back(all(1, imp(is("snail", x), some(2, conj(Pl(y), E(x, y))))));
    // Steamroller goal: some animal eats a grain-eating animal.
    NodePtr goal = some(1, some(2, conj(A(x), conj(A(y), some(3, conj(is("grain", z), conj(E(y, z), E(x, y))))))));
    std::vector<NodePtr> with_grain = premises;
    with_grain.push_back(grain_exists);
    add("pelletier_47_steamroller", goal, with_grain, true);
    add("pelletier_47_no_grain", goal, premises, false);
  }
  {
    // Pelletier 48: from a = b or c = d, and a = c or b = d, follows a = d or b = c, by equality
    // alone.
    add("pelletier_48", disj(eq(a, d), eq(b, c)), {disj(eq(a, b), eq(c, d)), disj(eq(a, c), eq(b, d))}, true);
    auto P = [](NodePtr t) { return P1("P", std::move(t)); };
    // Pelletier 49: a domain of at most two elements, with P of two distinct elements a and b,
    // makes P hold everywhere; without a ≠ b both may be one element and a second element can fail
    // P.
    add("pelletier_49", all(1, P(x)), {some(1, some(2, all(3, disj(eq(z, x), eq(z, y))))), P(a), P(b), neg(eq(a, b))},
        true);
    add("pelletier_49_no_distinct", all(1, P(x)), {some(1, some(2, all(3, disj(eq(z, x), eq(z, y))))), P(a), P(b)},
        false);
  }
  {
    // Who killed Aunt Agatha?  a: Agatha, b: the butler, c: Charles.
    auto L = [](NodePtr t) { return P1("lives", std::move(t)); };
    auto Kl = [](NodePtr s, NodePtr t) { return P2("killed", std::move(s), std::move(t)); };
    auto H = [](NodePtr s, NodePtr t) { return P2("hates", std::move(s), std::move(t)); };
    auto R = [](NodePtr s, NodePtr t) { return P2("richer", std::move(s), std::move(t)); };
    // Only Agatha, the butler and Charles live in the house; without it the killer may be a fourth
    // person, so Agatha is no longer proved to be the killer.
    NodePtr only_three = all(1, imp(L(x), disj(eq(x, a), disj(eq(x, b), eq(x, c)))));
    std::vector<NodePtr> rest{some(1, conj(L(x), Kl(x, a))),          conj(L(a), conj(L(b), L(c))),
                              all(1, all(2, imp(Kl(x, y), H(x, y)))), all(1, all(2, imp(Kl(x, y), neg(R(x, y))))),
                              all(1, imp(H(a, x), neg(H(c, x)))),     all(1, imp(neg(eq(x, b)), H(a, x))),
                              all(1, disj(R(x, a), H(b, x))),         all(1, imp(H(a, x), H(b, x))),
                              all(1, some(2, neg(H(x, y)))),          neg(eq(a, b))};
    std::vector<NodePtr> all_premises = rest;
    all_premises.push_back(only_three);
    add("pelletier_55_agatha", Kl(a, a), all_premises, true);
    add("pelletier_55_no_closed_house", Kl(a, a), rest, false);
  }

  // --- Groups ---------------------------------------------------------------
  auto m = [](NodePtr s, NodePtr t) { return fn("mult", {std::move(s), std::move(t)}); };
  auto i = [](NodePtr t) { return fn("inv", {std::move(t)}); };
  NodePtr e = K("e");
  // Group axioms with only a left identity and left inverses, besides associativity; the
  // right-sided laws below are theorems derived from them.
  std::vector<NodePtr> group{all(1, all(2, all(3, eq(m(m(x, y), z), m(x, m(y, z)))))), all(1, eq(m(e, x), x)),
                             all(1, eq(m(i(x), x), e))};
  NodePtr commutes = all(1, all(2, eq(m(x, y), m(y, x))));
  {
    // A copy, so that `group` stays the plain axioms for later problems.
    std::vector<NodePtr> boolean_group = group;
    boolean_group.push_back(all(1, eq(m(x, x), e)));
    // x·x = e makes the group commutative; plain group axioms do not, and the same axioms admit
    // groups of more than one element, so "all elements equal" is a non-theorem.
    add("group_square_identity_commutes", commutes, boolean_group, true);
    add("group_commutes", commutes, group, false);
    add("group_square_identity_not_trivial", all(1, all(2, eq(x, y))), boolean_group, false);
    add("group_right_identity", all(1, eq(m(x, e), x)), group, true);
    add("group_right_inverse", all(1, eq(m(x, i(x)), e)), group, true);
    add("group_inverse_involution", all(1, eq(i(i(x)), x)), group, true);
    add("group_inverse_of_product", all(1, all(2, eq(i(m(x, y)), m(i(y), i(x))))), group, true);
    add("group_left_cancellation", all(1, all(2, all(3, imp(eq(m(x, y), m(x, z)), eq(y, z))))), group, true);
  }

  // --- Lattices ---------------------------------------------------------------
  auto meet = [](NodePtr s, NodePtr t) { return fn("meet", {std::move(s), std::move(t)}); };
  auto join = [](NodePtr s, NodePtr t) { return fn("join", {std::move(s), std::move(t)}); };
  {
    // Commutative and associative meet and join without absorption; the lattice adds the two
    // absorption laws.
    std::vector<NodePtr> semilattices{all(1, all(2, eq(meet(x, y), meet(y, x)))),
                                      all(1, all(2, eq(join(x, y), join(y, x)))),
                                      all(1, all(2, all(3, eq(meet(meet(x, y), z), meet(x, meet(y, z)))))),
                                      all(1, all(2, all(3, eq(join(join(x, y), z), join(x, join(y, z))))))};
    std::vector<NodePtr> lattice = semilattices;
    lattice.push_back(all(1, all(2, eq(meet(x, join(x, y)), x))));
    lattice.push_back(all(1, all(2, eq(join(x, meet(x, y)), x))));
    add("lattice_meet_idempotent", all(1, eq(meet(x, x), x)), lattice, true);
    add("lattice_join_idempotent", all(1, eq(join(x, x), x)), lattice, true);
    // In a lattice, meet(a, b) = a gives join(a, b) = b; the immediately called lambda copies
    // `lattice` and adds that premise, leaving `lattice` unchanged.
    add(
        "lattice_order_dual", eq(join(a, b), b),
        [&] {
          auto l = lattice;
          l.push_back(eq(meet(a, b), a));
          return l;
        }(),
        true);
    // Idempotence needs absorption, so it fails from the semilattice laws alone; distributivity
    // fails in general lattices.
    add("lattice_no_absorption_idempotent", all(1, eq(meet(x, x), x)), semilattices, false);
    add("lattice_distributive", all(1, all(2, all(3, eq(meet(x, join(y, z)), join(meet(x, y), meet(x, z)))))), lattice,
        false);
  }

  // --- Boolean algebras ---------------------------------------------------------
  {
    auto plus = [](NodePtr s, NodePtr t) { return fn("plus", {std::move(s), std::move(t)}); };
    auto times = [](NodePtr s, NodePtr t) { return fn("times", {std::move(s), std::move(t)}); };
    auto comp = [](NodePtr t) { return fn("comp", {std::move(t)}); };
    NodePtr zero = K("zero"), one = K("one");
    // Both operations commutative, each distributing over the other, zero and one as identities,
    // and comp giving complements; idempotence, annihilation and absorption are derived from
    // these.
    std::vector<NodePtr> algebra{all(1, all(2, eq(plus(x, y), plus(y, x)))),
                                 all(1, all(2, eq(times(x, y), times(y, x)))),
                                 all(1, all(2, all(3, eq(plus(x, times(y, z)), times(plus(x, y), plus(x, z)))))),
                                 all(1, all(2, all(3, eq(times(x, plus(y, z)), plus(times(x, y), times(x, z)))))),
                                 all(1, eq(plus(x, zero), x)),
                                 all(1, eq(times(x, one), x)),
                                 all(1, eq(plus(x, comp(x)), one)),
                                 all(1, eq(times(x, comp(x)), zero))};
    add("boolean_plus_idempotent", all(1, eq(plus(x, x), x)), algebra, true);
    add("boolean_times_zero", all(1, eq(times(x, zero), zero)), algebra, true);
    add("boolean_plus_one", all(1, eq(plus(x, one), one)), algebra, true);
    add("boolean_absorption", all(1, all(2, eq(plus(x, times(x, y)), x))), algebra, true);
    // x + y = x for all x and y is refuted by the algebra's own laws, since it would give y + x =
    // y as well.
    add("boolean_plus_not_projection", all(1, all(2, eq(plus(x, y), x))), algebra, false);
  }

  // --- Combinatory logic --------------------------------------------------------
  {
    auto ap = [](NodePtr f, NodePtr t) { return fn("app", {std::move(f), std::move(t)}); };
    NodePtr s = K("s"), k = K("k"), bc = K("b"), wc = K("w");
    // S x y z = x z (y z) and K x y = x, with app as binary application; S K K x reduces to K x (K
    // x) and then to x.
    NodePtr s_axiom = all(1, all(2, all(3, eq(ap(ap(ap(s, x), y), z), ap(ap(x, z), ap(y, z))))));
    NodePtr k_axiom = all(1, all(2, eq(ap(ap(k, x), y), x)));
    NodePtr identity = all(1, eq(ap(ap(ap(s, k), k), x), x));
    add("combinators_skk_identity", identity, {s_axiom, k_axiom}, true);
    // Without the K axiom nothing reduces K x (K x), so S K K is not shown to be the identity.
    add("combinators_skk_without_k", identity, {s_axiom}, false);
    NodePtr b_axiom = all(1, all(2, all(3, eq(ap(ap(ap(bc, x), y), z), ap(x, ap(y, z))))));
    NodePtr w_axiom = all(1, all(2, eq(ap(ap(wc, x), y), ap(ap(x, y), y))));
    // Every x has a fixed point y with x y = y, asked once from B and W and once from S and K.
    add("combinators_bw_fixed_point", all(1, some(2, eq(ap(x, y), y))), {b_axiom, w_axiom}, true);
    add("combinators_sk_fixed_point", all(1, some(2, eq(ap(x, y), y))), {s_axiom, k_axiom}, true);
  }

  // --- Condensed detachment -----------------------------------------------------
  {
    auto is = [](NodePtr t) { return P1("is", std::move(t)); };
    auto im = [](NodePtr s, NodePtr t) { return fn("i", {std::move(s), std::move(t)}); };
    auto n = [](NodePtr t) { return fn("n", {std::move(t)}); };
    // is(t) marks t as derivable; im builds the implication term, so this is modus ponens, with
    // the K and S axioms as the implicational base.
    NodePtr detachment = all(1, all(2, imp(conj(is(x), is(im(x, y))), is(y))));
    NodePtr k_axiom = all(1, all(2, is(im(x, im(y, x)))));
    NodePtr s_axiom = all(1, all(2, all(3, is(im(im(x, im(y, z)), im(im(x, y), im(x, z)))))));
    NodePtr contraposition = all(1, all(2, is(im(im(n(x), n(y)), im(y, x)))));
    add("detachment_identity", all(1, is(im(x, x))), {detachment, k_axiom, s_axiom}, true);
    add("detachment_syllogism", all(1, all(2, all(3, is(im(im(x, y), im(im(y, z), im(x, z))))))),
        {detachment, k_axiom, s_axiom}, true);
    // Double-negation elimination needs the contraposition axiom besides K and S.
    add("detachment_double_negation", all(1, is(im(n(n(x)), x))), {detachment, k_axiom, s_axiom, contraposition}, true);
  }

  // --- Relations and functions ------------------------------------------------------
  {
    auto f = [](NodePtr t) { return fn("f", {std::move(t)}); };
    auto g = [](NodePtr t) { return fn("g", {std::move(t)}); };
    auto R = [](NodePtr s, NodePtr t) { return P2("R", std::move(s), std::move(t)); };
    // Generic over the function builder so that f, g and their composition gf share one
    // definition; surjective says every y (variable 2) is some h(x).
    auto injective = [&](auto h) { return all(1, all(2, imp(eq(h(x), h(y)), eq(x, y)))); };
    auto surjective = [&](auto h) { return all(2, some(1, eq(h(x), y))); };
    auto gf = [&](NodePtr t) { return g(f(std::move(t))); };
    add("functions_injective_composition", injective(gf), {injective(f), injective(g)}, true);
    add("functions_surjective_composition", surjective(gf), {surjective(f), surjective(g)}, true);
    // A left inverse g with g(f(x)) = x makes f injective; a right inverse only makes f
    // surjective, so injectivity is a non-theorem there.
    add("functions_left_inverse_injective", injective(f), {all(1, eq(g(f(x)), x))}, true);
    add("functions_right_inverse_not_injective", injective(f), {all(1, eq(f(g(x)), x))}, false);
    NodePtr symmetric = all(1, all(2, imp(R(x, y), R(y, x))));
    NodePtr transitive = all(1, all(2, all(3, imp(conj(R(x, y), R(y, z)), R(x, z)))));
    NodePtr serial = all(1, some(2, R(x, y)));
    // Seriality gives each x some y with R(x, y), then symmetry gives R(y, x) and transitivity
    // R(x, x); without seriality the empty relation is symmetric and transitive but not reflexive.
    add("relations_serial_symmetric_transitive_reflexive", all(1, R(x, x)), {serial, symmetric, transitive}, true);
    add("relations_symmetric_transitive_not_reflexive", all(1, R(x, x)), {symmetric, transitive}, false);
  }

  // --- AC and combinators ---------------------------------------------------------
  {
    // f associative, commutative and idempotent (in the form f(x, f(x, y)) =
    // f(x, y)): two sums of the same set of terms are equal, bare and under a
    // unary h.
    auto f = [](NodePtr s, NodePtr t) { return fn("f", {std::move(s), std::move(t)}); };
    auto g = [](NodePtr t) { return fn("g", {std::move(t)}); };
    auto h = [](NodePtr t) { return fn("h", {std::move(t)}); };
    // Commutativity, associativity and the idempotence form f(x, f(x, y)) = f(x, y).
    std::vector<NodePtr> ac{all(1, all(2, eq(f(x, y), f(y, x)))),
                            all(1, all(2, all(3, eq(f(f(x, y), z), f(x, f(y, z)))))),
                            all(1, all(2, eq(f(x, f(x, y)), f(x, y))))};
    // Both sides sum the same set {a, b, g(a)}: the right one repeats a and b, and AC with
    // idempotence collapses the repeats.
    NodePtr left = f(g(a), f(a, b)), right = f(a, f(b, f(a, f(b, f(b, g(a))))));
    add("ac_idempotent_sums", eq(left, right), ac, true);
    add("ac_idempotent_sums_under_h", eq(h(left), h(right)), ac, true);
  }
  {
    // From S and K: combinators B (b x y z = x (y z)) and W (w x y = x y y) exist.
    auto ap = [](NodePtr f, NodePtr t) { return fn("app", {std::move(f), std::move(t)}); };
    NodePtr s = K("s"), k = K("k");
    std::vector<NodePtr> sk{all(1, all(2, all(3, eq(ap(ap(ap(s, x), y), z), ap(ap(x, z), ap(y, z)))))),
                            all(1, all(2, eq(ap(ap(k, x), y), x)))};
    // The witness is w, variable 4, bound outside the three universals; it is unrelated to the wc
    // constant of the earlier combinatory block.
    add("combinators_sk_b_exists", some(4, all(1, all(2, all(3, eq(ap(ap(ap(w, x), y), z), ap(x, ap(y, z))))))), sk,
        true);
    add("combinators_sk_w_exists", some(4, all(1, all(2, eq(ap(ap(w, x), y), ap(ap(x, y), y))))), sk, true);
  }

  // --- Boolean algebra and group centre ---------------------------------------
  {
    // Huntington's axioms: + commutative and associative, and
    // n(n(x) + y) + n(n(x) + n(y)) = x.  Then n(x) + x is one constant.
    auto plus = [](NodePtr s, NodePtr t) { return fn("plus", {std::move(s), std::move(t)}); };
    auto n = [](NodePtr t) { return fn("n", {std::move(t)}); };
    // Commutative, associative plus and Huntington's equation; the three targets are classic
    // consequences, with idempotence and double complement among them.
    std::vector<NodePtr> huntington{all(1, all(2, eq(plus(x, y), plus(y, x)))),
                                    all(1, all(2, all(3, eq(plus(plus(x, y), z), plus(x, plus(y, z)))))),
                                    all(1, all(2, eq(plus(n(plus(n(x), y)), n(plus(n(x), n(y)))), x)))};
    add("huntington_complement_sum_constant", all(1, all(2, eq(plus(n(x), x), plus(n(y), y)))), huntington, true);
    add("huntington_plus_idempotent", all(1, eq(plus(x, x), x)), huntington, true);
    add("huntington_double_complement", all(1, eq(n(n(x)), x)), huntington, true);
  }
  {
    // In a group where x·x·x = e, every element commutes with its conjugates
    // (x with y⁻¹·x·y): the conjugates of x lie in the centre of the group
    // they generate with it.
    std::vector<NodePtr> exponent_three = group;
    // x·(x·x) = e, every element of order dividing three.
    exponent_three.push_back(all(1, eq(m(x, m(x, x)), e)));
    NodePtr conjugate = m(i(y), m(x, y));
    add("group_exponent_three_conjugates_commute", all(1, all(2, eq(m(x, conjugate), m(conjugate, x)))), exponent_three,
        true);
    // There the commutator x⁻¹·y⁻¹·x·y commutes with x.
    NodePtr commutator = m(i(x), m(i(y), m(x, y)));
    add("group_exponent_three_commutator_commutes", all(1, all(2, eq(m(x, commutator), m(commutator, x)))),
        exponent_three, true);
    // Exponent three alone does not force commutativity, unlike x·x = e above.
    add("group_exponent_three_commutes", commutes, exponent_three, false);
    // A group where (x·y)·(x·y) = (x·x)·(y·y) is commutative.
    std::vector<NodePtr> squares_distribute = group;
    // (x·y)·(x·y) = (x·x)·(y·y) for all x and y, from which commutativity follows.
    squares_distribute.push_back(all(1, all(2, eq(m(m(x, y), m(x, y)), m(m(x, x), m(y, y))))));
    add("group_square_of_product_commutes", commutes, squares_distribute, true);
  }

  // --- Lattice duality and rings -----------------------------------------------
  {
    // Restated here, since the earlier `lattice` lives only in its own block; it is the same six
    // laws.
    std::vector<NodePtr> lattice{all(1, all(2, eq(meet(x, y), meet(y, x)))),
                                 all(1, all(2, eq(join(x, y), join(y, x)))),
                                 all(1, all(2, all(3, eq(meet(meet(x, y), z), meet(x, meet(y, z)))))),
                                 all(1, all(2, all(3, eq(join(join(x, y), z), join(x, join(y, z)))))),
                                 all(1, all(2, eq(meet(x, join(x, y)), x))),
                                 all(1, all(2, eq(join(x, meet(x, y)), x)))};
    // Copies `lattice` and adds one law, so each problem gets its own premise list.
    auto with = [&](NodePtr law) {
      std::vector<NodePtr> l = lattice;
      l.push_back(std::move(law));
      return l;
    };
    // Meet over join gives join over meet.
    NodePtr meet_over_join = all(1, all(2, all(3, eq(meet(x, join(y, z)), join(meet(x, y), meet(x, z))))));
    NodePtr join_over_meet = all(1, all(2, all(3, eq(join(x, meet(y, z)), meet(join(x, y), join(x, z))))));
    // In a lattice, distributivity of meet over join implies its dual, join over meet.
    add("lattice_distributive_self_dual", join_over_meet, with(meet_over_join), true);
    // The modular law, x <= z -> x v (y ^ z) = (x v y) ^ z, with z written
    // x v z so that x <= z always holds; its dual form follows.
    NodePtr modular = all(1, all(2, all(3, eq(join(x, meet(y, join(x, z))), meet(join(x, y), join(x, z))))));
    NodePtr modular_dual = all(1, all(2, all(3, eq(meet(x, join(y, meet(x, z))), join(meet(x, y), meet(x, z))))));
    add("lattice_modular_self_dual", modular_dual, with(modular), true);
  }
  {
    // Rings without a unit.
    auto plus = [](NodePtr s, NodePtr t) { return fn("add", {std::move(s), std::move(t)}); };
    auto times = [](NodePtr s, NodePtr t) { return fn("mul", {std::move(s), std::move(t)}); };
    auto minus = [](NodePtr t) { return fn("neg", {std::move(t)}); };
    NodePtr zero = K("zero");
    // Additive abelian group with zero and neg, associative multiplication and both distributive
    // laws, with no multiplicative unit.
    std::vector<NodePtr> ring{all(1, all(2, all(3, eq(plus(plus(x, y), z), plus(x, plus(y, z)))))),
                              all(1, all(2, eq(plus(x, y), plus(y, x)))),
                              all(1, eq(plus(zero, x), x)),
                              all(1, eq(plus(minus(x), x), zero)),
                              all(1, all(2, all(3, eq(times(times(x, y), z), times(x, times(y, z)))))),
                              all(1, all(2, all(3, eq(times(x, plus(y, z)), plus(times(x, y), times(x, z)))))),
                              all(1, all(2, all(3, eq(times(plus(x, y), z), plus(times(x, z), times(y, z))))))};
    // x·0 = 0 and the sign rules follow from distributivity and additive cancellation alone.
    add("ring_times_zero", all(1, eq(times(x, zero), zero)), ring, true);
    add("ring_negation_left_factor", all(1, all(2, eq(times(minus(x), y), minus(times(x, y))))), ring, true);
    add("ring_negation_both_factors", all(1, all(2, eq(times(minus(x), minus(y)), times(x, y)))), ring, true);
    std::vector<NodePtr> boolean_ring = ring;
    // x·x = x makes every element idempotent; from (x + x)² = x + x follows x + x = 0, and from
    // that commutativity of multiplication.
    boolean_ring.push_back(all(1, eq(times(x, x), x)));
    add("boolean_ring_characteristic_two", all(1, eq(plus(x, x), zero)), boolean_ring, true);
    add("boolean_ring_commutes", all(1, all(2, eq(times(x, y), times(y, x)))), boolean_ring, true);
  }

  // --- Sets by membership axioms ------------------------------------------------
  {
    auto in = [](NodePtr e, NodePtr s) { return P2("in", std::move(e), std::move(s)); };
    auto subset = [](NodePtr s, NodePtr t) { return P2("subset", std::move(s), std::move(t)); };
    auto cup = [](NodePtr s, NodePtr t) { return fn("union", {std::move(s), std::move(t)}); };
    auto cap = [](NodePtr s, NodePtr t) { return fn("intersection", {std::move(s), std::move(t)}); };
    auto minus = [](NodePtr s, NodePtr t) { return fn("difference", {std::move(s), std::move(t)}); };
    auto power = [](NodePtr s) { return fn("power_set", {std::move(s)}); };
    // Each set is known by its members: A ⊆ B iff every member of A is one
    // of B; x ∈ A ∪ B iff x ∈ A or x ∈ B, and so on; P(A) holds the subsets
    // of A; two sets each a subset of the other are equal (extensionality).
    NodePtr subset_definition = all(1, all(2, iff(subset(x, y), all(3, imp(in(z, x), in(z, y))))));
    std::vector<NodePtr> sets{
        subset_definition,
        all(1, all(2, all(3, iff(in(z, cup(x, y)), disj(in(z, x), in(z, y)))))),
        all(1, all(2, all(3, iff(in(z, cap(x, y)), conj(in(z, x), in(z, y)))))),
        all(1, all(2, all(3, iff(in(z, minus(x, y)), conj(in(z, x), neg(in(z, y))))))),
        all(1, all(2, iff(in(y, power(x)), subset(y, x)))),
        all(1, all(2, imp(conj(subset(x, y), subset(y, x)), eq(x, y)))),
    };
    add("sets_union_commutative", all(1, all(2, eq(cup(x, y), cup(y, x)))), sets, true);
    add("sets_intersection_commutative", all(1, all(2, eq(cap(x, y), cap(y, x)))), sets, true);
    add("sets_union_idempotent", all(1, eq(cup(x, x), x)), sets, true);
    add("sets_intersection_idempotent", all(1, eq(cap(x, x), x)), sets, true);
    add("sets_subset_transitive", all(1, all(2, all(3, imp(conj(subset(x, y), subset(y, z)), subset(x, z))))), sets,
        true);
    add("sets_subset_of_union", all(1, all(2, subset(x, cup(x, y)))), sets, true);
    add("sets_intersection_subset", all(1, all(2, subset(cap(x, y), x))), sets, true);
    add("sets_difference_subset", all(1, all(2, subset(minus(x, y), x))), sets, true);
    add("sets_power_set_monotone", all(1, all(2, imp(subset(x, y), subset(power(x), power(y))))), sets, true);
    // Holds because x ⊆ x by the subset definition, and power_set holds exactly the subsets.
    add("sets_in_own_power_set", all(1, in(x, power(x))), sets, true);
    add("sets_union_with_superset", all(1, all(2, imp(subset(x, y), eq(cup(x, y), y)))), sets, true);
    add("sets_intersection_with_superset", all(1, all(2, imp(subset(x, y), eq(cap(x, y), x)))), sets, true);
    add("sets_intersection_distributes_over_union",
        all(1, all(2, all(3, eq(cap(x, cup(y, z)), cup(cap(x, y), cap(x, z)))))), sets, true);
    add("sets_de_morgan_difference_intersection",
        all(1, all(2, all(3, eq(minus(x, cap(y, z)), cup(minus(x, y), minus(x, z)))))), sets, true);
    // With only the subset definition, x ⊆ y and x ⊆ z say nothing about y and z; for instance an
    // empty x sits under any two sets.
    add("sets_subset_of_two_sets_relates_them",
        all(1, all(2, all(3, imp(conj(subset(x, y), subset(x, z)), subset(y, z))))), {subset_definition}, false);
    // Difference is not commutative: a member of x outside y is in x minus y but not in y minus x.
    add("sets_difference_commutative", all(1, all(2, eq(minus(x, y), minus(y, x)))), sets, false);
  }
  // The order of `out` is the order of the add calls above.
  return out;
}

}  // namespace classics
