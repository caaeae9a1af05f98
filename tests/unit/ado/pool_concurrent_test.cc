// Threads sharing one pool: each borrows, queries, writes and gives back
// through handles of its own (run under ThreadSanitizer by scripts/test).
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "oryxlib/data/ado/ado_pool.h"
#include "oryxlib/data/ado/query_handle.h"
#include "tests/unit/ado/db_fixture.h"

namespace oryx::test {
namespace {

using PoolConcurrentTest = DbTest;

// Each thread stores rows under its own number and counts only those, so after round i it must see
// exactly i + 1 rows, whatever the other threads do.
TEST_P(PoolConcurrentTest, ThreadsShareOnePool) {
  Exec("CREATE TABLE hits (thread INTEGER, n INTEGER)");
  constexpr int kThreads = 8;
  constexpr int kRounds = 40;
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // t is copied because the loop goes on changing it. The rest is shared by reference and
    // outlives the threads, which are joined before the test ends.
    threads.emplace_back([&, t] {
      for (int i = 0; i < kRounds; ++i) {
        ADODBConnection handle(pool_);
        VMap params;
        params.Upsert("t").SetInt(t);
        params.Upsert("n").SetInt(i);
        bool ok = handle.Execute("INSERT INTO hits (thread, n) VALUES (@t, @n)", &params, nullptr);
        Owned<VList> rows(handle.Query("SELECT COUNT(*) AS c FROM hits WHERE thread = @t", 0, &params, nullptr));
        ok = ok && rows->Count() == 1 && (*rows.get())[0].GetMapPtr()->Find("c")->GetInt() == i + 1;
        // Rounds 0, 10, 20 and 30 also run a transaction, which keeps one connection over several
        // calls. The update leaves the values unchanged.
        if (i % 10 == 0) {
          ok = ok && handle.BeginTransaction() && handle.Execute("UPDATE hits SET n = n WHERE thread = @t", &params,
                                                                  nullptr) &&
               handle.CommitTransaction();
        }
        params.Clear();
        if (!ok) ++failures;
      }
    });
  }
  for (std::thread& th : threads) th.join();
  EXPECT_EQ(failures, 0);
  // 8 threads of 40 rounds leave 320 rows, so no insert was lost.
  EXPECT_EQ(Scalar("SELECT COUNT(*) AS c FROM hits", "c"), std::to_string(kThreads * kRounds));
  EXPECT_LE(pool_->IdleCount(), static_cast<size_t>(kThreads + 1)) << "no more connections than borrowers";
  EXPECT_EQ(pool_->ClosedCount(), 0u);
}

ORYX_BOTH_DATABASES(PoolConcurrentTest);

}  // namespace
}  // namespace oryx::test
