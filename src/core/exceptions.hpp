// Error types of the engine.  The bindings translate each to the Python class
// of the same name in core.exceptions (or to the builtin named in the comment),
// keeping the message text unchanged.  (The guards that throw
// RecursionDepthError are in core/stack_guard.hpp.)
#pragma once

#include <memory>
#include <new>
#include <stdexcept>
#include <string>

namespace core {

class Sort;

// A node that fails validation or that a tree function does not support.
class InvalidFormulaError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Unification failed.
class UnificationError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Two sorts clash.  Derives from UnificationError so that code which skips a
// pair that fails to unify also skips an ill-sorted pair.
class SortMismatchError : public UnificationError {
 public:
  SortMismatchError(const std::string& message, std::shared_ptr<const Sort> expected,
                    std::shared_ptr<const Sort> actual)
      : UnificationError(message), expected_sort(std::move(expected)), actual_sort(std::move(actual)) {}
  std::shared_ptr<const Sort> expected_sort;
  std::shared_ptr<const Sort> actual_sort;
};

// Python's TypeError, ValueError, NotImplementedError, RecursionError, AssertionError.
class TypeError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};
class ValueError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};
class NotImplementedError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};
// Memory that cannot be had, with a text that says which (Python's
// MemoryError with that message); plain std::bad_alloc says only that.
class OutOfMemory : public std::bad_alloc {
 public:
  explicit OutOfMemory(std::string message) : message_(std::move(message)) {}
  const char* what() const noexcept override { return message_.c_str(); }

 private:
  std::string message_;
};

class RecursionDepthError : public std::runtime_error {
 public:
  RecursionDepthError() : std::runtime_error("maximum recursion depth exceeded") {}
};
class AssertionFailure : public std::runtime_error {
 public:
  AssertionFailure() : std::runtime_error("") {}
};

}  // namespace core
