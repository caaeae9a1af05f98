// Query handles (borrowing, transactions) and paged results, including the
// paths of results that do not know their count.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "oryxlib/data/ado/ado_pages.h"
#include "oryxlib/data/ado/ado_pool.h"
#include "oryxlib/data/ado/query_handle.h"
#include "tests/unit/ado/counting_link.h"
#include "tests/unit/ado/db_fixture.h"

namespace oryx::test {
namespace {

// Checks when a query handle holds a pooled connection and how a result is cut into pages. The
// tests watch the pool's idle count and, where CountingLinks is set, the statements that reach the
// link. Rows are numbered from 1, so the first n of a page shows where it starts: with 30 rows a
// page, page 2 starts at 31. Pages made from a handle are read after the connection has gone back,
// until they are closed.
class HandlePagesTest : public DbTest {
 protected:
  // Table t with rows n = 1 .. count.
  void Fill(int count) {
    Exec("CREATE TABLE t (n INTEGER)");
    std::string sql = "INSERT INTO t (n) VALUES ";
    for (int i = 1; i <= count; ++i) sql += (i > 1 ? ", (" : "(") + std::to_string(i) + ")";
    // With a count of 0 the text would end after VALUES, which is no valid statement, so only the
    // table is made.
    if (count > 0) Exec(sql);
  }
  // -1 marks an empty list; it cannot be mistaken for a row because n starts at 1.
  static int32_t FirstN(VList* rows) {
    return rows->Count() ? (*rows)[0].GetMapPtr()->Find("n")->GetInt() : -1;
  }
  // The map must hold the key: Find gives null for an absent one.
  static int32_t Int(VMap* m, const char* key) { return m->Find(key)->GetInt(); }
};

TEST_P(HandlePagesTest, TransactionKeepsOneConnectionAndReturnsIt) {
  Fill(0);
  ADODBConnection handle(pool_);
  // Outside a transaction the handle borrows for the one statement only, so the connection is idle
  // again right after it.
  ASSERT_TRUE(handle.Execute("SELECT 1", nullptr, nullptr));
  EXPECT_EQ(pool_->IdleCount(), 1u);
  ASSERT_TRUE(handle.BeginTransaction()) << handle.GetError();
  EXPECT_EQ(pool_->IdleCount(), 0u) << "the transaction holds the connection";
  EXPECT_FALSE(handle.BeginTransaction()) << "a second begin changes nothing";
  // The refused second begin leaves the first transaction open, and the insert below still belongs
  // to it.
  EXPECT_TRUE(handle.InTransaction());
  ASSERT_TRUE(handle.Execute("INSERT INTO t VALUES (1)", nullptr, nullptr));
  Owned<VList> inside(handle.Query("SELECT n FROM t", 0, nullptr, nullptr));
  EXPECT_EQ(inside->Count(), 1) << "the transaction sees its own row";
  EXPECT_EQ(pool_->IdleCount(), 0u);
  ASSERT_TRUE(handle.CommitTransaction());
  EXPECT_EQ(pool_->IdleCount(), 1u) << "back at the commit";
  // The commit gave the connection back, so a second commit or a rollback has nothing to act on
  // and both report the same text.
  EXPECT_FALSE(handle.CommitTransaction());
  EXPECT_EQ(handle.GetError(), kNoConnectionText);
  EXPECT_FALSE(handle.RollbackTransaction());
  EXPECT_EQ(handle.GetError(), kNoConnectionText);

  ASSERT_TRUE(handle.BeginTransaction());
  ASSERT_TRUE(handle.Execute("INSERT INTO t VALUES (2)", nullptr, nullptr));
  ASSERT_TRUE(handle.RollbackTransaction());
  {
    // No commit or rollback is called on this handle, so ending the transaction is left to its
    // destructor at the closing brace.
    ADODBConnection dropped(pool_);
    ASSERT_TRUE(dropped.BeginTransaction());
    ASSERT_TRUE(dropped.Execute("INSERT INTO t VALUES (3)", nullptr, nullptr));
  }  // released inside its transaction: rolled back, connection returned
  EXPECT_EQ(pool_->IdleCount(), 1u);
  // Only n = 1 was committed; 2 was rolled back and 3 went with the dropped handle.
  EXPECT_EQ(Scalar("SELECT COUNT(*) AS c FROM t", "c"), "1");
}

TEST_P(HandlePagesTest, ForceRefreshOnlyBeforeTheNextQuery) {
  LinkCounters counters;
  // Set before the pool opens its first connection, so that connection is already a counting one.
  pool_->SetLinkFactory(CountingLinks(&counters));
  ADODBConnection handle(pool_);
  handle.ForceRefresh();
  ASSERT_TRUE(handle.Execute("SELECT 1", nullptr, nullptr));
  EXPECT_EQ(counters.refreshes, 0) << "an execute does not look at the flag";
  Owned<VList> a(handle.Query("SELECT 1 AS n", 0, nullptr, nullptr));
  // The first query used the flag up, so this one refreshes nothing and the total stays at 1.
  Owned<VList> b(handle.Query("SELECT 1 AS n", 0, nullptr, nullptr));
  EXPECT_EQ(counters.refreshes, 1);
}

TEST_P(HandlePagesTest, PagesOfACountedResult) {
  Fill(95);
  ADODBConnection handle(pool_);
  // A page size of 0 selects the default of 30. 95 rows then make three full pages and one of 5,
  // four in all.
  std::unique_ptr<ADODBPages> pages(handle.QueryToPages("SELECT n FROM t ORDER BY n", 0, "", nullptr));
  ASSERT_NE(pages, nullptr) << handle.GetError();
  EXPECT_EQ(pages->GetCount(), 95);
  EXPECT_EQ(pages->GetPageSize(), 30);
  EXPECT_EQ(pages->GetPageCount(), 4);
  struct Read {
    int32_t asked, page, first, rows;
  };
  // A page number outside the range is moved to the nearest page: 9 becomes 4 and -3 becomes 1.
  // Page 4 starts at 3 * 30 + 1 = 91.
  for (const Read& r : {Read{2, 2, 31, 30}, Read{4, 4, 91, 5}, Read{9, 4, 91, 5}, Read{-3, 1, 1, 30}}) {
    Owned<VList> rows(pages->GetPageDatas(r.asked));
    EXPECT_EQ(pages->GetCurrentPage(), r.page) << r.asked;
    EXPECT_EQ(rows->Count(), r.rows) << r.asked;
    EXPECT_EQ(FirstN(rows.get()), r.first) << r.asked;
  }
  EXPECT_EQ(pool_->IdleCount(), 1u) << "the pages hold no connection";

  Owned<VMap> second(pages->GetPagerMap(2));
  EXPECT_EQ(Int(second.get(), kPagerTotal), 95);
  EXPECT_EQ(Int(second.get(), kPagerPageSize), 30);
  EXPECT_EQ(Int(second.get(), kPagerPageCount), 4);
  EXPECT_EQ(Int(second.get(), kPagerCurrent), 2);
  EXPECT_EQ(Int(second.get(), kPagerPrevious), 1);
  EXPECT_EQ(Int(second.get(), kPagerNext), 3);
  VList* list = second->Find(kPagerList)->GetListPtr();
  ASSERT_EQ(list->Count(), 4);
  for (int32_t i = 0; i < 4; ++i) {
    VMap* entry = (*list)[static_cast<size_t>(i)].GetMapPtr();
    EXPECT_EQ(Int(entry, kPagerPage), i + 1);
    EXPECT_EQ(entry->Find(kPagerIsCurrent)->GetBool(), i == 1);
  }
  EXPECT_EQ(FirstN(second->Find(kPagerRows)->GetListPtr()), 31);
  // On the last page "next" stays at 4 and does not run past the end.
  Owned<VMap> last(pages->GetPagerMap(4));
  EXPECT_EQ(Int(last.get(), kPagerNext), 4);
  EXPECT_EQ(Int(last.get(), kPagerPrevious), 3);

  // The first Close reports true and a repeated one false. Reading a page afterwards gives an
  // empty list, not null.
  EXPECT_TRUE(pages->Close());
  EXPECT_FALSE(pages->Close());
  Owned<VList> closed(pages->GetPageDatas(1));
  EXPECT_EQ(closed->Count(), 0);
}

TEST_P(HandlePagesTest, PagesOfAnEmptyResult) {
  Fill(0);
  ADODBConnection handle(pool_);
  std::unique_ptr<ADODBPages> pages(handle.QueryToPages("SELECT n FROM t", 10, "", nullptr));
  ASSERT_NE(pages, nullptr);
  EXPECT_EQ(pages->GetCount(), 0);
  EXPECT_EQ(pages->GetPageCount(), 0);
  Owned<VMap> pager(pages->GetPagerMap(1));
  // With no pages at all the current page is still 1, not 0.
  EXPECT_EQ(Int(pager.get(), kPagerCurrent), 1);
  EXPECT_EQ(Int(pager.get(), kPagerPrevious), 1);
  EXPECT_EQ(Int(pager.get(), kPagerNext), 2);
  EXPECT_EQ(pager->Find(kPagerList)->GetListPtr()->Count(), 0);
  EXPECT_EQ(pager->Find(kPagerRows)->GetListPtr()->Count(), 0);
  EXPECT_FALSE(pages->Close());
}

TEST_P(HandlePagesTest, PagesOfAResultWithoutACount) {
  Fill(95);
  LinkCounters counters;
  counters.countless = true;
  pool_->SetLinkFactory(CountingLinks(&counters));
  // Fill's connection came from the ordinary factory. If it stayed idle it would be lent next, and
  // its results would know their count.
  pool_->CloseAll();  // the connection that filled the table goes
  ADODBConnection handle(pool_);
  struct Case {
    const char* label;
    const char* count_sql;
    // The number of MoveFirst calls to refuse. Each refusal costs one more statement, because the
    // query has to be opened again.
    int failing_moves;
    int32_t total;
  };
  // The count statement is believed over the rows, so "SELECT 50" gives 50 for a table of 95. When
  // it returns no row, the rows are counted instead.
  for (const Case& c : {Case{"rows counted", "", 0, 95}, Case{"count statement", "SELECT COUNT(*) AS c FROM t", 0, 95},
                        Case{"count statement says 50", "SELECT 50", 0, 50},
                        Case{"count statement without a row", "SELECT n FROM t WHERE n < 0", 0, 95},
                        Case{"rows counted, no way back: opened again", "", 1, 95}}) {
    SCOPED_TRACE(c.label);
    counters.failing_move_first = c.failing_moves;
    // The counters run on across the cases, so only the difference belongs to this one.
    const int before = counters.statements;
    std::unique_ptr<ADODBPages> pages(handle.QueryToPages("SELECT n FROM t ORDER BY n", 30, c.count_sql, nullptr));
    ASSERT_NE(pages, nullptr);
    EXPECT_EQ(pages->GetCount(), c.total);
    // One for the query, one for a count statement if given, one for each reopening: the last case
    // makes 1 + 0 + 1 = 2.
    const int expected_statements = 1 + (*c.count_sql ? 1 : 0) + c.failing_moves;
    EXPECT_EQ(counters.statements - before, expected_statements);
    Owned<VList> rows(pages->GetPageDatas(2));
    EXPECT_EQ(FirstN(rows.get()), 31) << "reached row by row";
    // This also holds where the total is 50: page 2 still has rows 31 to 60, since the total does
    // not cut the page.
    EXPECT_EQ(rows->Count(), 30) << "a page holds up to its size of the rows there are";
  }
}

ORYX_BOTH_DATABASES(HandlePagesTest);

}  // namespace
}  // namespace oryx::test
