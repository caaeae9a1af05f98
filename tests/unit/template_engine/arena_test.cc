/*
 * Checks the arena's bookkeeping through addresses, the bytes remaining and the number and size of
 * its blocks. Most checks are rows of a table, and one loop hands each row a fresh arena of
 * 1024-byte blocks, so no row depends on another. Many rows first bring the current block to a
 * known fill level, then make one request and see whether it came from that block, a new one or a
 * block of its own. A map placed in an arena and the contract checks that end the process have
 * tests of their own.
 */
#include "oryxlib/template/engine/arena.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <map>

namespace oryx {
namespace tpl {
namespace {

uintptr_t Addr(const void* p) { return reinterpret_cast<uintptr_t>(p); }

// Fills the current block until exactly `left` bytes remain (left < 256).
void FillTo(UnsafeArena* arena, uint32_t left) {
  // No step asks for more than is left, so the current block serves them all. From 1024 down to
  // 100 that is four steps of 200, leaving 224, and one of 124. An arena with less than `left`
  // remaining fails the last check.
  while (arena->remaining() > left) {
    const uint32_t take = arena->remaining() - left > 200 ? 200 : arena->remaining() - left;
    // A failed ASSERT returns from this helper only; the calling case goes on.
    ASSERT_NE(arena->Alloc(take), nullptr);
  }
  ASSERT_EQ(arena->remaining(), left);
}

// The check is a std::function so that a row can hold its code as a lambda beside its name.
struct ArenaCase {
  const char* name;
  std::function<void(UnsafeArena*)> check;
};

// Every case runs on a fresh arena with 1024-byte blocks.
const ArenaCase kArenaCases[] = {
    {"Alloc(0) returns null and changes nothing",
     [](UnsafeArena* a) {
       // Read before the calls, so that even a skip for alignment would show up.
       const uint32_t before = a->remaining();
       EXPECT_EQ(a->Alloc(0), nullptr);
       EXPECT_EQ(a->AllocAligned(0, 8), nullptr);
       EXPECT_EQ(a->remaining(), before);
       EXPECT_TRUE(a->is_empty());
     }},
    {"a fresh arena starts at its first block's aligned start",
     [](UnsafeArena* a) {
       EXPECT_EQ(a->BlockCount(), 1);
       // The first block is made with the arena and counts at once, before anything is asked of
       // it.
       EXPECT_EQ(a->bytes_allocated(), 1024u);
       char* p = static_cast<char*>(a->Alloc(5));
       EXPECT_EQ(Addr(p) % 8, 0u);
       EXPECT_GE(p, a->BlockAt(0).mem);
       EXPECT_LT(p, a->BlockAt(0).mem + 1024);
     }},
    {"a request of exactly remaining_ bytes comes from the current block",
     [](UnsafeArena* a) {
       FillTo(a, 100);
       // The limit is inclusive: 100 wanted with 100 left still fits, and the block ends exactly
       // full.
       char* p = static_cast<char*>(a->Alloc(100));
       EXPECT_EQ(a->remaining(), 0u);
       EXPECT_EQ(a->BlockCount(), 1);
       EXPECT_GE(p, a->BlockAt(0).mem);
     }},
    {"one byte more than remaining_ starts a new block",
     [](UnsafeArena* a) {
       FillTo(a, 100);
       // 101 is below a quarter block, so the new block has the normal size and becomes the
       // current one. The 100 bytes left in the old block are given up.
       char* p = static_cast<char*>(a->Alloc(101));
       EXPECT_EQ(a->BlockCount(), 2);
       EXPECT_EQ(p, a->BlockAt(1).mem);
       EXPECT_EQ(a->BlockAt(1).size, 1024u);
       EXPECT_EQ(a->remaining(), 1024u - 101);
       EXPECT_EQ(a->bytes_allocated(), 2048u);
     }},
    {"a quarter of the block comes from the current block",
     [](UnsafeArena* a) {
       a->Alloc(256);
       EXPECT_EQ(a->BlockCount(), 1);
       EXPECT_EQ(a->remaining(), 1024u - 256);
     }},
    {"the pointer bump serves any size below remaining_, a quarter block or more",
     [](UnsafeArena* a) {
       // 257 is above a quarter of 1024, but the size rule is consulted only when the current
       // block cannot serve the request.
       char* p = static_cast<char*>(a->Alloc(257));
       EXPECT_EQ(a->BlockCount(), 1);
       EXPECT_GE(p, a->BlockAt(0).mem);
       EXPECT_EQ(a->remaining(), 1024u - 257);
     }},
    {"above a quarter block on the slow path: a block of its own that Free and ResizeLast leave alone",
     [](UnsafeArena* a) {
       FillTo(a, 100);
       // Leaves 90 bytes, so the 257 wanted next do not fit; being above 256, they get a block of
       // their own.
       void* small = a->Alloc(10);
       const uint32_t before = a->remaining();
       void* big = a->Alloc(257);
       ASSERT_EQ(a->BlockCount(), 2);
       EXPECT_EQ(big, a->BlockAt(1).mem);
       EXPECT_EQ(a->BlockAt(1).size, 257u);
       EXPECT_EQ(a->remaining(), before);  // the current block stays
       // The big block is not the current one, so its end is not where the next allocation begins,
       // and there is nothing to move back or forward.
       EXPECT_FALSE(a->ResizeLast(big, 100));
       a->Free(big, 257);
       EXPECT_EQ(a->remaining(), before);
       // The small one is still the latest allocation.
       EXPECT_TRUE(a->ResizeLast(small, 20));
       // Growing from 10 to 20 takes 10 more bytes, from 90 down to 80.
       EXPECT_EQ(a->remaining(), before - 10);
       // An aligned request always takes the slow path.
       EXPECT_EQ(a->AllocAligned(300, 8), a->BlockAt(2).mem);
     }},
    {"an allocation larger than a block gets a block of exactly its size",
     [](UnsafeArena* a) {
       char* p = static_cast<char*>(a->Alloc(5000));
       ASSERT_EQ(a->BlockCount(), 2);
       EXPECT_EQ(a->BlockAt(1).size, 5000u);
       // Touches the whole range, so a block that is too small would show under a memory checker.
       std::memset(p, 'x', 5000);  // all of it is usable
       EXPECT_EQ(a->bytes_allocated(), 1024u + 5000u);
     }},
    {"Free of the latest allocation makes the next Alloc return the same address",
     [](UnsafeArena* a) {
       // Moves the next allocation off the block's start, so that getting the same address back is
       // not just a return to the beginning.
       a->Alloc(8);
       void* p = a->Alloc(30);
       const uint32_t before = a->remaining();
       a->Free(p, 30);
       EXPECT_EQ(a->remaining(), before + 30);
       EXPECT_EQ(a->Alloc(30), p);
     }},
    {"Free of an allocation that is not the latest, or with a wrong size, changes nothing",
     [](UnsafeArena* a) {
       void* first = a->Alloc(16);
       void* second = a->Alloc(16);
       const uint32_t before = a->remaining();
       a->Free(first, 16);
       // The right pointer with 15 instead of 16 does not end where the free space begins, so it
       // is not recognised as the latest allocation.
       a->Free(second, 15);
       EXPECT_EQ(a->remaining(), before);
       EXPECT_NE(a->Alloc(16), second);
     }},
    {"ResizeLast beyond allocation plus remaining_ fails and changes nothing",
     [](UnsafeArena* a) {
       FillTo(a, 100);
       // 50 taken and 50 left: the allocation can grow to 100 in place and no further.
       void* p = a->Alloc(50);
       EXPECT_FALSE(a->ResizeLast(p, 101));
       EXPECT_EQ(a->remaining(), 50u);
       EXPECT_TRUE(a->ResizeLast(p, 100));
       EXPECT_EQ(a->remaining(), 0u);
     }},
    {"ResizeLast to 0 gives all of it back; null or another pointer fails",
     [](UnsafeArena* a) {
       void* first = a->Alloc(40);
       void* p = a->Alloc(100);
       const uint32_t before = a->remaining();
       EXPECT_FALSE(a->ResizeLast(nullptr, 10));
       // `first` has `p` behind it, and growing it would run into p's bytes.
       EXPECT_FALSE(a->ResizeLast(first, 10));
       EXPECT_TRUE(a->ResizeLast(p, 0));
       EXPECT_EQ(a->remaining(), before + 100);
       // After the resize to 0 the next allocation starts where `p` did, so `p` must no longer be
       // used.
       EXPECT_EQ(a->Alloc(7), p);
     }},
    {"the dictionary's scratch pattern keeps exactly the formatted text",
     [](UnsafeArena* a) {
       char* scratch = static_cast<char*>(a->Alloc(256));
       const uint32_t after_scratch = a->remaining();
       std::strcpy(scratch, "abc");
       // Three letters and the terminating zero are kept; 256 - 4 = 252 bytes go back to the
       // block.
       EXPECT_TRUE(a->ResizeLast(scratch, 4));
       EXPECT_EQ(a->remaining(), after_scratch + 252);
       EXPECT_STREQ(scratch, "abc");
     }},
    {"Realloc: shrinking, growing the latest in place, growing another elsewhere",
     [](UnsafeArena* a) {
       char* first = static_cast<char*>(a->Alloc(10));
       std::memcpy(first, "0123456789", 10);
       char* latest = static_cast<char*>(a->Alloc(10));
       // Shrinking returns the same address even though `first` is not the latest allocation.
       EXPECT_EQ(a->Realloc(first, 10, 5), first);
       EXPECT_EQ(a->Realloc(latest, 10, 40), latest);
       // `latest` lies directly behind `first`, so growing needs a new place and the ten bytes
       // have to be copied there.
       char* moved = static_cast<char*>(a->Realloc(first, 10, 20));
       EXPECT_NE(moved, first);
       EXPECT_EQ(std::memcmp(moved, "0123456789", 10), 0);
     }},
    {"AllocAligned(n, 8) after an odd-sized Alloc skips to the next multiple of 8",
     [](UnsafeArena* a) {
       // Three bytes from an aligned start leave the next address at offset 3. Five are skipped to
       // reach 8, and after 16 more bytes 1000 remain.
       char* odd = static_cast<char*>(a->Alloc(3));
       char* aligned = static_cast<char*>(a->AllocAligned(16, 8));
       EXPECT_EQ(Addr(aligned) % 8, 0u);
       EXPECT_EQ(aligned, odd + 8);
       EXPECT_EQ(a->remaining(), 1024u - 8 - 16);
     }},
    {"Duplicate copies exactly the bytes",
     [](UnsafeArena* a) {
       // The length is given, so the zero inside the text does not end the copy, and no terminator
       // is added.
       char* copy = a->Duplicate("ab\0c", 4);
       EXPECT_EQ(std::memcmp(copy, "ab\0c", 4), 0);
       EXPECT_EQ(a->remaining(), 1024u - 4);
     }},
    {"the 17th block goes to the overflow array; Reset leaves one empty block",
     [](UnsafeArena* a) {
       // Kept so that the end of the case can show Reset went back to this same block.
       char* start = a->BlockAt(0).mem;
       // With the first block that makes 16, the number the arena holds without an overflow array.
       for (int i = 0; i < 15; ++i) a->Alloc(1500);  // larger than a block: blocks of their own
       EXPECT_EQ(a->BlockCount(), 16);
       EXPECT_FALSE(a->has_overflow_blocks());
       a->Alloc(1600);
       EXPECT_EQ(a->BlockCount(), 17);
       EXPECT_TRUE(a->has_overflow_blocks());
       EXPECT_EQ(a->BlockAt(16).size, 1600u);
       a->Alloc(1400);
       EXPECT_EQ(a->BlockCount(), 18);
       EXPECT_EQ(a->BlockAt(17).size, 1400u);
       a->Reset();
       EXPECT_EQ(a->BlockCount(), 1);
       EXPECT_FALSE(a->has_overflow_blocks());
       EXPECT_TRUE(a->is_empty());
       EXPECT_EQ(a->bytes_allocated(), 1024u);
       // Rounds up to a multiple of 8: 1001 + 7 = 1008 stays 1008, and 1008 + 7 = 1015 also
       // becomes 1008.
       const uintptr_t aligned_start = (Addr(start) + 7) & ~uintptr_t{7};
       EXPECT_EQ(Addr(a->Alloc(1)), aligned_start);
     }},
    {"AllocWithHandle locates allocations by block and offset",
     [](UnsafeArena* a) {
       uint32_t h0 = 0, h1 = 0, h2 = 0;
       char* p0 = static_cast<char*>(a->AllocWithHandle(10, &h0));
       char* p1 = static_cast<char*>(a->AllocWithHandle(10, &h1));
       // In block 0 the handle is the plain offset from mem. It is computed and not taken as 0,
       // since the first allocation starts at the aligned address.
       EXPECT_EQ(h0, static_cast<uint32_t>(p0 - a->BlockAt(0).mem));
       EXPECT_EQ(h1, h0 + 10);
       EXPECT_EQ(p1, p0 + 10);
       char* p2 = static_cast<char*>(a->AllocWithHandle(2000, &h2));  // block 1 of its own
       EXPECT_EQ(p2, a->BlockAt(1).mem);
       // Block 1 at offset 0 gives 1 * 1024 = 1024. The low ten bits hold the offset, the bits
       // above them the block.
       EXPECT_EQ(h2, 1u << 10);  // block index shifted by log2(1024)
     }},
};

TEST(Arena, EdgeCasesTable) {
  for (const ArenaCase& c : kArenaCases) {
    // Adds the row's name to any failure, since the line numbers inside the lambdas say little
    // about the case.
    SCOPED_TRACE(c.name);
    UnsafeArena arena(1024);
    c.check(&arena);
  }
}

TEST(Arena, AllocatorPlacesContainersInTheArena) {
  UnsafeArena arena(32768);
  {
    using Alloc = ArenaAllocator<std::pair<const int, int>>;
    // The allocator has to be passed in, because a default one would have no arena. The map's
    // nodes lie in the arena, so the map must be gone before the arena is.
    std::map<int, int, std::less<int>, Alloc> m{Alloc(&arena)};
    for (int i = 0; i < 100; ++i) m[i] = i * i;
    EXPECT_EQ(m[9], 81);
    EXPECT_LT(arena.remaining(), 32768u);
  }
  // 100 small nodes fit into 32768 bytes, so no second block was needed.
  EXPECT_EQ(arena.BlockCount(), 1);
}

// EXPECT_EXIT runs its statement in a child process and compares the exit code and the text on
// stderr, so the checks can end that process without ending the test run.
TEST(ArenaDeathTest, ContractViolationsEndTheProcess) {
  // The size must be greater than the alignment; a block of 8 is refused.
  EXPECT_EXIT(UnsafeArena(8), ::testing::ExitedWithCode(1), "Check failed: block_size > kDefaultAlignment");
  EXPECT_EXIT(
      {
        UnsafeArena arena(1024);
        arena.AllocWithHandle(4, nullptr);
      },
      ::testing::ExitedWithCode(1), "Check failed: handle != NULL");
  // Index 16 is the first that lies in the overflow array, which a fresh arena does not have.
  EXPECT_EXIT(
      {
        UnsafeArena arena(1024);
        arena.BlockAt(16);
      },
      ::testing::ExitedWithCode(1), "Check failed: overflow_blocks_ != NULL");
  // An allocator without an arena may be constructed; it is the first allocate that ends the
  // process.
  EXPECT_EXIT(
      {
        ArenaAllocator<int> none(nullptr);
        none.allocate(1);
      },
      ::testing::ExitedWithCode(1), "No arena to allocate from!");
}

}  // namespace
}  // namespace tpl
}  // namespace oryx
