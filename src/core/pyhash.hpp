// The engine's imitation of the host interpreter's object model: hash
// values, the quoted text of a string and the text of a class object.
//
// Callers compare our nodes and records with tuples they build themselves
// (hash(node) == hash((type(node), *fields)), or a Variable's and a
// Constant's fields alone: ast.hpp), so the engine reproduces the
// interpreter's hash algorithms for the few value types that enter a node:
// integers, strings, tuples and class objects.  Integers and tuples are pure
// arithmetic and are computed here.  String hashes are salted per process and
// class hashes depend on object addresses, so those two come from hooks that
// the Python layer installs when it is loaded; a program that uses the engine
// from C++ alone gets a stable stand-in instead.
//
// Threads: every function here may be called from any thread at once, with
// or without the interpreter lock.  The string hook is called with no lock of
// ours held (it takes the interpreter lock itself), so a thread that holds
// the interpreter lock and one that waits for it never wait on each other
// here.  A caller that holds the interpreter lock must not wait for another
// thread that builds names it has never hashed: release the lock first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

namespace core::pyhash {

using hash_t = std::int64_t;

// hash(int) for values that fit in 64 bits.
hash_t of_int(std::int64_t value);

// hash(str); cached per distinct text.
hash_t of_string(std::string_view text);

// Incremental tuple hash: feed each member's hash in order, then finish.
class TupleHasher {
 public:
  void add(hash_t member);
  hash_t finish() const;

 private:
  std::uint64_t acc_ = 2870177450012600261ULL;
  std::size_t length_ = 0;
};

hash_t of_tuple(std::initializer_list<hash_t> members);

// Order-free hash of a set of records (the frozenset inside a clause's
// hash): feed each member's hash in any order, then finish.  It takes the
// arithmetic of the interpreter's frozenset hash (each member's hash
// shuffled on its own and xor-ed in, a term for the count, an affine step),
// without the interpreter's corrections for the layout of its table, so it
// is a stable stand-in for hash(frozenset(...)), not its value.
class SetHasher {
 public:
  void add(hash_t member);
  hash_t finish() const;

 private:
  std::uint64_t acc_ = 0;
  std::size_t count_ = 0;
};

// Hooks set by the bindings.  `string_hasher` must return the interpreter's
// hash of the UTF-8 text; it is called once per distinct text (at most once
// per text and thread when threads race), from any thread.  Setting a hasher
// forgets the cached hashes.
using StringHasher = hash_t (*)(std::string_view);
void set_string_hasher(StringHasher hasher);

// Per-class hashes (hash(type(obj))), indexed by a small class number that
// the owner of the class chooses (see ClassSlot).  The first
// kNodeClassSlots slots are the node classes, each at the number of its
// core::NodeKind (core::class_slot converts one to the other).
inline constexpr int kNodeClassSlots = 16;
enum class ClassSlot : int {
  PrimitiveSort = kNodeClassSlots,
  ParameterizedSort,
  FunctionSort,
  PredicateVariable,
  FunctionVariable,
  Count
};
hash_t of_class(ClassSlot slot);
void set_class_hash(ClassSlot slot, hash_t value);

// The text of a class object as the host prints it: "<class 'module.Name'>".
std::string class_text(std::string_view module, std::string_view name);

}  // namespace core::pyhash

namespace core {

// The host's repr() of a string: single quotes unless the text holds a
// single quote and no double quote; backslash escapes for the quote, the
// backslash, \n \r \t, and \xNN, \uNNNN or \UNNNNNNNN for the characters that
// the host does not print as they are (controls, separators, format and
// private-use characters).  `text` is UTF-8; a byte that is not part of
// valid UTF-8 is shown as \xNN.
std::string py_quote(std::string_view text);

// Which characters py_quote shows as they are.  The host's answer depends on
// the Unicode version of its own tables, so the bindings install the running
// interpreter's predicate; without one, a table of Unicode 15.1 serves.  The
// predicate must be safe to call from any thread, without the host's lock.
using PrintableCheck = bool (*)(char32_t);
void set_printable_check(PrintableCheck check);

}  // namespace core
