// The one place where the bindings reach into pybind11's internals.
//
// pybind11's public API does not cover everything the binding layer needs:
// its shared metaclass (to refuse a bare `__new__`), the records of bound
// functions (to refuse None and half-built objects as `self`), the parts of
// an instance (to tell whether its constructor ran), casters for the
// engine's `shared_ptr<const T>` handles, the object that holds a bound
// function (for pickling), and its exception translators.  All of that lives
// in pybind11's `detail` namespace, which changes between releases without
// notice.  Every use of it is here, behind small functions with a plain
// meaning, so that a new pybind11 release is met in this file alone; no
// other file of the binding layer names `pybind11::detail`.
//
// Supported: pybind11 2.10 to 3.0 (CMakeLists.txt asks for 2.10...<4).  Each
// block below names the versions it serves and what upstream would have to
// offer for it to go.  Blocks that differ by version test
// PYBIND11_VERSION_HEX; kPybind11At3 says which branch this build took.
#pragma once

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cstring>
#include <memory>
#include <string>
#include <typeinfo>
#include <unordered_map>
#include <utility>
#include <vector>

#if PYBIND11_VERSION_HEX < 0x020A0000 || PYBIND11_VERSION_HEX >= 0x04000000
#error "the bindings support pybind11 2.10 to 3.x"
#endif

// ---------------------------------------------------------------------------
// Casters (2.10 to 3.0).  A caster is a specialisation of
// pybind11::detail::type_caster, the only way pybind11 offers to teach it a
// type; it retires only if pybind11 made casters public API.
// ---------------------------------------------------------------------------
namespace pybind11::detail {

// The engine's handle on an immutable value, `std::shared_ptr<const T>`,
// passes in and out of Python through the registered `std::shared_ptr<T>`
// holder, so that a node returned from any module arrives as its
// most-derived Python class.  (pybind11 3.0 takes `shared_ptr<const T>` only
// for classes bound with its new smart holder, which the bindings do not
// use.)
template <typename T>
struct type_caster<std::shared_ptr<const T>> {
  using Inner = copyable_holder_caster<T, std::shared_ptr<T>>;
  PYBIND11_TYPE_CASTER(std::shared_ptr<const T>, make_caster<T>::name);

  bool load(handle src, bool convert) {
    if (src.is_none()) return false;
    // an instance whose constructor never finished holds no value
    if (isinstance<T>(src)) {
      for (auto vh : values_and_holders(reinterpret_cast<instance*>(src.ptr())))
        if (!vh.holder_constructed()) return false;
    }
    Inner inner;
    if (!inner.load(src, convert)) return false;
    value = std::const_pointer_cast<const T>(static_cast<std::shared_ptr<T>&>(inner));
    return true;
  }

  static handle cast(const std::shared_ptr<const T>& src, return_value_policy policy, handle parent) {
    if (!src) return none().release();
    return Inner::cast(std::const_pointer_cast<T>(src), policy, parent);
  }
};

// Text from Python.  A str that has no UTF-8 form (it holds a lone
// surrogate) raises the interpreter's UnicodeEncodeError, instead of failing
// to convert, which pybind11 would report as "Unable to cast Python instance
// to C++ type".  Readers that know the argument use common::string_from_py,
// which names it.
template <>
struct type_caster<std::string> : string_caster<std::string> {
  bool load(handle src, bool convert) {
    if (string_caster<std::string>::load(src, convert)) return true;
    if (src && PyUnicode_Check(src.ptr()) && !PyUnicode_AsUTF8AndSize(src.ptr(), nullptr)) throw error_already_set();
    return false;
  }
};

}  // namespace pybind11::detail

namespace bindings::common::internals {

namespace py = pybind11;
namespace pyd = pybind11::detail;

// Whether this build took the pybind11 3 branches below.
inline constexpr bool kPybind11At3 = PYBIND11_VERSION_HEX >= 0x03000000;

// ---------------------------------------------------------------------------
// Converting one value as an argument would be (2.10 to 3.0): make_caster
// and cast_op.  Retires if pybind11 offered a cast that reports failure
// without raising (py::cast raises, which costs a C++ exception per refusal).
// ---------------------------------------------------------------------------

// `value` converted to T into `out`; false (out untouched) when it does not convert.
template <typename T>
bool load_as(py::handle value, bool convert, T& out) {
  pyd::make_caster<T> caster;
  if (!caster.load(value, convert)) return false;
  out = pyd::cast_op<T>(std::move(caster));
  return true;
}

// The C++ object behind an instance of T's bound class (or of a subclass),
// as the pointer pybind11 keeps for it; null for any other value.
template <typename T>
void* bound_pointer_of(py::handle value) {
  pyd::make_caster<T> caster;
  if (!caster.load(value, false)) return nullptr;
  return caster.value;
}

// ---------------------------------------------------------------------------
// Classes and their instances (2.10 to 3.0): get_type_info, the registered
// instances and values_and_holders.  They retire if pybind11 offered "is
// this type bound", "the live object of this C++ pointer" and "did the
// constructor run" publicly.
// ---------------------------------------------------------------------------

// Whether `type` is a class bound by pybind11 or a Python subclass of one.
inline bool is_bound_class(PyTypeObject* type) { return pyd::get_type_info(type) != nullptr; }

// Whether `type` is itself the class bound for a C++ type, not a Python subclass of one.
inline bool is_class_bound_by_cpp(PyTypeObject* type) {
  const pyd::type_info* info = pyd::get_type_info(type);
  return info && info->type == type;
}

// Whether some module has bound C++ type T.
template <typename T>
bool is_bound() {
  return pyd::get_type_info(typeid(T)) != nullptr;
}

// The live Python object of the C++ value `value` of bound type T (a
// borrowed handle), or a null handle when no object holds it.
template <typename T>
py::handle object_of(const T* value) {
  return pyd::get_object_handle(value, pyd::get_type_info(typeid(T)));
}

// Whether every C++ part of an instance of a bound class was built (its
// constructor ran); false for an object made by `__new__` alone.  The
// instance must be of a bound class (is_bound_class).
inline bool is_built(py::handle instance) {
  for (auto vh : pyd::values_and_holders(reinterpret_cast<pyd::instance*>(instance.ptr())))
    if (!vh.holder_constructed()) return false;
  return true;
}

// The bound classes whose C++ part of `instance` was not built.
inline std::vector<PyTypeObject*> unbuilt_parts(py::handle instance) {
  std::vector<PyTypeObject*> out;
  for (auto vh : pyd::values_and_holders(reinterpret_cast<pyd::instance*>(instance.ptr())))
    if (!vh.holder_constructed()) out.push_back(vh.type->type);
  return out;
}

// The C++ value of the first built part of an instance of a bound class
// whose C++ type is T (or derives from it), or null when none was built.
// Safe inside the garbage collector's slots (no Python call, no allocation).
template <typename T>
T* built_value_in(PyObject* instance) {
  for (auto vh : pyd::values_and_holders(reinterpret_cast<pyd::instance*>(instance)))
    if (vh.holder_constructed()) return vh.template value_ptr<T>();
  return nullptr;
}

// ---------------------------------------------------------------------------
// The metaclass and the instance base (2.10 to 3.0): internals'
// default_metaclass and instance_base.  pybind11 has no public handle on
// either; they retire if it offered one, or refused a bare `__new__` itself.
// ---------------------------------------------------------------------------

// The metaclass of every class bound without a metaclass of its own.
inline PyTypeObject* default_metaclass() { return pyd::get_internals().default_metaclass; }

// The common base of the bound classes, whose `__new__` only allocates.
inline PyObject* instance_base() { return pyd::get_internals().instance_base; }

// ---------------------------------------------------------------------------
// Function records: what a bound function, method or property accessor is
// made of, one record per overload.
//   2.10 to 2.13: the record chain sits in a capsule (the built-in
//     function's `__self__`), recognised by is_function_record_capsule.
//   3.0: it sits in an object of pybind11's own function-record type (one
//     type per extension module), which also pickles a module's functions
//     by reference (pybind11 PR 5580); function_record_ptr_from_PyObject.
// The edits below (an argument record for `self`, a wrapped implementation)
// retire only if pybind11 refused None and half-built objects as `self`
// itself.
// ---------------------------------------------------------------------------

// The record chain held by `holder` (a bound function's `__self__`), or null
// when `holder` holds none.
inline pyd::function_record* record_chain_in(py::handle holder) {
  if (!holder) return nullptr;
#if PYBIND11_VERSION_HEX >= 0x03000000
  return pyd::function_record_ptr_from_PyObject(holder.ptr());
#else
  if (!PyCapsule_CheckExact(holder.ptr())) return nullptr;
  auto capsule = py::reinterpret_borrow<py::capsule>(holder);
  if (!pyd::is_function_record_capsule(capsule)) return nullptr;
  return capsule.get_pointer<pyd::function_record>();
#endif
}

// The object that holds a bound function's records (its `__self__`), or a
// null handle when `value` is no function that pybind11 bound.  A method
// taken from its class (an instancemethod) and a property accessor are
// looked through.
inline py::handle record_holder_of(py::handle value) {
  py::handle fn = pyd::get_function(value);
  if (!fn || !PyCFunction_Check(fn.ptr())) return py::handle();
  py::handle holder = PyCFunction_GET_SELF(fn.ptr());
  return record_chain_in(holder) ? holder : py::handle();
}

// The type of the objects that hold the records of this module's bound
// functions: the capsule type below 3.0, pybind11's function-record type of
// this extension module from 3.0.
inline PyTypeObject* record_holder_type() {
#if PYBIND11_VERSION_HEX >= 0x03000000
  return pyd::get_function_record_PyTypeObject();
#else
  return &PyCapsule_Type;
#endif
}

// The scope a bound function was defined in (its module, or the class of a
// method or static method) and its name, read from its first record.
inline std::pair<py::handle, std::string> scope_and_name(py::handle holder) {
  pyd::function_record* rec = record_chain_in(holder);
  if (!rec || !rec->name) return {py::handle(), std::string()};
  return {rec->scope, rec->name};
}

// Gives each overload of a bound method that has no argument records one
// for `self` that refuses None (pybind11 would pass None as a null pointer
// to a method bound from a member-function pointer).
inline void refuse_none_as_self(py::handle function) {
  py::handle holder = record_holder_of(function);
  for (auto* rec = record_chain_in(holder); rec; rec = rec->next)
    if (rec->is_method && rec->args.empty())
      rec->args.emplace_back(strdup("self"), nullptr, py::handle(), true, false);  // pybind11 frees the name
}

// A check of the first argument of a method call: raises to refuse it.
using SelfCheck = void (*)(py::handle self);

namespace self_checks {

using Impl = py::handle (*)(pyd::function_call&);
struct Checked {
  Impl original;
  SelfCheck check;
};

inline std::unordered_map<const pyd::function_record*, Checked>& table() {
  static std::unordered_map<const pyd::function_record*, Checked> checked;  // kept for the life of the process
  return checked;
}

inline py::handle checked_call(pyd::function_call& call) {
  const Checked& entry = table().at(&call.func);
  if (!call.args.empty()) entry.check(call.args[0]);
  return entry.original(call);
}

}  // namespace self_checks

// Makes each overload of a bound method (constructors excepted) run
// `check` on its `self` before anything else; a method already checked is
// left as it is.
inline void check_self_first(py::handle function, SelfCheck check) {
  py::handle holder = record_holder_of(function);
  for (auto* rec = record_chain_in(holder); rec; rec = rec->next) {
    if (!rec->is_method || rec->is_constructor || rec->is_new_style_constructor) continue;
    if (rec->impl == &self_checks::checked_call) continue;
    self_checks::table().emplace(rec, self_checks::Checked{rec->impl, check});
    rec->impl = &self_checks::checked_call;
  }
}

// ---------------------------------------------------------------------------
// Exception translation (2.10 to 3.0): the registered translators, which
// pybind11 applies only inside its own function calls.  Retires if pybind11
// offered a public "translate the active exception".
// ---------------------------------------------------------------------------

// Sets the Python error that the registered translators (this module's
// first, then the shared ones) make of the active C++ exception; false when
// none of them took it.  Call inside a catch block.
inline bool translate_active_exception() {
  return pyd::apply_exception_translators(pyd::get_local_internals().registered_exception_translators) ||
         pyd::apply_exception_translators(pyd::get_internals().registered_exception_translators);
}

}  // namespace bindings::common::internals
