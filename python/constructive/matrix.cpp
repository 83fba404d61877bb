// constructive.matrix: position types, positions, the polar formula tree of
// the matrix method with its prefixes and symbol order, its paths, and
// connections.
//
// The engine builds the tree; the Python face mirrors it once, as Position
// records in real lists and a real dict (tree.positions, tree.leaves,
// tree.tree_order), which callers read and may change.  The internal
// operations (_decompose and the counters) work on the engine tree and
// update these lists and the dict.  get_paths walks the Python positions
// from tree.root, so a tree that a caller rearranged gives its own paths.
//
// Positions link to each other both ways (parent and children); they take
// part in the interpreter's garbage collection, so such cycles are freed.
#include "python/common/bindings.hpp"
#include "python/common/pickle_by_reference.hpp"
#include "python/common/records.hpp"
#include "python/common/settings.hpp"

#include <array>
#include <limits>

#include "constructive/common.hpp"
#include "python/constructive/formula_tree.hpp"
#include "python/constructive/prefix_values.hpp"
#include "core/parser.hpp"

namespace py = pybind11;
using namespace bindings;
using namespace constructive;
using formula_tree::PyFormulaTree;
using formula_tree::PyPosition;

namespace {

// Set once by the module's init before any class is bound; type_member looks members up on it by
// name, so it must exist before the first tree is built.
py::handle g_position_type;  // the PositionType enum class, owned by the module

// Reads the member back from the enum class by its name, so for ALPHA the result is the enum's
// ALPHA member, not a new string.
py::object type_member(PositionType t) { return common::attribute_back(g_position_type, position_type_name(t)); }

// The position type of any value: a member of PositionType or its string.
std::optional<PositionType> type_from_py(py::handle value) {
  // PositionType is a StrEnum, so its members pass this test as well as plain strings; anything
  // else, an int for example, gives nullopt, which is_leaf reads as not a leaf.
  if (!py::isinstance<py::str>(value)) return std::nullopt;
  // The text is compared against each type's name in turn; a string that matches none of the five
  // gives nullopt rather than an error.
  std::string name = common::str_back(value);
  for (auto t : {PositionType::ALPHA, PositionType::BETA, PositionType::PHI, PositionType::PSI, PositionType::ATOM})
    if (name == position_type_name(t)) return t;
  return std::nullopt;
}

// `what` names the argument in the TypeError; a subclass of Position passes the isinstance test.
PyPosition& position_of(py::handle obj, const char* what = "a position") {
  if (!py::isinstance<PyPosition>(obj))
    throw core::TypeError(std::string(what) + " must be a Position, got " + common::class_text(obj));
  return obj.cast<PyPosition&>();
}

// ---------------------------------------------------------------------------
// Position
// ---------------------------------------------------------------------------
bool is_leaf(const PyPosition& p) { return type_from_py(p.pos_type) == PositionType::ATOM; }

// Falsum prints as "_bot" instead of its parser text, so an atom p with polarity 1 shows as "p^1:"
// followed by str of the prefix.
std::string position_text(const PyPosition& p) {
  std::string atom;
  // Only a formula that is already a Node is checked for falsum; other values go through to_node
  // and print as parsed.
  if (py::isinstance<core::Node>(p.formula) && is_falsum(*p.formula.cast<core::NodePtr>()))
    atom = "_bot";
  else
    atom = core::to_string(*common::to_node(p.formula));
  // Polarity and prefix go through str, so values a caller stored of another type print with their
  // own __str__.
  return atom + "^" + common::str_back(p.polarity) + ":" + common::str_back(p.prefix);
}

// The fields of a position are the caller's values: what they run of their
// own (a subclass's __len__ or __getitem__, __eq__, __str__, __repr__) goes
// through common/call_back.hpp.
py::object member_of(py::handle items, std::size_t i) {
  // PySequence_GetItem runs a subclass's own __getitem__, unlike reading the tuple or list slots
  // directly.
  return common::call_c_api(PySequence_GetItem, items, static_cast<Py_ssize_t>(i));
}

// Children compare member by member by identity: following the links would
// run around the parent-child cycles.
bool same_links(const py::object& a, const py::object& b) {
  // The same object is equal at once, before any length or member is read.
  if (a.is(b)) return true;
  // Both sides must be tuples or lists, subclasses included, so a tuple and a list holding the
  // same positions compare equal.
  bool seq_a = py::isinstance<py::tuple>(a) || py::isinstance<py::list>(a);
  bool seq_b = py::isinstance<py::tuple>(b) || py::isinstance<py::list>(b);
  if (!seq_a || !seq_b) return false;
  // Lengths come through length_back, so a subclass's __len__ decides how many members are
  // compared.
  if (common::length_back(a) != common::length_back(b)) return false;
  for (std::size_t i = 0; i < common::length_back(a); ++i)
    if (!member_of(a, i).is(member_of(b, i))) return false;
  return true;
}

}  // namespace

// Scalar fields compare with Python ==, while parent is compared by identity and children member
// by member by identity, so comparing two positions never descends into the tree.
bool formula_tree::PyPosition::operator==(const PyPosition& b) const {
  const PyPosition& a = *this;
  if (&a == &b) return true;
  using common::equal_back;
  return equal_back(a.id, b.id) && equal_back(a.formula, b.formula) && equal_back(a.polarity, b.polarity) &&
         equal_back(a.pos_type, b.pos_type) && equal_back(a.prefix, b.prefix) && a.parent.is(b.parent) &&
         same_links(a.children, b.children) && equal_back(a.symbol, b.symbol);
}

namespace {

// A linked position shows only its id, as in "<Position 3>"; any other value shows with its own
// repr.
std::string link_repr(const py::object& link) {
  if (py::isinstance<PyPosition>(link))
    return "<Position " + common::repr_back(link.cast<const PyPosition&>().id) + ">";
  return common::repr_back(link);
}

// The children text copies Python's own tuple and list repr, with each position given by id.
std::string position_repr(const PyPosition& p) {
  std::string children;
  if (py::isinstance<py::tuple>(p.children) || py::isinstance<py::list>(p.children)) {
    bool tuple = py::isinstance<py::tuple>(p.children);
    children = tuple ? "(" : "[";
    for (std::size_t i = 0; i < common::length_back(p.children); ++i) {
      if (i) children += ", ";
      children += link_repr(member_of(p.children, i));
    }
    // A one-element tuple keeps Python's trailing comma, giving "(<Position 4>,)".
    if (tuple && common::length_back(p.children) == 1) children += ",";
    children += tuple ? ")" : "]";
  } else {
    children = link_repr(p.children);
  }
  auto r = [](const py::object& o) { return common::repr_back(o); };
  return "Position(id=" + r(p.id) + ", formula=" + r(p.formula) + ", polarity=" + r(p.polarity) +
         ", pos_type=" + r(p.pos_type) + ", prefix=" + r(p.prefix) + ", parent=" + link_repr(p.parent) +
         ", children=" + children + ", symbol=" + r(p.symbol) + ")";
}

// Lets the garbage collector see (and break) the Python references that a
// record holds: Fields lists its py::object members.
template <typename Record, typename Fields>
void gc_setup(PyHeapTypeObject* heap_type) {
  // The type's flags and slots are set before the type is finished, so every instance is tracked
  // by the collector.
  auto* type = &heap_type->ht_type;
  type->tp_flags |= Py_TPFLAGS_HAVE_GC;
  type->tp_traverse = [](PyObject* self, visitproc visit, void* arg) -> int {
    // A heap type's instances hold a reference to the type, which the traverse must report as
    // well.
    Py_VISIT(Py_TYPE(self));
    Record* record = common::internals::built_value_in<Record>(self);
    // An object whose C++ value was never built holds no fields to visit or clear.
    if (!record) return 0;
    for (py::object* field : Fields{}(*record)) Py_VISIT(field->ptr());
    return 0;
  };
  type->tp_clear = [](PyObject* self) -> int {
    Record* record = common::internals::built_value_in<Record>(self);
    if (!record) return 0;
    // Setting every field to None drops the parent and children references, which breaks the
    // parent-child cycles the collector finds.
    for (py::object* field : Fields{}(*record)) *field = py::none();
    return 0;
  };
}

// All eight py::object fields of a position are listed; a field left out here would hold
// references the collector cannot see.
struct PositionFields {
  std::array<py::object*, 8> operator()(PyPosition& p) const {
    return {&p.id, &p.formula, &p.polarity, &p.pos_type, &p.prefix, &p.parent, &p.children, &p.symbol};
  }
};

// The tree's seven Python-side fields; the engine pointer and sync counters are not Python objects
// and are left out.
struct TreeFields {
  std::array<py::object*, 7> operator()(PyFormulaTree& t) const {
    return {&t.target, &t.premises, &t.multiplicity, &t.positions, &t.leaves, &t.tree_order, &t.root};
  }
};

// The setter stores the object given, unconverted, so a field holds whatever a caller assigns.
template <py::object PyPosition::*Member>
auto position_field(const char* name) {
  return common::mutable_field(name, Member,
                               [](PyPosition& p, py::handle v) { p.*Member = py::reinterpret_borrow<py::object>(v); });
}

// With a default, the constructor argument of the same name may be left out.
template <py::object PyPosition::*Member>
auto position_field(const char* name, py::object default_value) {
  return common::mutable_field(
      name, Member, [](PyPosition& p, py::handle v) { p.*Member = py::reinterpret_borrow<py::object>(v); },
      std::move(default_value));
}

void bind_position(py::module_& m) {
  py::class_<PyPosition> cls(m, "Position", py::custom_type_setup(&gc_setup<PyPosition, PositionFields>),
                             "A node of the formula tree: subformula, polarity, type and world prefix.");
  // A mutable record: fields can be reassigned after construction, which is how mirror_positions
  // links parent and children.
  common::bind_record(
      cls, common::kMutableRecord,
      common::constructor([](py::object id, py::object formula, py::object polarity, py::object pos_type,
                             py::object prefix, py::object parent, py::object children, py::object symbol) {
        // The constructor checks none of its arguments; a position a caller builds this way has no
        // engine tree or index, so _decompose does not take it as an engine parent.
        return PyPosition{std::move(id),     std::move(formula), std::move(polarity), std::move(pos_type),
                          std::move(prefix), std::move(parent),  std::move(children), std::move(symbol)};
      }),
      position_field<&PyPosition::id>("id"), position_field<&PyPosition::formula>("formula"),
      position_field<&PyPosition::polarity>("polarity"), position_field<&PyPosition::pos_type>("pos_type"),
      position_field<&PyPosition::prefix>("prefix"), position_field<&PyPosition::parent>("parent", py::none()),
      position_field<&PyPosition::children>("children", py::tuple()),
      position_field<&PyPosition::symbol>("symbol", py::none()));
  // Linked positions show by id: the record text would run around the links.
  py::delattr(cls, "__repr__");
  // position_repr replaces the record's repr, which would otherwise follow parent and children
  // around the cycles.
  cls.def("is_leaf", &is_leaf, "Whether the position is of type ATOM.")
      .def("to_string", &position_text, "The text: atom, '^', polarity, ':', prefix.")
      .def("__str__", &position_text)
      .def("__repr__", &position_repr);
}

// ---------------------------------------------------------------------------
// Connection
// ---------------------------------------------------------------------------
struct PyConnection {
  // Both sides are any objects; to_string needs each to have a to_string method.
  py::object positive, negative;
  bool operator==(const PyConnection& o) const;
};
using ConnectionRecord = common::ObjectRecord<PyConnection, &PyConnection::positive, &PyConnection::negative>;
// Equality compares both fields through the record helper.
bool PyConnection::operator==(const PyConnection& o) const { return ConnectionRecord::equal(*this, o); }

// Each side's own to_string is called, giving text such as "{p^1:a <-> p^0:a}" for two
// complementary leaves.
std::string connection_text(const PyConnection& c) {
  return "{" + common::str_back(common::call_method_back(c.positive, "to_string")) + " <-> " +
         common::str_back(common::call_method_back(c.negative, "to_string")) + "}";
}

void bind_connection(py::module_& m) {
  py::class_<PyConnection> cls(m, "Connection", "A pair of complementary leaves: polarity 1 and polarity 0.");
  common::bind_record(cls, common::RecordStyle{}, common::constructor([](py::object positive, py::object negative) {
                        return PyConnection{std::move(positive), std::move(negative)};
                      }),
                      common::field("positive", &PyConnection::positive),
                      common::field("negative", &PyConnection::negative));
  cls.def("to_string", &connection_text).def("__str__", &connection_text);
}

// ---------------------------------------------------------------------------
// FormulaTree
// ---------------------------------------------------------------------------
FormulaTree& engine_of(PyFormulaTree& t) {
  // engine is empty until make_tree has run, and every operation on the engine tree starts here.
  if (!t.engine) throw core::TypeError("the FormulaTree was not built");
  return *t.engine;
}

// Positions without a symbol get None on the Python side.
py::object symbol_or_none(const std::optional<Symbol>& s) {
  return s ? prefix_values::symbol_to_py(*s) : py::object(py::none());
}

// Brings the Python tree_order up to date with the engine's order.
void sync_order(PyFormulaTree& t) {
  // Only engine entries added since the last call are handled: synced_keys and synced_edges record
  // how far earlier calls got.
  const FormulaTree& engine = engine_of(t);
  py::object order = t.tree_order;
  // The counters are not advanced in this case, so if a dict is put back later, the entries
  // skipped now are added then.
  if (!py::isinstance<py::dict>(order)) return;  // a caller replaced it; leave it alone
  py::dict d = order;
  // A symbol missing from the dict gets a new empty set; the value returned is whatever the dict
  // holds, which may be a caller's own object.
  auto entry = [&](const Symbol& s) -> py::object {
    py::object key = prefix_values::symbol_to_py(s);
    if (!d.contains(key)) d[key] = py::set();
    return d[key];
  };
  const auto& keys = engine.tree_order();
  // With 3 keys synced and 5 in the engine, only the last two are added, relying on the engine's
  // order only growing.
  for (auto it = keys.begin() + static_cast<std::ptrdiff_t>(t.synced_keys); it != keys.end(); ++it) entry(it->first);
  t.synced_keys = keys.size();
  const auto& edges = engine.edge_log();
  for (std::size_t i = t.synced_edges; i < edges.size(); ++i) {
    py::object below = entry(edges[i].first);
    // A value that is not a set, because a caller replaced it, is left as it is and the edge is
    // not recorded in it.
    if (py::isinstance<py::set>(below))
      common::add_to_set(below.cast<py::set>(), prefix_values::symbol_to_py(edges[i].second));
    // The lower symbol of each edge also gets its own key, so every symbol met appears in the
    // dict.
    entry(edges[i].second);
  }
  t.synced_edges = edges.size();
}

// Python positions for the engine positions [first, end), linked among
// themselves; a top position (whose engine parent lies before `first` or
// is none) gets `top_parent`.  Returns the objects by engine index - first.
std::vector<py::object> mirror_positions(const FormulaTree& engine, std::size_t first, py::handle top_parent) {
  // All objects are made in a first pass so the second pass can link a position to a parent or
  // child made after it.
  std::vector<py::object> out;
  const auto& nodes = engine.nodes();
  out.reserve(nodes.size() - first);
  for (std::size_t i = first; i < nodes.size(); ++i) {
    const MatrixPosition& n = nodes[i];
    // engine_tree and engine_index let _decompose recognise a position of this engine when it is
    // given as a parent.
    PyPosition p{py::int_(n.id),
                 py::cast(n.formula),
                 py::int_(n.polarity),
                 type_member(n.type),
                 py::cast(n.prefix),
                 py::none(),
                 py::tuple(),
                 symbol_or_none(n.symbol),
                 &engine,
                 i};
    out.push_back(py::cast(std::move(p)));
  }
  // Second pass: with first = 10, a position whose engine parent is 4 lies outside this batch and
  // gets top_parent.
  for (std::size_t i = first; i < nodes.size(); ++i) {
    PyPosition& p = out[i - first].cast<PyPosition&>();
    const MatrixPosition& n = nodes[i];
    if (n.parent != MatrixPosition::npos && n.parent >= first)
      p.parent = out[n.parent - first];
    else
      p.parent = py::reinterpret_borrow<py::object>(top_parent);
    // A leaf keeps the empty tuple it was built with.
    if (!n.children.empty()) {
      py::tuple children(n.children.size());
      for (std::size_t k = 0; k < n.children.size(); ++k) children[k] = out[n.children[k] - first];
      // Children are assumed to lie in this batch, at engine index first or later, since objs is
      // indexed by index minus first.
      p.children = children;
    }
  }
  return out;
}

// Appends the new positions and leaves (engine indices from `first` on) to
// the Python lists, in the engine's order.
void append_lists(PyFormulaTree& t, std::size_t first, std::size_t first_post, std::size_t first_leaf,
                  const std::vector<py::object>& objs) {
  // first_post and first_leaf are the lengths the engine's positions and leaves lists had before
  // the change, so only new entries are appended.
  const FormulaTree& engine = engine_of(t);
  py::object positions = t.positions, leaves = t.leaves;
  // Appending goes through the object's own append method, so a list a caller replaced keeps
  // working if it has one.
  for (std::size_t k = first_post; k < engine.positions().size(); ++k)
    common::call_method_back(positions, "append", objs[engine.positions()[k] - first]);
  for (std::size_t k = first_leaf; k < engine.leaves().size(); ++k)
    common::call_method_back(leaves, "append", objs[engine.leaves()[k] - first]);
}

// The multiplicity is raised to 1 by comparison and kept as given; the tree
// is built with the whole count it stands for (a float rounded down, an int
// beyond 64 bits the largest 64-bit count: a tree with a PHI position
// refuses that many copies, a tree without one does not use it).
PyFormulaTree make_tree(py::handle target, py::handle premises, py::handle multiplicity) {
  PyFormulaTree t;
  core::NodePtr f = common::to_node(target);
  auto given = common::formulas_or_none_from_py(premises);
  // A multiplicity of 0 becomes 1; `raised` keeps the caller's value type, while m is the whole
  // count the engine uses.
  py::object raised = common::count_raised_to_one(multiplicity);
  const std::int64_t m = common::count_for_use(raised, "multiplicity");
  t.engine = std::make_shared<FormulaTree>(f, given, m);
  const FormulaTree& engine = *t.engine;
  t.target = py::cast(engine.target());
  py::tuple prem(engine.premises().size());
  for (std::size_t i = 0; i < engine.premises().size(); ++i) prem[i] = py::cast(engine.premises()[i]);
  t.premises = prem;
  // The Python field holds the raised value, not the 64-bit count.
  t.multiplicity = raised;
  t.positions = py::list();
  t.leaves = py::list();
  t.tree_order = py::dict();
  // The root, and any other top position, gets None as its parent.
  auto objs = mirror_positions(engine, 0, py::none());
  append_lists(t, 0, 0, 0, objs);
  sync_order(t);
  // With first = 0, the engine's root index is also the index into objs.
  t.root = objs[engine.root()];
  return t;
}

// Builds the subtree of f under parent in the engine and mirrors only the new positions.
py::object decompose_from_py(PyFormulaTree& t, py::handle f, py::handle polarity, py::handle prefix,
                             py::handle parent) {
  FormulaTree& engine = engine_of(t);
  core::NodePtr formula = common::to_node(f);
  std::int64_t pol = common::int64_from_py(polarity, "polarity");
  const Prefix& pre = prefix_values::prefix_from_py(prefix);
  std::size_t engine_parent = MatrixPosition::npos;
  if (!parent.is_none()) {
    const PyPosition& p = position_of(parent, "parent");
    // A parent from another tree, or one a caller built, gives the engine no parent, yet the
    // Python parent is still linked in as top_parent below.
    if (p.engine_tree == &engine) engine_parent = p.engine_index;
  }
  // The sizes are taken before decompose so that every position, post and leaf past them is new.
  std::size_t first = engine.nodes().size(), first_post = engine.positions().size(),
              first_leaf = engine.leaves().size();
  std::size_t index = engine.decompose(formula, pol, pre, engine_parent);
  auto objs = mirror_positions(engine, first, parent);
  append_lists(t, first, first_post, first_leaf, objs);
  sync_order(t);
  // The engine's index of the subtree's top position, turned into an index into this batch.
  return objs[index - first];
}

// Paths over the Python positions.
struct PythonView {
  // collect_paths reads positions only through this type, child count and child.
  std::optional<PositionType> type(py::handle p) const { return type_from_py(position_of(p).pos_type); }
  // A tuple's or a list's own length, which child() reads up to (a subclass
  // may claim another).
  std::size_t child_count(py::handle p) const {
    const py::object& children = position_of(p).children;
    if (py::isinstance<py::tuple>(children)) return static_cast<std::size_t>(PyTuple_GET_SIZE(children.ptr()));
    if (py::isinstance<py::list>(children)) return static_cast<std::size_t>(PyList_GET_SIZE(children.ptr()));
    return common::length_back(children);
  }
  py::handle child(py::handle p, std::size_t i) const {
    const py::object& children = position_of(p).children;
    // The GET_ITEM macros read without bounds checks, which is why child_count gives the stored
    // size.
    if (py::isinstance<py::tuple>(children)) return PyTuple_GET_ITEM(children.ptr(), static_cast<py::ssize_t>(i));
    if (py::isinstance<py::list>(children)) return PyList_GET_ITEM(children.ptr(), static_cast<py::ssize_t>(i));
    // Other containers still have a count, but reading a child from them raises this TypeError.
    throw core::TypeError("the children of a position must be a tuple, got " + common::class_text(children));
  }
};

// Walks the Python positions from root, so a tree a caller rearranged gives its own paths.
py::list get_paths(const PyFormulaTree& t) {
  const py::object& root = t.root;
  // Checked first so a root that is not a Position gives a TypeError that names the root.
  position_of(root, "the root of a formula tree");
  auto paths = collect_paths(PythonView{}, py::handle(root));
  py::list out;
  for (const auto& path : paths) {
    py::list items;
    // Each path is returned as a new list of the position objects themselves.
    for (const auto& p : path) items.append(p);
    out.append(items);
  }
  return out;
}

// The property reads and writes the engine's counter directly; no Python copy of it exists.
template <std::int64_t FormulaTree::*Counter>
void bind_counter(py::class_<PyFormulaTree>& cls, const char* name) {
  cls.def_property(
      name, [](PyFormulaTree& t) { return engine_of(t).*Counter; },
      [name](PyFormulaTree& t, py::handle v) { engine_of(t).*Counter = common::int64_from_py(v, name); });
}

void bind_tree(py::module_& m) {
  py::class_<PyFormulaTree> cls(m, "FormulaTree", py::custom_type_setup(&gc_setup<PyFormulaTree, TreeFields>),
                                "The polar formula tree of a target and its premises, with prefixes and symbol order.");
  // premises defaults to None and multiplicity to 1.
  cls.def(py::init(&make_tree), py::arg("target"), py::arg("premises") = py::none(), py::arg("multiplicity") = 1)
      .def_readwrite("target", &PyFormulaTree::target)
      .def_readwrite("premises", &PyFormulaTree::premises)
      .def_readwrite("multiplicity", &PyFormulaTree::multiplicity)
      .def_readwrite("positions", &PyFormulaTree::positions)
      .def_readwrite("leaves", &PyFormulaTree::leaves)
      .def_readwrite("tree_order", &PyFormulaTree::tree_order);
  bind_counter<&FormulaTree::counter>(cls, "_counter");
  bind_counter<&FormulaTree::const_counter>(cls, "_const_counter");
  bind_counter<&FormulaTree::var_counter>(cls, "_var_counter");
  // get_paths starts from this field, so assigning it changes the paths.
  cls.def_readwrite("root", &PyFormulaTree::root)
      .def("get_paths", &get_paths, "The paths through the matrix: lists of leaf positions, in order.")
      .def("_next_id", [](PyFormulaTree& t) { return engine_of(t).next_id(); })
      .def("_next_constant",
           [](PyFormulaTree& t) {
             // After each call that can change the engine's symbols or order, sync_order brings
             // the Python dict up to date before returning.
             Symbol s = engine_of(t).next_constant();
             sync_order(t);
             return prefix_values::symbol_to_py(s);
           })
      .def("_next_variable",
           [](PyFormulaTree& t) {
             Symbol s = engine_of(t).next_variable();
             sync_order(t);
             return prefix_values::symbol_to_py(s);
           })
      .def(
          "_add_tree_symbol",
          [](PyFormulaTree& t, py::handle sym) {
            // The symbol is added to the engine first and synced.
            engine_of(t).add_tree_symbol(prefix_values::symbol_from_py(sym, "sym"));
            sync_order(t);
            // The symbol object as passed is also made a key when the dict lacks it.
            if (py::isinstance<py::dict>(t.tree_order) && !t.tree_order.cast<py::dict>().contains(sym))
              t.tree_order[sym] = py::set();
          },
          py::arg("sym"))
      .def(
          "_add_order_edge",
          [](PyFormulaTree& t, py::handle parent, py::handle child) {
            engine_of(t).add_order_edge(prefix_values::symbol_from_py(parent, "parent"),
                                        prefix_values::symbol_from_py(child, "child"));
            sync_order(t);
          },
          py::arg("parent"), py::arg("child"))
      .def("_decompose", &decompose_from_py, py::arg("f"), py::arg("polarity"), py::arg("prefix"), py::arg("parent"));
}

}  // namespace

PYBIND11_MODULE(matrix, m) {
  m.doc() = "The polar formula tree of the matrix method, its prefixes, symbol order and paths.";
  // Turned on before any class is bound here.
  common::refuse_bare_new();
  // These modules are imported for the formula, parser, common and prefix types this module
  // converts to and from.
  py::module_::import("core.ast");
  py::module_::import("core.parser");
  py::module_::import("constructive.common");
  py::module_::import("constructive.prefix");
  // The enum must exist before bind_position and bind_tree run, since type_member reads it.
  g_position_type = common::make_string_enum(
      m, "PositionType", "The types of positions of the formula tree.",
      {{"ALPHA", "ALPHA"}, {"BETA", "BETA"}, {"PHI", "PHI"}, {"PSI", "PSI"}, {"ATOM", "ATOM"}}, "StrEnum");
  bind_position(m);
  bind_tree(m);
  bind_connection(m);
  py::list names;
  // The four public names, in the order they are bound.
  for (const char* name : {"PositionType", "Position", "FormulaTree", "Connection"}) names.append(name);
  m.attr("__all__") = names;
  common::refuse_none_self(m);
  common::pickle_by_reference(m);
}
