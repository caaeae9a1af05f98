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
