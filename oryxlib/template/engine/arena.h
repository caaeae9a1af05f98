// The template engine's block arena.
//
// A bump allocator that carves allocations out of large blocks taken from the
// heap and gives the blocks back all at once (`Reset`, destruction). Used by
// template dictionaries (one arena per render) and by the template-string
// registry (one process-wide arena whose blocks are never freed).
//
// Memory handed out stays valid until `Reset` or destruction; callers never
// free it to the heap. Only the latest allocation carved from the current
// block can be given back (`Free`) or resized in place (`ResizeLast`). An
// allocation larger than a quarter of the block size gets a block of its own
// and never becomes the latest allocation.
//
// A failed heap request or a violated contract ends the process through the
// engine's fatal check ("Check failed: ...", exit code 1).
//
// Thread safety: `UnsafeArena` takes no lock; each user guards its own arena.
#ifndef ORYX_TEMPLATE_ENGINE_ARENA_H_
#define ORYX_TEMPLATE_ENGINE_ARENA_H_

#include <cstddef>
#include <cstdint>
#include <vector>

namespace oryx {
namespace tpl {

class BaseArena {
 public:
  // Every block start and every fresh current position is aligned to this.
  static constexpr uint32_t kDefaultAlignment = 8;
  // Blocks recorded in the fixed table before the overflow array is used.
  static constexpr int kFirstBlocks = 16;
  // Handle value that locates nothing.
  static constexpr uint32_t kInvalidHandle = 0xFFFFFFFFu;

  struct AllocatedBlock {
    char* mem;
    uint32_t size;
  };

  virtual ~BaseArena();

  // Frees every block but the first and makes the arena empty again; the
  // next allocation starts at the first block's aligned start.
  virtual void Reset();

  virtual void* Alloc(uint32_t size) = 0;
  virtual void Free(void* memory, uint32_t size) = 0;
  virtual void* Realloc(void* memory, uint32_t old_size, uint32_t new_size) = 0;
  virtual void* AllocWithHandle(uint32_t size, uint32_t* handle) = 0;
  virtual BaseArena* GetArena() { return this; }

  // Number of blocks held: the fixed table's entries in use plus the
  // overflow array's length.
  int BlockCount() const;
  // Block `index` (0 is the first block). An index past the tables is a
  // programming error.
  const AllocatedBlock& BlockAt(int index) const;

  // True when nothing was carved since construction or `Reset`.
  bool is_empty() const { return freestart_ == start_when_empty_ && blocks_used_ == 1 && !overflow_blocks_; }
  // Bytes still free in the current block.
  uint32_t remaining() const { return remaining_; }
  uint32_t block_size() const { return block_size_; }
  // Bytes obtained from the heap since the last `Reset` (first block included).
  uint32_t bytes_allocated() const { return bytes_allocated_; }
  // Whether the overflow array exists (a 17th block was taken).
  bool has_overflow_blocks() const { return overflow_blocks_ != nullptr; }

 protected:
  // Takes the first block of `block_size` bytes (> kDefaultAlignment).
  explicit BaseArena(uint32_t block_size);

  BaseArena(const BaseArena&) = delete;
  BaseArena& operator=(const BaseArena&) = delete;

  // The unlocked operations; `UnsafeArena` exposes them.
  void* AllocAlignedInternal(uint32_t size, uint32_t align);
  void FreeInternal(void* memory, uint32_t size);
  bool ResizeLastInternal(void* memory, uint32_t new_size);
  void* ReallocInternal(void* memory, uint32_t old_size, uint32_t new_size);
  void* AllocWithHandleInternal(uint32_t size, uint32_t* handle);

 private:
  void* SlowAlloc(uint32_t size, uint32_t align);
  AllocatedBlock* AllocNewBlock(uint32_t size);
  void FreeBlocks();

  uint32_t bytes_allocated_;
  uint32_t remaining_;
  const uint32_t block_size_;
  char* freestart_;
  char* start_when_empty_;
  char* last_alloc_;
  int blocks_used_;
  AllocatedBlock first_blocks_[kFirstBlocks];
  std::vector<AllocatedBlock>* overflow_blocks_;
  const int handle_align_;
  const int handle_shift_;
  int block_shift_;
};

// The arena of this system: no lock.
class UnsafeArena : public BaseArena {
 public:
  explicit UnsafeArena(uint32_t block_size) : BaseArena(block_size) {}
  ~UnsafeArena() override;

  // `size` bytes, unaligned; null for size 0.
  void* Alloc(uint32_t size) override { return AllocAlignedInternal(size, 1); }
  // `size` bytes aligned to `align` (a power of two; at most 8 for a request
  // that gets a block of its own); null for size 0.
  void* AllocAligned(uint32_t size, uint32_t align) { return AllocAlignedInternal(size, align); }
  // `Alloc(size)` filled with `size` bytes of `source`; no terminator added.
  char* Duplicate(const char* source, uint32_t size);
  // Gives back the latest allocation when `memory` is it and `size` is its
  // whole size (so the next allocation returns the same address); otherwise
  // does nothing.
  void Free(void* memory, uint32_t size) override { FreeInternal(memory, size); }
  // Resizes the latest allocation in place. False (and nothing changed) when
  // `memory` is null or not the latest allocation, or when `new_size` does not
  // fit in the current block. A new size of 0 gives all of it back.
  bool ResizeLast(void* memory, uint32_t new_size) { return ResizeLastInternal(memory, new_size); }
  // `memory` itself when it could be resized in place or when `new_size` is
  // not larger than `old_size`; else a fresh allocation holding the first
  // min(old, new) bytes. The old allocation is not given back.
  void* Realloc(void* memory, uint32_t old_size, uint32_t new_size) override {
    return ReallocInternal(memory, old_size, new_size);
  }
  // Allocates `size` (> 0) bytes and stores in `*handle` (not null) a number
  // that locates the allocation among the arena's blocks (kInvalidHandle when
  // it does not fit in 32 bits).
  void* AllocWithHandle(uint32_t size, uint32_t* handle) override {
    return AllocWithHandleInternal(size, handle);
  }
};

[[noreturn]] void ArenaAllocatorWithoutArena();

// Standard-container allocator that places elements in an UnsafeArena.
// Storage comes back only when it is the arena's latest allocation;
// everything else is reclaimed when the arena is reset or destroyed.
template <typename T>
class ArenaAllocator {
 public:
  using value_type = T;

  explicit ArenaAllocator(UnsafeArena* arena) : arena_(arena) {}
  template <typename U>
  ArenaAllocator(const ArenaAllocator<U>& other) : arena_(other.arena()) {}

  T* allocate(size_t n) {
    if (arena_ == nullptr) ArenaAllocatorWithoutArena();
    return static_cast<T*>(arena_->AllocAligned(static_cast<uint32_t>(n * sizeof(T)), 8));
  }
  void deallocate(T* p, size_t n) {
    if (arena_ == nullptr) ArenaAllocatorWithoutArena();
    arena_->Free(p, static_cast<uint32_t>(n * sizeof(T)));
  }

  UnsafeArena* arena() const { return arena_; }

  template <typename U>
  bool operator==(const ArenaAllocator<U>& other) const { return arena_ == other.arena(); }
  template <typename U>
  bool operator!=(const ArenaAllocator<U>& other) const { return arena_ != other.arena(); }

 private:
  UnsafeArena* arena_;
};

}  // namespace tpl
}  // namespace oryx

#endif  // ORYX_TEMPLATE_ENGINE_ARENA_H_
