// The runtime's ledger stays exact while threads allocate and free at once
// (each thread keeps its blocks in a shard of its own), also when a block is
// freed by another thread than the one that made it, or after that thread
// ended; its fault injection fails the n-th allocation only; a pointer that
// is not a live block is refused.
#include "runtime/host_heap.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

namespace oryx::rt {
namespace {

TEST(HostHeapTest, ConcurrentBlocksAllComeBack) {
  const size_t blocks = LiveBlocks();
  const size_t bytes = LiveBytes();
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([t] {
      std::vector<void*> mine;
      for (int round = 0; round < 50; ++round) {
        for (int i = 0; i < 200; ++i) mine.push_back(Alloc(static_cast<size_t>(1 + (i + t) % 97)));
        for (void* p : mine) {
          if (BlockSize(p) == 0) ADD_FAILURE() << "a live block is unknown";
          Free(p);
        }
        mine.clear();
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(LiveBlocks(), blocks);
  EXPECT_EQ(LiveBytes(), bytes);
}

// Blocks remember the command that was running when they were made, and
// the oldest come first in the exit report.
TEST(HostHeapTest, LiveBlocksNameTheirCommandOldestFirst) {
  const size_t already = LiveBlocks();
  void* outside = Alloc(3);
  void* by_number;
  void* by_name;
  void* nested;
  void* after_nested;
  {
    CommandScope scope(12);
    by_number = Alloc(5);
    {
      CommandScope inner("oryx_httpserverCreate");
      by_name = Alloc(24);
      {
        CommandScope innermost(207);
        nested = Alloc(7);
      }
    }
    after_nested = Alloc(9);  // the outer command is back
  }
  void* freed = Alloc(11);
  Free(freed);  // gone from the report
  std::vector<LiveBlock> oldest = OldestLiveBlocks(already + 5);
  ASSERT_EQ(oldest.size(), already + 5);
  oldest.erase(oldest.begin(), oldest.begin() + static_cast<std::ptrdiff_t>(already));
  const struct {
    size_t size;
    int32_t command;
    const char* name;
  } want[] = {{3, -1, nullptr}, {5, 12, nullptr}, {24, -1, "oryx_httpserverCreate"}, {7, 207, nullptr}, {9, 12, nullptr}};
  for (size_t i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(oldest[i].size, want[i].size);
    EXPECT_EQ(oldest[i].command, want[i].command);
    EXPECT_STREQ(oldest[i].name == nullptr ? "" : oldest[i].name, want[i].name == nullptr ? "" : want[i].name);
  }
  if (already == 0) {
    EXPECT_EQ(DescribeLiveBlocks(3), "3 bytes (no command), 5 bytes (command 12), 24 bytes (oryx_httpserverCreate)");
  }
  for (void* p : {outside, by_number, by_name, nested, after_nested}) Free(p);
  EXPECT_EQ(LiveBlocks(), already);
}

TEST(HostHeapTest, TheNthAllocationFails) {
  const size_t blocks = LiveBlocks();
  const size_t bytes = LiveBytes();
  FailAllocationAfter(3);
  void* a = Alloc(8);
  void* b = Alloc(8);
  void* c = Alloc(8);
  void* d = Alloc(8);
  EXPECT_NE(a, nullptr);
  EXPECT_NE(b, nullptr);
  EXPECT_EQ(c, nullptr);
  EXPECT_NE(d, nullptr);
  EXPECT_EQ(BlockSize(a), 8u);
  Free(a);
  Free(b);
  Free(d);
  EXPECT_EQ(LiveBlocks(), blocks);
  EXPECT_EQ(LiveBytes(), bytes);
}

// Armed while threads allocate at once, the injection still fails exactly
// one allocation.
TEST(HostHeapTest, ConcurrentInjectionFailsOneAllocation) {
  FailAllocationAfter(500);
  std::atomic<int> failed{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&failed] {
      std::vector<void*> mine;
      for (int i = 0; i < 200; ++i) {
        void* p = Alloc(16);
        if (p == nullptr) ++failed;
        mine.push_back(p);
      }
      for (void* p : mine) Free(p);
    });
  }
  for (auto& th : threads) th.join();
  FailAllocationAfter(0);
  EXPECT_EQ(failed.load(), 1);
}

// Blocks that a thread made and handed to others: freed there while the
// maker still allocates, or after the maker ended and a new thread took its
// place, the counts come back exact; meanwhile a watcher reads the ledger.
TEST(HostHeapTest, ConcurrentBlocksFreedByOtherThreads) {
  const size_t blocks = LiveBlocks();
  const size_t bytes = LiveBytes();
  std::mutex mu;
  std::vector<void*> handed;
  std::atomic<bool> done{false};
  std::thread watcher([&done] {
    while (!done.load()) {
      for (const LiveBlock& b : OldestLiveBlocks(4)) {
        if (b.size == 0) ADD_FAILURE() << "an empty block in the ledger";
      }
      (void)LiveBytes();
      std::this_thread::yield();
    }
  });
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t, &mu, &handed] {  // makers: half their blocks go to the others
      for (int i = 0; i < 2000; ++i) {
        void* p = Alloc(static_cast<size_t>(1 + (i * 7 + t) % 61));
        if (i % 2 == 0) {
          std::lock_guard<std::mutex> lock(mu);
          handed.push_back(p);
        } else {
          Free(p);
        }
      }
    });
    threads.emplace_back([&mu, &handed] {  // freers of what the makers hand over
      for (int i = 0; i < 1000;) {
        void* p = nullptr;
        {
          std::lock_guard<std::mutex> lock(mu);
          if (!handed.empty()) {
            p = handed.back();
            handed.pop_back();
          }
        }
        if (p == nullptr) {
          std::this_thread::yield();
          continue;
        }
        Free(p);
        ++i;
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(LiveBlocks(), blocks);
  EXPECT_EQ(LiveBytes(), bytes);

  // Blocks outlive the thread that made them, and stay counted while the
  // next thread allocates in the place it left.
  std::vector<void*> orphans;
  std::thread([&orphans] {
    CommandScope scope("oryx_sessionCreate");
    for (size_t n = 1; n <= 3; ++n) orphans.push_back(Alloc(n * 10));
  }).join();
  std::thread([&orphans, blocks, bytes] {
    void* own = Alloc(5);
    EXPECT_EQ(LiveBlocks(), blocks + 4);
    EXPECT_EQ(LiveBytes(), bytes + 65);
    Free(own);
    Free(orphans[1]);
  }).join();
  EXPECT_EQ(BlockSize(orphans[0]), 10u);
  EXPECT_STREQ(OldestLiveBlocks(blocks + 2).back().name, "oryx_sessionCreate");
  Free(orphans[0]);
  Free(orphans[2]);
  done = true;
  watcher.join();
  EXPECT_EQ(LiveBlocks(), blocks);
  EXPECT_EQ(LiveBytes(), bytes);
}

// Oldest first holds across threads: a block that another thread made
// between two of this thread's blocks comes between them.
TEST(HostHeapTest, OldestFirstAcrossThreads) {
  const size_t already = LiveBlocks();
  void* first = Alloc(1);
  void* second = nullptr;
  std::thread([&second] {
    CommandScope scope(31);
    second = Alloc(2);
  }).join();
  void* third = Alloc(3);
  std::vector<LiveBlock> oldest = OldestLiveBlocks(already + 3);
  ASSERT_EQ(oldest.size(), already + 3);
  EXPECT_EQ(oldest[already].size, 1u);
  EXPECT_EQ(oldest[already + 1].size, 2u);
  EXPECT_EQ(oldest[already + 1].command, 31);
  EXPECT_EQ(oldest[already + 2].size, 3u);
  for (void* p : {first, second, third}) Free(p);
}

// Blocks keep the alignment of malloc, whatever their size.
TEST(HostHeapTest, BlocksAreAlignedForAnyType) {
  for (size_t n : {0u, 1u, 7u, 16u, 24u, 100u, 4096u}) {
    SCOPED_TRACE(n);
    void* p = Alloc(n);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % alignof(std::max_align_t), 0u);
    EXPECT_EQ(BlockSize(p), n);
    std::memset(p, 0xA5, n);
    Free(p);
  }
}

// A pointer that is not a live block stops the process rather than
// corrupting the ledger: a block freed twice, or a pointer into a block.
TEST(HostHeapDeathTest, FreeOfNoLiveBlockAborts) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Under AddressSanitizer the read of the freed header is reported first.
  EXPECT_DEATH(
      {
        void* p = Alloc(8);
        Free(p);
        Free(p);
      },
      "not a live runtime block|heap-use-after-free");
  EXPECT_DEATH(Free(static_cast<char*>(Alloc(64)) + 32), "not a live runtime block");
}

}  // namespace
}  // namespace oryx::rt
