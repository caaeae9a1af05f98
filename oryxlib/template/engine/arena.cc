/*
 * Carves allocations out of malloc'ed blocks by moving freestart_ forward and counting remaining_
 * down. Requests that the quick path cannot serve go to SlowAlloc, which aligns, takes a fresh
 * block or gives a big request its own. last_alloc_ remembers the latest carved piece, the one
 * piece that can be freed or resized. Reset drops all blocks but the first, which the destructor
 * frees.
 */
#include "oryxlib/template/engine/arena.h"

#include <cstdlib>
#include <cstring>

#include "oryxlib/template/engine/check.h"

namespace oryx {
namespace tpl {

namespace {

// x & (x - 1) clears the lowest set bit, so 8 gives 0 while 12 gives 8. Zero is excluded by hand.
bool IsPowerOfTwo(uint32_t x) { return x != 0 && (x & (x - 1)) == 0; }

uintptr_t Address(const void* p) { return reinterpret_cast<uintptr_t>(p); }

}  // namespace

BaseArena::BaseArena(uint32_t block_size)
    : bytes_allocated_(0),
      remaining_(0),
      block_size_(block_size),
      freestart_(nullptr),
      start_when_empty_(nullptr),
      last_alloc_(nullptr),
      blocks_used_(1),
      overflow_blocks_(nullptr),
      handle_align_(1),
      handle_shift_(0),
      block_shift_(0) {
  ORYX_TPL_CHECK(block_size > kDefaultAlignment);
  first_blocks_[0].mem = static_cast<char*>(std::malloc(block_size_));
  ORYX_TPL_CHECK(0 != first_blocks_[0].mem);
  first_blocks_[0].size = block_size_;
  for (int i = 1; i < kFirstBlocks; ++i) {
    first_blocks_[i].mem = nullptr;
    first_blocks_[i].size = 0;
  }
  while ((uint64_t{1} << block_shift_) < block_size_) ++block_shift_;
  // blocks_used_ is already 1 and the overflow pointer null, so Reset frees nothing here and just
  // sets the carving position.
  Reset();
}

BaseArena::~BaseArena() {
  FreeBlocks();
  ORYX_TPL_CHECK(overflow_blocks_ == NULL);
  std::free(first_blocks_[0].mem);
}

// Block 0 is left alone, because Reset reuses it. Pointers into the other blocks become invalid.
void BaseArena::FreeBlocks() {
  for (int i = 1; i < blocks_used_; ++i) {
    std::free(first_blocks_[i].mem);
    first_blocks_[i].mem = nullptr;
    first_blocks_[i].size = 0;
  }
  blocks_used_ = 1;
  if (overflow_blocks_ != nullptr) {
    for (const AllocatedBlock& block : *overflow_blocks_) std::free(block.mem);
    delete overflow_blocks_;
    overflow_blocks_ = nullptr;
  }
}

void BaseArena::Reset() {
  FreeBlocks();
  freestart_ = first_blocks_[0].mem;
  remaining_ = first_blocks_[0].size;
  last_alloc_ = nullptr;
  bytes_allocated_ = block_size_;
  // Skips to the next multiple of 8: an address ending 4 past one loses 4 bytes. start_when_empty_
  // is taken after the skip, so is_empty compares against the real starting position.
  const uint32_t misalign = Address(freestart_) % kDefaultAlignment;
  if (misalign != 0) {
    const uint32_t skip = kDefaultAlignment - misalign;
    freestart_ += skip;
    remaining_ -= skip;
  }
  start_when_empty_ = freestart_;
}

// Records the block in the fixed table first, then in the vector. The returned pointer may dangle
// once the vector grows, so use it before the next call; the block's memory itself does not move.
BaseArena::AllocatedBlock* BaseArena::AllocNewBlock(uint32_t size) {
  AllocatedBlock* block;
  if (blocks_used_ < kFirstBlocks) {
    block = &first_blocks_[blocks_used_++];
  } else {
    if (overflow_blocks_ == nullptr) overflow_blocks_ = new std::vector<AllocatedBlock>;
    overflow_blocks_->push_back(AllocatedBlock{nullptr, 0});
    block = &overflow_blocks_->back();
  }
  block->mem = static_cast<char*>(std::malloc(size));
  ORYX_TPL_CHECK(0 != block->mem);
  block->size = size;
  bytes_allocated_ += size;
  return block;
}

void* BaseArena::AllocAlignedInternal(uint32_t size, uint32_t align) {
  // The common case: a pointer bump.
  if (size > 0 && size < remaining_ && align == 1) {
    last_alloc_ = freestart_;
    freestart_ += size;
    remaining_ -= size;
    return last_alloc_;
  }
  return SlowAlloc(size, align);
}

void* BaseArena::SlowAlloc(uint32_t size, uint32_t align) {
  if (size == 0) return nullptr;
  ORYX_TPL_CHECK(IsPowerOfTwo(align));
  // With 1024-byte blocks, the first unaligned 600-byte request in an empty arena fits the quick
  // path. A second finds 424 bytes left, comes here, exceeds 256 and gets its own block.
  // last_alloc_ is untouched, so the earlier piece can still be resized.
  if (block_size_ == 0 || size > (block_size_ >> 2)) {
    // A large request gets a block of its own; the current block stays.
    ORYX_TPL_CHECK(align <= kDefaultAlignment);
    return AllocNewBlock(size)->mem;
  }
  const uint32_t misalign = Address(freestart_) % align;
  if (misalign != 0) {
    const uint32_t skip = align - misalign;
    freestart_ += skip;
    // Clamped to 0 because the skip may pass the end of the block; the unsigned subtraction would
    // otherwise wrap. With 0 left, the test below moves on to a new block.
    remaining_ = skip < remaining_ ? remaining_ - skip : 0;
  }
  if (size > remaining_) {
    // The tail of the old block is given up until Reset. The request is at most a quarter block,
    // so it fits the new one.
    AllocatedBlock* block = AllocNewBlock(block_size_);
    freestart_ = block->mem;
    remaining_ = block->size;
  }
  remaining_ -= size;
  last_alloc_ = freestart_;
  freestart_ += size;
  ORYX_TPL_CHECK(Address(last_alloc_) % align == 0);
  ORYX_TPL_CHECK(remaining_ <= block_size_);
  return last_alloc_;
}

void BaseArena::FreeInternal(void* memory, uint32_t size) {
  // The size must match the whole distance to freestart_; a partial size would leave the position
  // wrong. After a resize, pass the new size.
  if (memory != nullptr && memory == last_alloc_ &&
      size == static_cast<uint32_t>(freestart_ - last_alloc_)) {
    remaining_ += size;
    freestart_ = last_alloc_;
  }
}

bool BaseArena::ResizeLastInternal(void* memory, uint32_t new_size) {
  if (memory == nullptr || memory != last_alloc_) return false;
  ORYX_TPL_CHECK(freestart_ >= last_alloc_ && freestart_ <= last_alloc_ + block_size_);
  const uint64_t current = static_cast<uint64_t>(freestart_ - last_alloc_);
  // The sum is the room from the start of the piece to the block's end. With 100 bytes in use and
  // 50 left, 120 fits and leaves 30, while 151 is refused.
  if (new_size > current + remaining_) return false;
  // remaining_ changes by (old end - new end).
  remaining_ = static_cast<uint32_t>(current + remaining_ - new_size);
  freestart_ = last_alloc_ + new_size;
  ORYX_TPL_CHECK(remaining_ <= block_size_);
  return true;
}

void* BaseArena::ReallocInternal(void* memory, uint32_t old_size, uint32_t new_size) {
  if (ResizeLastInternal(memory, new_size)) return memory;
  // A piece that is not the latest cannot give bytes back, so shrinking it returns the same
  // pointer and changes no counts.
  if (new_size <= old_size) return memory;
  void* fresh = AllocAlignedInternal(new_size, 1);
  if (memory != nullptr && old_size > 0) std::memcpy(fresh, memory, old_size < new_size ? old_size : new_size);
  return fresh;
}

// Builds the handle from the block's index and the offset inside it. Size 0 fails the check below,
// since a null pointer lies in no block.
void* BaseArena::AllocWithHandleInternal(uint32_t size, uint32_t* handle) {
  ORYX_TPL_CHECK(handle != NULL);
  char* p = static_cast<char*>(AllocAlignedInternal(size, 1u << handle_shift_));
  int block_index;
  const AllocatedBlock* block = nullptr;
  // Searches from the newest block backwards, where a fresh allocation usually lies.
  for (block_index = BlockCount() - 1; block_index >= 0; --block_index) {
    block = &BlockAt(block_index);
    if (block->mem <= p && p < block->mem + block->size) break;
  }
  ORYX_TPL_CHECK_OP(block_index, >=, 0);
  ORYX_TPL_CHECK(block != NULL);
  // block_shift_ rounds the block size up to a power of two. For 1000-byte blocks it is 10, so
  // offset 5 in block 2 gives 2 * 1024 + 5 = 2053. A block of its own may be larger, but its
  // allocation sits at offset 0, so index and offset do not overlap. The 64-bit arithmetic lets
  // too large a value be detected.
  const uint64_t offset =
      (static_cast<uint64_t>(block_index) << block_shift_) + static_cast<uint64_t>(p - block->mem);
  const uint64_t value = offset >> handle_shift_;
  *handle = value >= kInvalidHandle ? kInvalidHandle : static_cast<uint32_t>(value);
  return p;
}

int BaseArena::BlockCount() const {
  return blocks_used_ + (overflow_blocks_ ? static_cast<int>(overflow_blocks_->size()) : 0);
}

const BaseArena::AllocatedBlock& BaseArena::BlockAt(int index) const {
  if (index < kFirstBlocks) return first_blocks_[index];
  ORYX_TPL_CHECK(overflow_blocks_ != NULL);
  const int index_in_overflow_blocks = index - kFirstBlocks;
  ORYX_TPL_CHECK_OP(static_cast<size_t>(index_in_overflow_blocks), <, overflow_blocks_->size());
  return (*overflow_blocks_)[index_in_overflow_blocks];
}

UnsafeArena::~UnsafeArena() = default;

char* UnsafeArena::Duplicate(const char* source, uint32_t size) {
  char* copy = static_cast<char*>(Alloc(size));
  // Size 0 gives null, and the copy is skipped.
  if (copy != nullptr) std::memcpy(copy, source, size);
  return copy;
}

// ArenaAllocator calls this from both allocate and deallocate when its arena is null.
void ArenaAllocatorWithoutArena() { CheckFailed("No arena to allocate from!"); }

}  // namespace tpl
}  // namespace oryx
