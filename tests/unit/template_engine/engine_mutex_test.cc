// EngineMutex as a reader/writer lock: shared holds overlap, a writer
// excludes everyone, a reader re-enters past a waiting writer while a
// newcomer queues behind it, and a shared holder may not turn writer.
#include "oryxlib/template/engine/engine_mutex.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "template_test_util.h"

namespace oryx {
namespace tpl {
namespace {

using test::WaitUntil;

TEST(EngineMutexConcurrent, SharedHoldsOverlap) {
  EngineMutex mu;
  std::atomic<int> inside{0};
  std::atomic<bool> both{false};
  auto reader = [&] {
    EngineReaderMutexLock lock(&mu);
    inside.fetch_add(1);
    // Each waits inside for the other: only a shared hold lets both in.
    if (WaitUntil([&] { return inside.load() == 2; })) both = true;
  };
  std::thread a(reader), b(reader);
  a.join();
  b.join();
  EXPECT_TRUE(both.load());
}

TEST(EngineMutexConcurrent, WriterExcludesReadersAndWriters) {
  EngineMutex mu;
  int value = 0;  // guarded by mu
  std::atomic<int> started{0};
  mu.WriterLock();
  std::thread reader([&] {
    started.fetch_add(1);
    EngineReaderMutexLock lock(&mu);
    EXPECT_NE(value, 0);  // entered only after the first writer's change
  });
  std::thread writer([&] {
    started.fetch_add(1);
    EngineWriterMutexLock lock(&mu);
    EXPECT_EQ(value, 1);
    value += 2;
  });
  ASSERT_TRUE(WaitUntil([&] { return started.load() == 2; }));
  value = 1;
  mu.WriterUnlock();
  reader.join();
  writer.join();
  EXPECT_EQ(value, 3);
}

// A reader that already holds the lock takes it again while a writer waits
// (no deadlock); a reader that arrives after the writer queues behind it (no
// writer starvation) and sees the writer's change.
TEST(EngineMutexConcurrent, ReaderReentersPastAWaitingWriterNewcomerQueues) {
  EngineMutex mu;
  int value = 0;  // guarded by mu
  std::atomic<bool> writer_done{false};
  int newcomer_saw = -1;
  mu.ReaderLock();
  std::thread writer([&] {
    EngineWriterMutexLock lock(&mu);
    value = 1;
    writer_done = true;
  });
  ASSERT_TRUE(WaitUntil([&] { return mu.WriterHeldOrWaiting(); }));
  std::thread newcomer([&] {
    EngineReaderMutexLock lock(&mu);
    newcomer_saw = value;
  });
  {
    EngineReaderMutexLock again(&mu);  // would deadlock behind a fair writer without re-entry
    EngineReaderMutexLock and_again(&mu);
    EXPECT_TRUE(mu.HeldSharedByThisThread());
    EXPECT_EQ(value, 0);
    EXPECT_FALSE(writer_done.load());
  }
  EXPECT_TRUE(mu.HeldSharedByThisThread());
  mu.ReaderUnlock();
  EXPECT_FALSE(mu.HeldSharedByThisThread());
  writer.join();
  newcomer.join();
  EXPECT_EQ(newcomer_saw, 1);
}

// Writers keep getting in while readers hold the lock back to back: each
// writer's change is seen whole by the readers.
TEST(EngineMutexConcurrent, WritersGetInUnderAStreamOfReaders) {
  EngineMutex mu;
  long a = 0, b = 0;  // guarded by mu: always equal outside a write
  std::atomic<bool> stop{false};
  std::atomic<int> torn{0};
  std::vector<std::thread> readers;
  for (int t = 0; t < 6; ++t) {
    readers.emplace_back([&] {
      while (!stop.load()) {
        EngineReaderMutexLock lock(&mu);
        EngineReaderMutexLock nested(&mu);
        if (a != b) torn.fetch_add(1);
      }
    });
  }
  for (int i = 0; i < 2000; ++i) {
    EngineWriterMutexLock lock(&mu);
    ++a;
    ++b;
  }
  stop = true;
  for (auto& r : readers) r.join();
  EXPECT_EQ(torn.load(), 0);
  EXPECT_EQ(a, 2000);
}

TEST(EngineMutex, ExclusiveHolderReentersInEveryMode) {
  EngineMutex mu;
  mu.WriterLock();
  EXPECT_TRUE(mu.HeldExclusiveByThisThread());
  mu.ReaderLock();
  EXPECT_FALSE(mu.HeldSharedByThisThread());  // counted as exclusive
  mu.Lock();
  mu.Unlock();
  mu.ReaderUnlock();
  EXPECT_TRUE(mu.HeldExclusiveByThisThread());
  mu.WriterUnlock();
  EXPECT_FALSE(mu.HeldExclusiveByThisThread());
  EXPECT_FALSE(mu.WriterHeldOrWaiting());
}

TEST(EngineMutex, UnconstructedStaticStorageLocksAsANoOp) {
  alignas(EngineMutex) static unsigned char storage[sizeof(EngineMutex)];
  std::memset(storage, 0, sizeof(storage));
  EngineMutex* mu = reinterpret_cast<EngineMutex*>(storage);
  mu->ReaderLock();
  mu->WriterLock();  // a shared holder asking exclusively would be fatal on a built mutex
  mu->WriterUnlock();
  mu->ReaderUnlock();
  mu->Unlock();  // even unbalanced
  EXPECT_FALSE(mu->HeldSharedByThisThread());
  EXPECT_FALSE(mu->WriterHeldOrWaiting());
}

TEST(EngineMutexDeathTest, SharedHolderMayNotAskForItExclusively) {
  EXPECT_EXIT(
      {
        EngineMutex mu;
        mu.ReaderLock();
        mu.WriterLock();
      },
      ::testing::ExitedWithCode(1), "Check failed: no exclusive hold asked by a shared holder");
}

}  // namespace
}  // namespace tpl
}  // namespace oryx
