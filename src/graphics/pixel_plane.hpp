// A board-sized plane of palette indices that is made when first touched: a run that never
// draws never clears megabytes it does not use, and the start stays short.
#pragma once
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "values/memory.hpp"

namespace velmo {

class PixelPlane {
 public:
  PixelPlane() = default;
  PixelPlane(PixelPlane&&) = default;
  PixelPlane& operator=(PixelPlane&&) = default;
  PixelPlane(const PixelPlane& o) : size_(o.size_), fill_(o.fill_) {
    if (o.bytes_) {
      make();
      std::memcpy(bytes_.get(), o.bytes_.get(), size_);
    }
  }
  PixelPlane& operator=(const PixelPlane& o) {
    if (this != &o) *this = PixelPlane(o);
    return *this;
  }
  // n pixels of `fill`, made on the first data().
  void assign(size_t n, uint8_t fill) {
    bytes_.reset();
    size_ = n;
    fill_ = fill;
  }
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  uint8_t* data() const {
    if (!bytes_ && size_ != 0) [[unlikely]]
      make();
    return bytes_.get();
  }
  uint8_t& operator[](size_t i) const { return data()[i]; }
  uint8_t* begin() const { return data(); }
  uint8_t* end() const { return data() + size_; }
  bool operator==(const PixelPlane& o) const {
    return o.size_ == size_ && (size_ == 0 || std::memcmp(data(), o.data(), size_) == 0);
  }
  bool operator==(const std::vector<uint8_t>& v) const {
    return v.size() == size_ && (size_ == 0 || std::memcmp(data(), v.data(), size_) == 0);
  }
  explicit operator std::vector<uint8_t>() const { return std::vector<uint8_t>(begin(), end()); }

 private:
  struct Free {
    void operator()(uint8_t* p) const { std::free(p); }
  };
  // A zero fill comes from calloc, whose large blocks are fresh pages nobody has to clear.
  [[gnu::noinline]] void make() const {
    void* p = fill_ == 0 ? std::calloc(size_, 1) : std::malloc(size_);
    if (!p) out_of_memory();
    if (fill_ != 0) std::memset(p, fill_, size_);
    bytes_.reset(static_cast<uint8_t*>(p));
  }
  mutable std::unique_ptr<uint8_t, Free> bytes_;
  size_t size_ = 0;
  uint8_t fill_ = 0;
};

}  // namespace velmo
