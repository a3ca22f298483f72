// Typed lists: the growable arrays that hold every value of a program, and the
// integer and byte lists the rest of the engine uses as dynamic arrays.
//
// Index rules shared by every list: a read out of range gives the empty value
// of the element type, a write out of range does nothing. Appending to a full
// list doubles its capacity; an empty list grows to its first-growth value.
// Pops never shrink the storage. An element reference or pointer taken before
// an append may be invalid after it.
//
//   TypedList<E, First>  lists of reference-type values (Text, Picture, ...) or
//                        of records holding them (the Sprite list); E is the
//                        value type: default construction gives the empty value,
//                        copy takes a unit, destruction releases one.
//   NumberList           doubles, first growth 512
//   ByteList / LogicList bytes, first growth 4096
//   IntList              int32_t, first growth 1024
//   ListStateTable       ListState records, first growth 256
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>

#include "values/memory.hpp"

namespace velmo {

inline constexpr int32_t kReferenceListFirstGrowth = 1024;
inline constexpr int32_t kNumberListFirstGrowth = 512;
inline constexpr int32_t kByteListFirstGrowth = 4096;
inline constexpr int32_t kIntListFirstGrowth = 1024;
inline constexpr int32_t kListStateFirstGrowth = 256;

namespace list_detail {

inline constexpr int64_t kMaxCapacity = INT32_MAX;

inline bool in_range(int32_t index, int32_t length) {
  return static_cast<uint32_t>(index) < static_cast<uint32_t>(length);
}

// Capacity after doubling from `capacity` (or starting at `first`) until
// `needed` elements fit.
inline int32_t grown_capacity(int32_t capacity, int32_t first, int64_t needed) {
  if (needed > kMaxCapacity) out_of_memory();
  int64_t next = capacity > 0 ? int64_t{capacity} * 2 : first;
  while (next < needed) next *= 2;
  if (next > kMaxCapacity) next = kMaxCapacity;
  return static_cast<int32_t>(next);
}

// Capacity chosen by set length: (n + pad) rounded down to a multiple of align.
inline int32_t set_length_capacity(int32_t n, int32_t pad, int32_t align) {
  int64_t cap = (int64_t{n} + pad) / align * align;
  if (cap > kMaxCapacity) cap = kMaxCapacity;
  return static_cast<int32_t>(cap);
}

inline int32_t clamp_position(int32_t position, int32_t length) {
  if (position < 0) return 0;
  return position > length ? length : position;
}

}  // namespace list_detail

// ---------------------------------------------------------------------------
// List of reference-type values.

template <class E, int32_t kFirstGrowth = kReferenceListFirstGrowth>
class TypedList {
 public:
  using Element = E;

  TypedList() = default;
  TypedList(const TypedList&) = delete;
  TypedList& operator=(const TypedList&) = delete;
  TypedList(TypedList&& other) noexcept { swap(other); }
  TypedList& operator=(TypedList&& other) noexcept {
    if (this != &other) {
      free();
      swap(other);
    }
    return *this;
  }
  ~TypedList() { free(); }

  int32_t length() const { return length_; }
  int32_t capacity() const { return capacity_; }

  // The value at index, or a static slot holding the empty value.
  const E& element(int32_t index) const {
    if (list_detail::in_range(index, length_)) [[likely]] return data_[index];
    return empty_slot();
  }

  // The slot at index for modification in place, or null out of range.
  E* slot(int32_t index) {
    return list_detail::in_range(index, length_) ? data_ + index : nullptr;
  }

  // Unchecked access for callers that have validated the index.
  E& operator[](int32_t index) { return data_[index]; }
  const E& operator[](int32_t index) const { return data_[index]; }

  void set(int32_t index, const E& value) {
    if (list_detail::in_range(index, length_)) data_[index] = value;
  }

  // Push new: appends the given value; returns its index.
  int32_t push(E value) {
    reserve_for(int64_t{length_} + 1);
    ::new (static_cast<void*>(data_ + length_)) E(std::move(value));
    return length_++;
  }

  int32_t push_empty() { return push(E()); }

  // Appends a copy of the value at index (the empty value if index is not
  // below the length before the push); returns the new element's index.
  int32_t push_copy(int32_t index) { return push_copies(index, 1); }

  // Appends n copies (n < 1 counts as 1); returns the first new index.
  int32_t push_copies(int32_t index, int32_t n) {
    if (n < 1) n = 1;
    const int32_t first = length_;
    reserve_for(int64_t{length_} + n);
    const E& source = element(index);  // index-based, so valid after growth
    for (int32_t k = 0; k < n; ++k) ::new (static_cast<void*>(data_ + length_ + k)) E(source);
    length_ += n;
    return first;
  }

  // Removes min(n, length) elements, releasing the last one first; returns
  // the new length.
  int32_t pop(int32_t n = 1) {
    if (n > length_) n = length_;
    for (; n > 0; --n) {
      --length_;
      data_[length_].~E();
    }
    return length_;
  }

  void free() {
    pop(length_);
    checked_free(data_);
    data_ = nullptr;
    capacity_ = 0;
  }

  static const E& empty_slot() {
    static const E slot{};
    return slot;
  }

 private:
  void swap(TypedList& other) noexcept {
    std::swap(data_, other.data_);
    std::swap(length_, other.length_);
    std::swap(capacity_, other.capacity_);
  }

  void reserve_for(int64_t needed) {
    if (needed <= capacity_) [[likely]] return;
    const int32_t next = list_detail::grown_capacity(capacity_, kFirstGrowth, needed);
    if constexpr (std::is_trivially_copyable_v<E>) {
      data_ = static_cast<E*>(checked_realloc(data_, sizeof(E) * static_cast<size_t>(next)));
    } else {
      E* fresh = static_cast<E*>(checked_malloc(sizeof(E) * static_cast<size_t>(next)));
      for (int32_t k = 0; k < length_; ++k) {
        ::new (static_cast<void*>(fresh + k)) E(std::move(data_[k]));
        data_[k].~E();
      }
      checked_free(data_);
      data_ = fresh;
    }
    capacity_ = next;
  }

  E* data_ = nullptr;
  int32_t length_ = 0;
  int32_t capacity_ = 0;
};

// ---------------------------------------------------------------------------
// List of plain values (no release of elements).

template <class T, int32_t kFirstGrowth, int32_t kLengthPad, int32_t kLengthAlign>
class PlainList {
  static_assert(std::is_trivially_copyable_v<T>);

 public:
  using Element = T;

  PlainList() = default;
  PlainList(const PlainList&) = delete;
  PlainList& operator=(const PlainList&) = delete;
  PlainList(PlainList&& other) noexcept { swap(other); }
  PlainList& operator=(PlainList&& other) noexcept {
    if (this != &other) {
      free();
      swap(other);
    }
    return *this;
  }
  ~PlainList() { free(); }

  int32_t length() const { return length_; }
  int32_t capacity() const { return capacity_; }
  T* data() { return data_; }
  const T* data() const { return data_; }

  // The value at index, or the empty value T{} out of range.
  T element(int32_t index) const {
    if (list_detail::in_range(index, length_)) [[likely]] return data_[index];
    return T{};
  }

  T* slot(int32_t index) { return list_detail::in_range(index, length_) ? data_ + index : nullptr; }

  T& operator[](int32_t index) { return data_[index]; }
  const T& operator[](int32_t index) const { return data_[index]; }

  void set(int32_t index, T value) {
    if (list_detail::in_range(index, length_)) data_[index] = value;
  }

  // Appends value; returns its index.
  int32_t push(T value) {
    reserve_for(int64_t{length_} + 1);
    data_[length_] = value;
    return length_++;
  }

  // Makes room for n more elements, so that as many push_reserved calls need no check.
  void reserve_more(int32_t n) { reserve_for(int64_t{length_} + (n < 0 ? 0 : n)); }
  // Appends value into room made by reserve_more.
  void push_reserved(T value) { data_[length_++] = value; }
  // Sets the length to n after the elements up to n were written into room made by
  // reserve_more (through data()).
  void set_reserved_length(int32_t n) { length_ = n; }

  // Inserts at position (clamped to 0..length); later elements move up.
  void insert(int32_t position, T value) {
    position = list_detail::clamp_position(position, length_);
    reserve_for(int64_t{length_} + 1);
    std::memmove(data_ + position + 1, data_ + position, sizeof(T) * static_cast<size_t>(length_ - position));
    data_[position] = value;
    ++length_;
  }

  // Removes the element at index; later elements move down. Out of range
  // does nothing.
  void erase(int32_t index) {
    if (!list_detail::in_range(index, length_)) return;
    std::memmove(data_ + index, data_ + index + 1, sizeof(T) * static_cast<size_t>(length_ - index - 1));
    --length_;
  }

  int32_t push_copy(int32_t index) { return push_copies(index, 1); }

  // Appends n copies of the value at index (T{} for an invalid index);
  // n < 1 counts as 1. Returns the first new index.
  int32_t push_copies(int32_t index, int32_t n) {
    if (n < 1) n = 1;
    const T value = element(index);
    const int32_t first = length_;
    reserve_for(int64_t{length_} + n);
    for (int32_t k = 0; k < n; ++k) data_[first + k] = value;
    length_ += n;
    return first;
  }

  // The length drops by n, not below 0; returns the new length.
  int32_t pop(int32_t n = 1) {
    if (n > 0) length_ = n >= length_ ? 0 : length_ - n;
    return length_;
  }

  // The length drops back to an earlier length n; nothing happens unless 0 <= n < length.
  void pop_to(int32_t n) {
    if (static_cast<uint32_t>(n) < static_cast<uint32_t>(length_)) length_ = n;
  }

  // A negative n is taken as 0. Growing past the capacity sets it to
  // (n + pad) rounded down to the list's alignment; new elements are zero.
  void set_length(int32_t n) {
    if (n < 0) n = 0;
    if (n > capacity_) {
      const int32_t next = list_detail::set_length_capacity(n, kLengthPad, kLengthAlign);
      data_ = static_cast<T*>(checked_realloc(data_, sizeof(T) * static_cast<size_t>(next)));
      capacity_ = next;
    }
    if (n > length_) std::memset(static_cast<void*>(data_ + length_), 0, sizeof(T) * static_cast<size_t>(n - length_));
    length_ = n;
  }

  void fill(T value) {
    for (int32_t k = 0; k < length_; ++k) data_[k] = value;
  }

  // Gives up the storage without freeing it: the caller takes it over (and
  // frees it with std::free). Length and capacity become 0.
  [[nodiscard]] T* clear() {
    T* storage = data_;
    data_ = nullptr;
    length_ = 0;
    capacity_ = 0;
    return storage;
  }

  void free() {
    checked_free(data_);
    data_ = nullptr;
    length_ = 0;
    capacity_ = 0;
  }

 protected:
  void reserve_for(int64_t needed) {
    if (needed <= capacity_) [[likely]] return;
    const int32_t next = list_detail::grown_capacity(capacity_, kFirstGrowth, needed);
    data_ = static_cast<T*>(checked_realloc(data_, sizeof(T) * static_cast<size_t>(next)));
    capacity_ = next;
  }

 private:
  void swap(PlainList& other) noexcept {
    std::swap(data_, other.data_);
    std::swap(length_, other.length_);
    std::swap(capacity_, other.capacity_);
  }

  T* data_ = nullptr;
  int32_t length_ = 0;
  int32_t capacity_ = 0;
};

using NumberList = PlainList<double, kNumberListFirstGrowth, 2048, 1024>;

class ByteList : public PlainList<uint8_t, kByteListFirstGrowth, 8192, 4096> {
 public:
  // Length n, every byte 0.
  void init(int32_t n) {
    set_length(n);
    fill(0);
  }
};

using LogicList = ByteList;

class IntList : public PlainList<int32_t, kIntListFirstGrowth, 2048, 1024> {
 public:
  // Length n, every element -1.
  void init(int32_t n) {
    set_length(n);
    fill(-1);
  }
};

// ---------------------------------------------------------------------------
// List states: the current index, size and step of one list of variables.

struct ListState {
  int32_t index = 0;  // 0 <= index < size
  int32_t size = 1;   // 1 <= size <= 1048576
  int32_t step = 0;   // added to the index after each access; 0 = none
  int32_t reserved = 0;
};
static_assert(sizeof(ListState) == 16);

class ListStateTable : public PlainList<ListState, kListStateFirstGrowth, 2048, 1024> {
 public:
  int32_t push_default() { return push(ListState{}); }
};

// The step every element access performs: returns the index to access (the
// one before the step) and moves the current index by the step, wrapping
// into 0..size-1. A size below 1 is taken as 1.
inline int32_t advance(ListState& state) {
  const int32_t i = state.index;
  if (state.step != 0) {
    const int64_t size = state.size < 1 ? 1 : state.size;
    int64_t j = int64_t{i} + state.step;
    if (j < 0 || j >= size) {
      j %= size;
      if (j < 0) j += size;
    }
    state.index = static_cast<int32_t>(j);
  }
  return i;
}

}  // namespace velmo
