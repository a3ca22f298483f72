// The engine's own memory manager: small blocks (8 to 4096 bytes, ten size classes) come
// from pages inside regions of 1 MiB that the manager reserves itself; larger blocks come
// from the system heap. Finding a small block's page is arithmetic on its address, and
// taking or giving back a block is a list operation.
//
// Placement on a 64-bit address space: one span of 1919 regions is reserved at start
// (address space only, 1 MiB aligned; fewer where the address space is limited), so a region's number is (address - span) >> 20 and
// the region table is one byte per number. Pages inside are committed with mprotect and
// decommitted with madvise + mprotect. Free blocks are linked both ways through their first
// two 32-bit words, as offsets into the span, which is what lets 8-byte blocks hold two links.
//
// On a 32-bit address space (the web build) nothing is reserved ahead: each region is taken
// from the heap when it is needed (1 MiB aligned) and given back to it when released, and
// the region table covers the whole space, so offsets from the first region (modulo 2^32)
// still name every region.
//
// Not thread-safe: only the main thread may allocate or free (debug builds check it).
#pragma once
#include <cstddef>
#include <cstdint>

namespace velmo {

inline constexpr int kMemoryClasses = 10;       // 8, 16, ..., 4096 bytes
inline constexpr size_t kMemoryPage = 4096;
inline constexpr size_t kMemoryRegion = size_t(1) << 20;
inline constexpr int kMemoryPagesPerRegion = 256;  // page 0 holds the descriptors
// Regions taken as needed rather than reserved in one span: where addresses are 32 bits.
inline constexpr bool kMemoryRegionsOnDemand = sizeof(void*) == 4;
inline constexpr int kMemoryRegionCount = kMemoryRegionsOnDemand ? 4096 : 1919;
inline constexpr size_t kMemoryLargest = 4096;     // above this, the heap
inline constexpr size_t kMemoryHeapStep = 256;     // heap sizes are rounded up to this
// The largest heap block asked of the system; a larger request is a shortage. Far beyond
// any machine on 64 bits, and on 32 bits as large as rounding up to kMemoryHeapStep allows.
inline constexpr size_t kMemoryHeapLargest =
    sizeof(size_t) > 4 ? size_t(uint64_t(1) << 46) : ~size_t(0) - kMemoryHeapStep + 1;

class MemoryManager {
 public:
  enum KeepMapped { kKeepMapped };
  constexpr MemoryManager() = default;
  // A manager whose span is never unmapped (the engine's own).
  constexpr explicit MemoryManager(KeepMapped) : unmap_(false) {}
  MemoryManager(const MemoryManager&) = delete;
  MemoryManager& operator=(const MemoryManager&) = delete;
  ~MemoryManager();

  // Reserves the span and the first region; false when the system refuses.
  bool start();
  bool started() const { return span_ != nullptr; }

  // Never null: a shortage calls out_of_memory(). Size 0 counts as 1.
  void* allocate(size_t size) {
    // The common case inline: a class with a free block.
    if (size - 1 < kMemoryLargest && span_) {
      const int c = size <= 8 ? 0 : 61 - __builtin_clzll(uint64_t(size - 1));
      Class& k = classes_[c];
      if (const uint32_t block = k.free) {
        k.free = words(block)[0];
        const uint32_t d = desc_of(block);
        ++reinterpret_cast<uint32_t*>(at(d))[3];  // the page's blocks in use
        if (k.spare == d) k.spare = 0;
        return at(block);
      }
    }
    return allocate_slow(size);
  }
  // Null is ignored, as is a pointer that is not a block start in a page with blocks in use.
  void release(void* p);
  // Null allocates; size 0 frees and returns null; a region pointer that is not a block
  // start returns null and changes nothing.
  void* reallocate(void* p, size_t size);

  // The usable size of a block: its class size, or what the heap gives.
  size_t block_size(const void* p) const;
  // True for addresses inside a region the manager owns (false for heap blocks).
  bool owns(const void* p) const;

  // For tests and benchmarks.
  int committed_pages() const { return committed_pages_; }  // data pages, all regions
  int regions() const { return regions_; }
  bool is_spare_page(const void* p) const;

 private:
  struct Desc;   // page descriptor: next, prev (free), class, blocks in use
  struct Class {
    uint32_t free = 0;   // first free block (span offset, 0 for none)
    uint32_t spare = 0;  // descriptor of the spare page (span offset, 0 for none)
    uint32_t size = 0;
  };

  void* allocate_slow(size_t size);
  void* heap_allocate(size_t size);
  void* take_block(int c);
  bool commit_page(int c);
  bool reserve_region();
  bool add_region(int n);  // region n is accessible: its descriptors join the free list
  void release_page(uint32_t desc);
  void release_region(int n);
  void unlink_free_desc(uint32_t desc);
  void unlink_block(int c, uint32_t block);

  Desc& desc(uint32_t offset) const;
  // The address at an offset into the span, and back; unsigned arithmetic, since regions
  // taken on demand may lie below the first one (offsets wrap modulo 2^32 there).
  char* at(uint32_t offset) const { return reinterpret_cast<char*>(reinterpret_cast<uintptr_t>(span_) + offset); }
  uint32_t* words(uint32_t offset) const { return reinterpret_cast<uint32_t*>(at(offset)); }
  uint32_t offset_of(const void* p) const {
    return uint32_t(reinterpret_cast<uintptr_t>(p) - reinterpret_cast<uintptr_t>(span_));
  }
  // Region base plus 16 x the page number within the region.
  uint32_t desc_of(uint32_t offset) const { return (offset & ~uint32_t(kMemoryRegion - 1)) + 16 * ((offset >> 12) & 0xFF); }
  uint32_t page_of_desc(uint32_t desc) const;

  char* span_ = nullptr;
  Class classes_[kMemoryClasses];
  uint8_t region_table_[kMemoryRegionCount] = {};
  uint32_t free_descs_ = 0;  // first free page descriptor of all regions
  int spare_region_ = -1;
  int next_region_ = 0;
  int regions_ = 0;
  int committed_pages_ = 0;
  int region_count_ = 0;  // regions in the span
  bool unmap_ = true;
  // Released pages whose memory has not been handed back yet: the system calls wait until
  // 64 have gathered, and a page committed again before that costs none.
  static constexpr int kPendingPages = 64;
  uint32_t pending_[kPendingPages] = {};  // descriptors
  int pending_count_ = 0;
  void forget_pending(uint32_t desc);
  void flush_pending();
};

// The engine's one manager, behind checked_malloc and the other routines of
// values/memory.hpp; started on first use.
extern MemoryManager g_engine_memory;
inline MemoryManager& engine_memory() { return g_engine_memory; }

}  // namespace velmo
