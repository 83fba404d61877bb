// An array of plain values that grows at its end by doubling, as
// std::vector does, but through realloc: a large block is then moved by
// remapping its pages rather than copied into fresh ones.  A vector that
// doubles to its final size copies and first touches every page twice over
// (the procedure's learned clauses, tens of megabytes on ~~ of excluded
// middles, spent a fifth of its time in page faults and copies so).
//
// Only for trivially copyable values; new places are zeroed by resize and
// left as they are by reserve.  Running out of memory throws
// std::bad_alloc and leaves the array as it was.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>

namespace core {

template <typename T>
class GrowingArray {
  static_assert(std::is_trivially_copyable_v<T>, "the values are moved bytewise");

 public:
  GrowingArray() = default;
  GrowingArray(const GrowingArray& other) { *this = other; }
  GrowingArray(GrowingArray&& other) noexcept { swap(other); }
  GrowingArray& operator=(const GrowingArray& other) {
    if (this == &other) return *this;
    size_ = 0;
    reserve(other.size_);
    if (other.size_ != 0) std::memcpy(data_, other.data_, other.size_ * sizeof(T));
    size_ = other.size_;
    return *this;
  }
  GrowingArray& operator=(GrowingArray&& other) noexcept {
    GrowingArray taken(std::move(other));
    swap(taken);
    return *this;
  }
  ~GrowingArray() { std::free(data_); }

  void swap(GrowingArray& other) noexcept {
    std::swap(data_, other.data_);
    std::swap(size_, other.size_);
    std::swap(capacity_, other.capacity_);
  }

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  T* data() { return data_; }
  const T* data() const { return data_; }
  T& operator[](std::size_t i) { return data_[i]; }
  const T& operator[](std::size_t i) const { return data_[i]; }
  T* begin() { return data_; }
  T* end() { return data_ + size_; }
  const T* begin() const { return data_; }
  const T* end() const { return data_ + size_; }

  void push_back(const T& value) {
    if (size_ == capacity_) grow_for(size_ + 1);
    data_[size_++] = value;
  }
  // Shrinks, or grows with zeroed values.
  void resize(std::size_t size) {
    if (size > size_) {
      reserve(size);
      std::memset(static_cast<void*>(data_ + size_), 0, (size - size_) * sizeof(T));
    }
    size_ = size;
  }
  // Room for `capacity` values without a move; at least doubles.
  void reserve(std::size_t capacity) {
    if (capacity > capacity_) grow_for(capacity);
  }

 private:
  void grow_for(std::size_t needed) {
    std::size_t capacity = capacity_ ? capacity_ : 16;
    while (capacity < needed) {
      if (capacity > SIZE_MAX / 2 / sizeof(T)) throw std::bad_alloc();
      capacity *= 2;
    }
    void* moved = std::realloc(static_cast<void*>(data_), capacity * sizeof(T));
    if (moved == nullptr) throw std::bad_alloc();
    data_ = static_cast<T*>(moved);
    capacity_ = capacity;
  }

  T* data_ = nullptr;
  std::size_t size_ = 0, capacity_ = 0;
};

}  // namespace core
