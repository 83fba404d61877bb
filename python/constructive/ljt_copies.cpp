// Pickles and deep copies of LJT derivations: a companion file of the
// constructive.ljt module (python/constructive/ljt.cpp), which binds what is
// here through register_copies and the proof node's __reduce__ and
// __deepcopy__.  Everything here runs under the interpreter lock.
#include "python/constructive/ljt_copies.hpp"

#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "python/common/picklable.hpp"
#include "python/common/records.hpp"
#include "core/interrupt.hpp"
using namespace bindings;

namespace bindings::ljt_copies {

namespace {

// The class of a node as Python would see it: that of its live object, else
// the record's own.
py::handle class_of(const LJTProofNode& node) {
  py::handle obj = object_of(node);
  return obj ? py::handle(py::type::handle_of(obj)) : py::handle(py::type::of<LJTProofNode>());
}

// The distinct nodes of a derivation, each once and after its premises; the root last.
std::vector<const LJTProofNode*> distinct_nodes_bottom_up(const LJTProofNode& root) {
  std::vector<const LJTProofNode*> order;
  std::unordered_set<const LJTProofNode*> met{&root};
  std::vector<std::pair<const LJTProofNode*, std::size_t>> stack{{&root, 0}};  // node, next premise
  core::InterruptPoller poller;
  while (!stack.empty()) {
    poller.poll();
    auto& [node, next] = stack.back();
    if (next == node->premises().size()) {
      order.push_back(node);
      stack.pop_back();
      continue;
    }
    const LJTProofNode* premise = node->premises()[next++].get();
    if (met.insert(premise).second) stack.emplace_back(premise, 0);
  }
  return order;
}

// A pickle of a derivation is flat: one table of entries that core.ast
// rebuilds in one loop (see its _node_from_entries), each entry after those
// it refers to.  First come the formulas of the sequents, each distinct
// subformula once (the sequents of one derivation share them); then, for
// the sequents that a search built, one pool per search holding their
// formulas; then the sequents; then the distinct nodes, premises first.  A
// sequent that the search built is the indices of its formulas in its pool;
// one built in Python is its antecedents and succedent as Python gave them,
// rebuilt by the class as a copy would be; one of a Python subclass of
// Sequent, or whose antecedents are of a subclass of tuple, is kept as the
// object it is.  A sequent that shares its first antecedents with one the
// search built is written as that sequent's entry, how many it shares and
// the indices of its others, and is rebuilt sharing them: a derivation
// that adds antecedents step after step is written, and comes back, in
// room linear in its height.
class ProofPickle {
 public:
  ProofPickle() : ast_(py::module_::import("core.ast")), ljt_(py::module_::import("constructive.ljt")) {}

  py::tuple reduce(py::handle self) {
    const LJTProofNode& root = common::record_of<LJTProofNode>(self);
    const std::vector<const LJTProofNode*> nodes = distinct_nodes_bottom_up(root);
    for (const LJTProofNode* node : nodes) note_formulas(node->sequent());
    write_formulas();
    for (const LJTProofNode* node : nodes) {
      py::tuple premises(node->premises().size());
      for (std::size_t i = 0; i < premises.size(); ++i) premises[i] = node_number_.at(node->premises()[i].get());
      py::object sequent = sequent_ref(node->sequent());
      py::handle cls = node == &root ? py::handle(py::type::handle_of(self)) : class_of(*node);
      node_number_.emplace(node, append(cls, py::make_tuple(sequent, node->rule(), premises),
                                        py::isinstance<py::int_>(sequent) ? py::tuple(py::make_tuple(0, 2))
                                                                          : py::tuple(py::make_tuple(2))));
    }
    return py::make_tuple(ast_.attr("_node_from_entries"), py::make_tuple(py::tuple(entries_)));
  }

 private:
  // The formulas of one search's pool that the derivation uses, renumbered.
  struct Pool {
    std::vector<std::uint32_t> used_id;  // by index in the search's pool; kUnused where unused
    std::vector<Sequent::Id> used;       // the search's indices, in the new order
    py::object number;                   // the pool's entry
  };
  static constexpr std::uint32_t kUnused = ~std::uint32_t{0};

  // A sequent built in Python: its Python object and its antecedents as given.
  struct Given {
    py::object sequent, antecedents;
    bool plain;  // of the class Sequent, its antecedents a tuple
  };

  void note_formulas(const SequentPtr& s) {
    if (!s->origin()) return note_pool_formulas(*s);
    if (given_.count(s.get())) return;
    py::object obj = py::cast(s);
    py::tuple antecedents = antecedents_to_py(*s);
    const bool plain = py::type::handle_of(obj).is(py::type::of<Sequent>()) && PyTuple_CheckExact(antecedents.ptr());
    given_.emplace(s.get(), Given{obj, antecedents, plain});
    if (!plain) return;
    for (py::handle f : antecedents) note_object(f);
    note_object(obj.attr("succedent"));
  }

  void note_pool_formulas(const Sequent& s) {
    if (!noted_.insert(&s).second) return;
    Pool& pool = pools_[s.pool().get()];
    if (pool.used_id.empty()) pool.used_id.assign(s.pool()->size(), kUnused), pool_order_.push_back(s.pool());
    auto note = [&](Sequent::Id id) {
      if (pool.used_id[id] == kUnused)
        pool.used_id[id] = static_cast<std::uint32_t>(pool.used.size()), pool.used.push_back(id);
    };
    const std::size_t shared = written_shared(s);
    if (shared) note_pool_formulas(*s.shares());  // which shares none
    for (Sequent::Id id : s.antecedent_ids(shared)) note(id);
    note(s.succedent_id());
  }

  // How many first antecedents a sequent of a pool is written as sharing:
  // those it shares with a sequent the search built (of the same pool).
  static std::size_t written_shared(const Sequent& s) {
    return s.shares() && !s.shares()->origin() ? s.shared_count() : 0;
  }

  void note_object(py::handle f) {
    if (object_slot_.emplace(f.ptr(), py::len(objects_)).second) objects_.append(f);
  }

  // The formulas' entries in one table, then one entry per pool.
  void write_formulas() {
    py::list formulas;
    for (const FormulaPoolPtr& source : pool_order_)
      for (Sequent::Id id : pools_.at(source.get()).used) formulas.append(py::cast((*source)[id]));
    const std::size_t in_pools = py::len(formulas);
    for (py::handle f : objects_) formulas.append(f);
    py::tuple written = ast_.attr("_entries_of_nodes")(formulas);
    entries_ = py::list(written[0]);
    numbers_ = written[1];
    object_base_ = in_pools;
    std::size_t next = 0;
    for (const FormulaPoolPtr& source : pool_order_) {
      Pool& pool = pools_.at(source.get());
      py::tuple members(pool.used.size());
      for (std::size_t i = 0; i < pool.used.size(); ++i) members[i] = numbers_[next++];
      pool.number = append(ljt_.attr("_formula_pool"), py::make_tuple(members), py::make_tuple(0));
    }
  }

  py::object number_of_object(py::handle f) { return numbers_[object_base_ + object_slot_.at(f.ptr())]; }

  // The sequent's entry number, or the sequent itself.
  py::object sequent_ref(const SequentPtr& s) {
    if (auto known = sequents_.find(s.get()); known != sequents_.end()) return known->second;
    py::object ref;
    if (s->origin()) {
      const Given& given = given_.at(s.get());
      if (given.plain) {
        py::tuple antecedents(py::len(given.antecedents));
        std::size_t i = 0;
        for (py::handle f : given.antecedents) antecedents[i++] = number_of_object(f);
        ref = append(py::type::of<Sequent>(),
                     py::make_tuple(antecedents, number_of_object(given.sequent.attr("succedent"))),
                     py::make_tuple(0, 1));
      } else {
        ref = given.sequent;
      }
    } else if (const std::size_t shared = written_shared(*s)) {
      py::object shares = sequent_ref(s->shares());
      ref = append(ljt_.attr("_sequent_sharing"),
                   py::make_tuple(shares, shared, ids_from(*s, shared), succedent_number(*s)), py::make_tuple(0));
    } else {
      ref = append(ljt_.attr("_sequent_from_pool"),
                   py::make_tuple(pools_.at(s->pool().get()).number, ids_from(*s, 0), succedent_number(*s)),
                   py::make_tuple(0));
    }
    return sequents_.emplace(s.get(), ref).first->second;
  }

  // The renumbered indices of a pool sequent's antecedents from the given
  // one on, four bytes each, least significant first.
  py::bytes ids_from(const Sequent& s, std::size_t first) const {
    const Pool& pool = pools_.at(s.pool().get());
    std::string ids;
    ids.reserve(4 * (s.antecedent_count() - first));
    for (Sequent::Id antecedent : s.antecedent_ids(first)) {
      const std::uint32_t id = pool.used_id[antecedent];
      for (int shift = 0; shift < 32; shift += 8) ids += static_cast<char>((id >> shift) & 0xFF);
    }
    return py::bytes(ids);
  }

  std::uint32_t succedent_number(const Sequent& s) const { return pools_.at(s.pool().get()).used_id[s.succedent_id()]; }

  py::int_ append(py::handle make, py::tuple args, py::tuple links) {
    entries_.append(py::make_tuple(make, args, no_keywords_, links));
    return py::int_(py::len(entries_) - 1);
  }

  py::module_ ast_, ljt_;
  py::list entries_;
  py::tuple numbers_;  // the formulas' entries: those of the pools, then those of objects_
  std::size_t object_base_ = 0;
  const py::dict no_keywords_;
  std::unordered_map<const FormulaPool*, Pool> pools_;
  std::vector<FormulaPoolPtr> pool_order_;  // the pools, in the order met
  std::unordered_map<const Sequent*, Given> given_;
  py::list objects_;  // the formulas of the sequents built in Python
  std::unordered_map<const PyObject*, std::size_t> object_slot_;
  std::unordered_map<const Sequent*, py::object> sequents_;
  std::unordered_set<const Sequent*> noted_;  // the pool sequents whose formulas are noted
  std::unordered_map<const LJTProofNode*, py::int_> node_number_;
};

}  // namespace

py::tuple reduce_node(py::handle self) { return ProofPickle().reduce(self); }

namespace {

// The rebuilding side: a pool of formulas, and a sequent of a pool's formulas.
py::object formula_pool_from_py(const py::tuple& args) {
  if (args.size() != 1) throw core::TypeError("_formula_pool takes one tuple of formulas");
  auto pool = std::make_shared<FormulaPool>();
  for (NodePtr f : common::formulas_from_py(args[0])) pool->add(std::move(f));
  return py::cast(FormulaPoolPtr(std::move(pool)));
}

// The indices that a pickled sequent gives as bytes, four each, least
// significant first; each must be one of `pool`'s.
std::vector<Sequent::Id> ids_from_bytes(const std::string& ids, const FormulaPool& pool) {
  if (ids.size() % 4) throw core::ValueError("a pickled sequent's indices take four bytes each");
  std::vector<Sequent::Id> out(ids.size() / 4);
  for (std::size_t i = 0; i < out.size(); ++i) {
    std::uint32_t id = 0;
    for (int k = 3; k >= 0; --k) id = (id << 8) | static_cast<unsigned char>(ids[4 * i + k]);
    out[i] = id;
  }
  for (Sequent::Id id : out)
    if (id >= pool.size()) throw core::ValueError("a pickled sequent refers to a formula its pool lacks");
  return out;
}

Sequent::Id succedent_in(py::handle index, const FormulaPool& pool) {
  const auto succedent = index.cast<std::uint32_t>();
  if (succedent >= pool.size()) throw core::ValueError("a pickled sequent refers to a formula its pool lacks");
  return succedent;
}

py::object sequent_from_pool(const py::tuple& args) {
  if (args.size() != 3 || !py::isinstance<FormulaPool>(args[0]) || !py::isinstance<py::bytes>(args[1]))
    throw core::TypeError("_sequent_from_pool takes a pool, the indices as bytes and the succedent's index");
  FormulaPoolPtr pool = args[0].cast<FormulaPoolPtr>();
  const std::vector<Sequent::Id> antecedents = ids_from_bytes(args[1].cast<std::string>(), *pool);
  const Sequent::Id succedent = succedent_in(args[2], *pool);
  return py::cast(SequentPtr(std::make_shared<const Sequent>(std::move(pool), antecedents, succedent)));
}

// A sequent that shares its first antecedents with an earlier one: that
// sequent, how many, the indices of the others in its pool and the
// succedent's.
py::object sequent_sharing(const py::tuple& args) {
  if (args.size() != 4 || !py::isinstance<Sequent>(args[0]) || !py::isinstance<py::int_>(args[1]) ||
      !py::isinstance<py::bytes>(args[2]))
    throw core::TypeError(
        "_sequent_sharing takes a sequent, how many of its antecedents are shared, the other indices as bytes and "
        "the succedent's index");
  const SequentPtr shares = args[0].cast<SequentPtr>();
  const py::object shared = args[1];
  if (shared < py::int_(0) || shared > py::int_(shares->antecedent_count()))
    throw core::ValueError("a pickled sequent shares more antecedents than the sequent it shares them with has");
  const FormulaPool& pool = *shares->pool();
  const std::vector<Sequent::Id> rest = ids_from_bytes(args[2].cast<std::string>(), pool);
  const Sequent::Id succedent = succedent_in(args[3], pool);
  return py::cast(SequentPtr(
      std::make_shared<const Sequent>(Sequent::Extending{}, shares, shared.cast<std::size_t>(), rest, succedent)));
}

// The deep copies of a derivation's sequents, each copied once.  A sequent
// built in Python is deep-copied as Python copies it; one the search built
// is copied here, keeping its formulas (a formula is its own deep copy),
// and one that shares its first antecedents with another the search built
// shares them with that one's copy.
class SequentCopies {
 public:
  explicit SequentCopies(py::dict memo) : deepcopy_(py::module_::import("copy").attr("deepcopy")), memo_(memo) {}

  SequentPtr of(const SequentPtr& s) {
    if (auto known = copies_.find(s.get()); known != copies_.end()) return known->second;
    SequentPtr copy;
    if (s->origin()) {
      copy = common::call_back(deepcopy_, py::cast(s), memo_).cast<SequentPtr>();
    } else if (const constructive::IdRope* rope = s->rope()) {  // immutable: the copy shares it
      copy = std::make_shared<const Sequent>(s->pool(), *rope, s->succedent_id());
    } else if (s->shares() && !s->shares()->origin()) {
      const SequentPtr shares = of(s->shares());  // which shares none
      copy = std::make_shared<const Sequent>(Sequent::Extending{}, shares, s->shared_count(),
                                             ids_from(*s, s->shared_count()), s->succedent_id());
    } else {
      copy = std::make_shared<const Sequent>(s->pool(), ids_from(*s, 0), s->succedent_id());
    }
    return copies_.emplace(s.get(), copy).first->second;
  }

 private:
  static std::vector<Sequent::Id> ids_from(const Sequent& s, std::size_t first) { return s.antecedent_ids(first); }

  py::object deepcopy_;
  py::dict memo_;
  std::unordered_map<const Sequent*, SequentPtr> copies_;
};

}  // namespace

// A deep copy: new nodes and new sequents (see SequentCopies), and a shared
// node copied once.  A node whose Python object is alive goes through
// `memo` as copy.deepcopy would take it.
py::object deepcopy_node(py::handle self, py::dict memo) {
  const LJTProofNode& root = common::record_of<LJTProofNode>(self);
  py::object keep_alive = py::module_::import("copy").attr("_keep_alive");
  SequentCopies sequent_copies(memo);

  std::unordered_map<const LJTProofNode*, LJTProofNodePtr> copies;
  py::object result;
  for (const LJTProofNode* node : distinct_nodes_bottom_up(root)) {
    py::handle obj = node == &root ? self : object_of(*node);
    py::int_ key(reinterpret_cast<std::uintptr_t>(obj.ptr()));
    if (obj && node != &root && memo.contains(key)) {
      copies.emplace(node, memo[key].cast<LJTProofNodePtr>());
      continue;
    }
    std::vector<LJTProofNodePtr> premises;
    for (const auto& p : node->premises()) premises.push_back(copies.at(p.get()));
    SequentPtr sequent = sequent_copies.of(node->sequent());
    py::object copy;
    if (obj && !py::type::handle_of(obj).is(py::type::of<LJTProofNode>())) {  // a Python subclass builds its own
      copy = common::call_back(py::type::handle_of(obj), sequent, node->rule(), to_py_tuple(premises));
    } else {
      copy =
          py::cast(LJTProofNodePtr(std::make_shared<const LJTProofNode>(sequent, node->rule(), std::move(premises))));
    }
    if (obj && node != &root) {
      memo[key] = copy;
      common::call_back(keep_alive, obj, memo);
    }
    copies.emplace(node, copy.cast<LJTProofNodePtr>());
    if (node == &root) result = copy;
  }
  return result;
}

void register_copies(py::module_& m) {
  // What a pickled derivation's sequents are rebuilt from (see ProofPickle).
  py::class_<FormulaPool, std::shared_ptr<FormulaPool>>(m, "_FormulaPool",
                                                        "The formulas that the sequents of one derivation share.");
  common::def_picklable<&formula_pool_from_py>(m, "_formula_pool", "Rebuilds a pickled derivation's pool of formulas.");
  common::def_picklable<&sequent_from_pool>(m, "_sequent_from_pool",
                                            "Rebuilds a pickled sequent of a pool's formulas.");
  common::def_picklable<&sequent_sharing>(m, "_sequent_sharing",
                                          "Rebuilds a pickled sequent that shares its first antecedents with another.");
}

}  // namespace bindings::ljt_copies
