#include "runtime/memory_manager.hpp"

#include <malloc.h>
#include <sys/mman.h>

#include <cstdlib>
#include <cstring>

#include "values/memory.hpp"

namespace velmo {

struct MemoryManager::Desc {
  uint32_t next;  // free descriptors, while the page is not committed
  uint32_t prev;
  uint32_t cls;   // while committed
  uint32_t used;  // blocks in use; 0 for a page that is not committed
};

// 256 descriptors of 16 bytes fill the region's first page.
static_assert(16 * kMemoryPagesPerRegion == kMemoryPage);

namespace {


// A reserved region is made accessible as a whole; its pages are given memory by the
// system when first touched, and handed back page by page (MADV_FREE: the system takes
// them when it needs them, and a page used again before that costs nothing).
// Regions taken on demand come from the heap and go back to it whole; their pages stay.
bool open_region(void* base) { return ::mprotect(base, kMemoryRegion, PROT_READ | PROT_WRITE) == 0; }
void close_region(void* base) {
  if (kMemoryRegionsOnDemand) return std::free(base);
  ::madvise(base, kMemoryRegion, MADV_DONTNEED);
  ::mprotect(base, kMemoryRegion, PROT_NONE);
}
void decommit_page(void* page) {
  if (kMemoryRegionsOnDemand) return;
#ifdef MADV_FREE
  if (::madvise(page, kMemoryPage, MADV_FREE) == 0) return;
#endif
  ::madvise(page, kMemoryPage, MADV_DONTNEED);
}

// The smallest class whose blocks hold `size` (1 to 4096) bytes.
inline int class_of(size_t size) { return size <= 8 ? 0 : 61 - __builtin_clzll(uint64_t(size - 1)); }

size_t heap_size(size_t size) { return (size + kMemoryHeapStep - 1) / kMemoryHeapStep * kMemoryHeapStep; }

// Free blocks: word 0 links to the next free block of the class, word 1 to the previous.
inline uint32_t& next_of(uint32_t* w) { return w[0]; }
inline uint32_t& prev_of(uint32_t* w) { return w[1]; }

}  // namespace

MemoryManager::~MemoryManager() {
  if (!span_ || !unmap_) return;
  if (!kMemoryRegionsOnDemand) {
    ::munmap(span_, size_t(region_count_) * kMemoryRegion);
    return;
  }
  for (int n = 0; n < region_count_; ++n)
    if (region_table_[n]) std::free(at(uint32_t(n) << 20));
}

MemoryManager::MemoryManager::Desc& MemoryManager::desc(uint32_t offset) const {
  static_assert(sizeof(Desc) == 16);
  return *reinterpret_cast<Desc*>(at(offset));
}


uint32_t MemoryManager::page_of_desc(uint32_t d) const {
  return (d & ~uint32_t(kMemoryRegion - 1)) + uint32_t(kMemoryPage) * ((d & 0xFFF) / 16);
}

bool MemoryManager::start() {
  if (span_) return true;
  if (kMemoryRegionsOnDemand) {
    // The first region taken is the origin of the offsets; nothing else is reserved.
    span_ = static_cast<char*>(std::aligned_alloc(kMemoryRegion, kMemoryRegion));
    if (!span_) return false;
    region_count_ = kMemoryRegionCount;
    for (int c = 0; c < kMemoryClasses; ++c) classes_[c] = Class{0, 0, uint32_t(8) << c};
    return add_region(0);
  }
  // One aligned span of address space; nothing in it is usable until committed. Where the
  // address space is limited (ulimit -v), a smaller span serves, down to 32 regions.
  for (int count = kMemoryRegionCount; count >= 32 && !span_; count /= 2) {
    const size_t bytes = size_t(count) * kMemoryRegion, want = bytes + kMemoryRegion;
    void* raw = ::mmap(nullptr, want, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (raw == MAP_FAILED) continue;
    uintptr_t base = (reinterpret_cast<uintptr_t>(raw) + kMemoryRegion - 1) & ~uintptr_t(kMemoryRegion - 1);
    size_t head = base - reinterpret_cast<uintptr_t>(raw);
    if (head) ::munmap(raw, head);
    if (size_t tail = want - head - bytes) ::munmap(reinterpret_cast<char*>(base) + bytes, tail);
    span_ = reinterpret_cast<char*>(base);
    region_count_ = count;
  }
  if (!span_) return false;
  for (int c = 0; c < kMemoryClasses; ++c) classes_[c] = Class{0, 0, uint32_t(8) << c};
  return reserve_region();
}

bool MemoryManager::owns(const void* p) const {
  const uintptr_t region = (reinterpret_cast<uintptr_t>(p) - reinterpret_cast<uintptr_t>(span_)) >> 20;
  return region < uintptr_t(region_count_) && region_table_[region];
}

void* MemoryManager::allocate_slow(size_t size) {
  if (size == 0) size = 1;
  if (size <= kMemoryLargest) {
    if (!span_ && !start()) return heap_allocate(size);
    if (void* p = take_block(class_of(size))) return p;
  }
  return heap_allocate(size);
}

void* MemoryManager::heap_allocate(size_t size) {
  if (size > kMemoryHeapLargest) out_of_memory();
  void* p = std::malloc(heap_size(size));
  if (!p) out_of_memory();
  return p;
}

void* MemoryManager::take_block(int c) {
  Class& k = classes_[c];
  if (k.free == 0 && !commit_page(c)) return nullptr;
  const uint32_t block = k.free;
  k.free = next_of(words(block));  // the new first block's back link is not looked at
  const uint32_t d = desc_of(block);
  ++desc(d).used;
  if (k.spare == d) k.spare = 0;
  return at(block);
}

// Every free block but the first links back to the one before it; the first block's back
// link is left as it was when blocks are taken, so taking one touches no other block.
void MemoryManager::unlink_block(int c, uint32_t block) {
  uint32_t* w = words(block);
  const uint32_t next = next_of(w);
  if (classes_[c].free == block) {
    classes_[c].free = next;
    return;
  }
  const uint32_t prev = prev_of(w);
  next_of(words(prev)) = next;
  if (next) prev_of(words(next)) = prev;
}

void MemoryManager::unlink_free_desc(uint32_t d) {
  Desc& x = desc(d);
  if (x.prev) desc(x.prev).next = x.next;
  else free_descs_ = x.next;
  if (x.next) desc(x.next).prev = x.prev;
  x.next = x.prev = 0;
}

bool MemoryManager::commit_page(int c) {
  if (free_descs_ == 0 && !reserve_region()) return false;
  const uint32_t d = free_descs_;
  const uint32_t page = page_of_desc(d);
  unlink_free_desc(d);
  forget_pending(d);
  const int region = int(d >> 20);
  Desc& header = desc(d & ~uint32_t(kMemoryRegion - 1));
  ++header.next;  // the region's committed pages
  ++committed_pages_;
  if (spare_region_ == region) spare_region_ = -1;
  // The blocks in address order, in front of the class's free list.
  Class& k = classes_[c];
  const uint32_t n = uint32_t(kMemoryPage) / k.size;
  for (uint32_t i = 0; i < n; ++i) {
    uint32_t* w = words(page + i * k.size);
    next_of(w) = i + 1 < n ? page + (i + 1) * k.size : k.free;
    prev_of(w) = i > 0 ? page + (i - 1) * k.size : 0;
  }
  if (k.free) prev_of(words(k.free)) = page + (n - 1) * k.size;
  k.free = page;
  Desc& x = desc(d);
  x.cls = uint32_t(c);
  x.used = 0;
  k.spare = d;
  return true;
}

bool MemoryManager::reserve_region() {
  if (kMemoryRegionsOnDemand) {
    void* base = std::aligned_alloc(kMemoryRegion, kMemoryRegion);
    if (!base) return false;
    const int n = int(offset_of(base) >> 20);
    if (region_table_[n]) {  // cannot happen: the heap gave memory that is still ours
      std::free(base);
      return false;
    }
    return add_region(n);
  }
  for (int tries = 0; tries < region_count_; ++tries) {
    const int n = next_region_;
    next_region_ = (next_region_ + 1) % region_count_;
    if (region_table_[n]) continue;
    if (!open_region(at(uint32_t(n) << 20))) continue;
    return add_region(n);
  }
  return false;
}

bool MemoryManager::add_region(int n) {
  {
    char* base = at(uint32_t(n) << 20);
    std::memset(base, 0, kMemoryPage);  // the descriptors (a page used before may keep old bytes)
    region_table_[n] = 1;
    ++regions_;
    // Descriptors 1 to 255 in front of the global free list, in page order.
    const uint32_t first = uint32_t(n) << 20;
    const uint32_t old = free_descs_;
    for (uint32_t i = 1; i < uint32_t(kMemoryPagesPerRegion); ++i) {
      Desc& x = desc(first + 16 * i);
      x.prev = i > 1 ? first + 16 * (i - 1) : 0;
      x.next = i + 1 < uint32_t(kMemoryPagesPerRegion) ? first + 16 * (i + 1) : old;
    }
    if (old) desc(old).prev = first + 16 * (kMemoryPagesPerRegion - 1);
    free_descs_ = first + 16;
    spare_region_ = n;
    return true;
  }
}

void MemoryManager::release(void* p) {
  if (!p) return;
  if (!owns(p)) {
    std::free(p);
    return;
  }
  const uint32_t off = offset_of(p);
  if (((off >> 12) & 0xFF) == 0) return;  // inside the descriptor page
  const uint32_t d = desc_of(off);
  Desc& x = desc(d);
  if (x.used == 0) return;
  Class& k = classes_[x.cls];
  if ((off & (kMemoryPage - 1)) % k.size != 0) return;
  uint32_t* w = words(off);
  next_of(w) = k.free;
  if (k.free) prev_of(words(k.free)) = off;
  k.free = off;
  if (--x.used == 0) {
    if (k.spare && k.spare != d) release_page(k.spare);
    k.spare = d;
  }
}

void MemoryManager::release_page(uint32_t d) {
  Desc& x = desc(d);
  const int c = int(x.cls);
  const uint32_t page = page_of_desc(d);
  const uint32_t size = classes_[c].size;
  for (uint32_t b = page; b < page + kMemoryPage; b += size) unlink_block(c, b);
  x.used = 0;
  if (pending_count_ == kPendingPages) flush_pending();
  pending_[pending_count_++] = d;
  x.cls = uint32_t(pending_count_);  // its place among the pending, while not committed
  x.prev = 0;
  x.next = free_descs_;
  if (free_descs_) desc(free_descs_).prev = d;
  free_descs_ = d;
  --committed_pages_;
  Desc& header = desc(d & ~uint32_t(kMemoryRegion - 1));
  if (--header.next == 0) {
    const int region = int(d >> 20);
    if (spare_region_ >= 0 && spare_region_ != region) release_region(spare_region_);
    spare_region_ = region;
  }
}

void MemoryManager::forget_pending(uint32_t d) {
  Desc& x = desc(d);
  if (x.cls == 0) return;
  const int at = int(x.cls) - 1;
  const uint32_t last = pending_[--pending_count_];
  pending_[at] = last;
  desc(last).cls = uint32_t(at + 1);
  x.cls = 0;
}

void MemoryManager::flush_pending() {
  for (int i = 0; i < pending_count_; ++i) {
    decommit_page(at(page_of_desc(pending_[i])));
    desc(pending_[i]).cls = 0;
  }
  pending_count_ = 0;
}

void MemoryManager::release_region(int n) {
  const uint32_t first = uint32_t(n) << 20;
  for (uint32_t i = 1; i < uint32_t(kMemoryPagesPerRegion); ++i) {
    forget_pending(first + 16 * i);  // the whole region goes back below
    unlink_free_desc(first + 16 * i);
  }
  region_table_[n] = 0;
  --regions_;
  close_region(at(first));
}

void* MemoryManager::reallocate(void* p, size_t size) {
  if (!p) return allocate(size);
  if (size == 0) {
    release(p);
    return nullptr;
  }
  if (owns(p)) {
    const uint32_t off = offset_of(p);
    const Desc& x = desc(desc_of(off));
    if (x.used == 0 || ((off >> 12) & 0xFF) == 0) return nullptr;
    const size_t bs = classes_[x.cls].size;
    if ((off & (kMemoryPage - 1)) % bs != 0) return nullptr;
    // Still suits: at most the block size and more than a quarter of it (any size up to 8
    // in the 8-byte class).
    if ((size <= 8 && bs == 8) || (size <= bs && size > bs / 4)) return p;
    void* q = allocate(size);
    std::memcpy(q, p, size < bs ? size : bs);
    release(p);
    return q;
  }
  if (size > kMemoryLargest / 2) {
    if (size > kMemoryHeapLargest) out_of_memory();
    void* q = std::realloc(p, heap_size(size));
    if (!q) out_of_memory();
    return q;
  }
  // Small again: into a size class.
  const size_t old = ::malloc_usable_size(p);
  if (old == 0) out_of_memory();
  void* q = allocate(size);
  std::memcpy(q, p, old < size ? old : size);
  std::free(p);
  return q;
}

size_t MemoryManager::block_size(const void* p) const {
  if (!p) return 0;
  if (!owns(p)) return ::malloc_usable_size(const_cast<void*>(p));
  const Desc& x = desc(desc_of(offset_of(p)));
  return x.used ? classes_[x.cls].size : 0;
}

bool MemoryManager::is_spare_page(const void* p) const {
  if (!owns(p)) return false;
  const uint32_t d = desc_of(offset_of(p));
  return desc(d).cls < uint32_t(kMemoryClasses) && classes_[desc(d).cls].spare == d;
}

// Constant-initialised, so that blocks can be taken before any constructor runs; its
// span stays mapped until the process ends, whatever is freed late in the exit.
constinit MemoryManager g_engine_memory(MemoryManager::kKeepMapped);

}  // namespace velmo
