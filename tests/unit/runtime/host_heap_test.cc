// The runtime's ledger stays exact while threads allocate and free at once
// (it is split in shards), and its fault injection fails the n-th
// allocation only.
#include "runtime/host_heap.h"

#include <gtest/gtest.h>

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
  EXPECT_EQ(BlockSize(a), 0u);
}

}  // namespace
}  // namespace oryx::rt
