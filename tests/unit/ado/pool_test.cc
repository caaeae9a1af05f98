// Lending, aging and re-opening of pooled connections, with an injected
// clock; identity statements by database kind; the site's default pool.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <unistd.h>

#include "oryxlib/core/util/clock.h"
#include "oryxlib/data/ado/ado_connection.h"
#include "oryxlib/data/ado/ado_pool.h"
#include "oryxlib/http/site/site_server.h"
#include "tests/support/pg_test_server.h"
#include "tests/unit/ado/counting_link.h"
#include "tests/unit/ado/db_fixture.h"

namespace oryx::test {
namespace {

using PoolTest = DbTest;

// Follows two connections, a and b, through the idle list and the closed list while the clock is
// set by hand. The count of opens tells a connection lent again as it is from one that had to be
// opened anew.
TEST_P(PoolTest, LendsLastReturnedFirstAndReopensAged) {
  ManualClock clock;
  clock.SetSeconds(1000);
  LinkCounters counters;
  pool_->SetClock(&clock);
  pool_->SetLinkFactory(CountingLinks(&counters));
  std::string error;
  VADOConnection* a = pool_->GetConnection(&error);
  VADOConnection* b = pool_->GetConnection(&error);
  ASSERT_TRUE(a && b) << error;
  EXPECT_NE(a, b) << "none idle: a second connection opens";
  EXPECT_EQ(counters.opens, 2);
  // The order matters: b goes back after a, so b is the one lent next. Both now have a last use of
  // 1000.
  pool_->ReleaseConnection(a);
  pool_->ReleaseConnection(b);
  EXPECT_EQ(pool_->GetConnection(&error), b) << "the last one returned is lent first";
  pool_->ReleaseConnection(b);

  // At 4600 the idle time is 3600 s, which is still within the limit; aging needs more than that.
  clock.SetSeconds(1000 + kPoolIdleSeconds);
  EXPECT_EQ(pool_->GetConnection(&error), b) << "idle exactly 3600 s: lent again";
  EXPECT_EQ(counters.opens, 2);
  pool_->ReleaseConnection(b);  // last use 4600; a's is 1000

  // At 8201, b has been idle for 3601 s and a for 7201 s, so neither may be lent as it is.
  clock.SetSeconds(4600 + kPoolIdleSeconds + 1);
  VADOConnection* c = pool_->GetConnection(&error);
  ASSERT_NE(c, nullptr) << error;
  EXPECT_EQ(counters.opens, 3) << "both aged out; one of the closed ones opened again";
  EXPECT_EQ(pool_->IdleCount(), 0u);
  EXPECT_EQ(pool_->ClosedCount(), 1u);
  // A statement proves that the connection opened again really works.
  EXPECT_TRUE(c->Execute("SELECT 1", nullptr, &error, nullptr)) << error;
  pool_->ReleaseConnection(c);

  // c was given back at 8201, so its idle time is now 100 - 8201 = -8101 s. That is below the
  // limit, and c is lent without a new open.
  clock.SetSeconds(100);  // the clock went back: a negative idle time
  EXPECT_EQ(pool_->GetConnection(&error), c);
  EXPECT_EQ(counters.opens, 3);

  const int64_t last_use = c->last_use();
  // Marking the state by hand stands in for a broken connection. On release the pool puts it on
  // the closed list, next to the one left there by aging, which makes two.
  c->SetState(kConnectionFailed);
  pool_->ReleaseConnection(c);
  EXPECT_EQ(c->last_use(), last_use) << "a failed connection keeps its last use";
  EXPECT_EQ(pool_->ClosedCount(), 2u);
  VADOConnection* again = pool_->GetConnection(&error);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(counters.opens, 4) << "the next borrower re-opens a closed one";
  // Opening a closed connection also resets its state, so an earlier failure does not stick to it.
  EXPECT_EQ(again->GetState(), kConnectionOpen);
  pool_->ReleaseConnection(again);
}

TEST_P(PoolTest, UnopenableSourceGivesNullAndTheDescription) {
  // Set before the first borrow, so the very first open fails: on PostgreSQL for want of the
  // database, on SQLite for want of the directory.
  pool_->SetConnectionString(IsPostgres() ? PgTestServer::Shared().ConnectionString("no_such_database")
                                          : "Driver={SQLite3};Database=/nonexistent-dir/x.db;");
  std::string error;
  EXPECT_EQ(pool_->GetConnection(&error), nullptr);
  EXPECT_NE(error.find(IsPostgres() ? "no_such_database" : "connect failed"), std::string::npos) << error;
  EXPECT_EQ(pool_->ClosedCount(), 1u) << "the new connection waits on the closed list";
  ADODBConnection handle(pool_);
  // Without a connection the query gives null, unlike a failing statement, which gives an empty
  // list. The handle passes on the pool's error text.
  EXPECT_EQ(handle.Query("SELECT 1", 0, nullptr, nullptr), nullptr);
  EXPECT_EQ(handle.GetError(), error);
}

TEST_P(PoolTest, WrongPasswordFailsWithTheServersText) {
  if (!IsPostgres()) GTEST_SKIP() << "SQLite has no password";
  // No connection is open yet, so the changed password is used by the open that follows.
  pool_->SetPassword("wrong");
  std::string error;
  EXPECT_EQ(pool_->GetConnection(&error), nullptr);
  EXPECT_NE(error.find("password authentication failed"), std::string::npos) << error;
}

TEST_P(PoolTest, PasswordWithConnectionStringCharacters) {
  if (!IsPostgres()) GTEST_SKIP() << "SQLite has no users";
  // The process id keeps the role name apart from that of another test process on the same server.
  // The spaces in it test the user name as well.
  const std::string role = "oryx user " + std::to_string(getpid());
  ASSERT_TRUE(db_->Run("CREATE ROLE \"" + role + "\" LOGIN PASSWORD 'p;w}d{='"));
  pool_->SetUser(role);
  // ';', '{', '}' and '=' have a meaning in an ODBC connection string, so unquoted they would cut
  // or garble the password.
  pool_->SetPassword("p;w}d{=");
  EXPECT_EQ(Scalar("SELECT current_user AS u", "u"), role);
  // Ends the pooled session of the role before the role is dropped.
  pool_->CloseAll();
  db_->Run("DROP ROLE \"" + role + "\"");
}

TEST_P(PoolTest, TerminatedBackendFailsOnceThenAFreshConnection) {
  if (!IsPostgres()) GTEST_SKIP() << "SQLite has no server";
  std::string error;
  VADOConnection* c = pool_->GetConnection(&error);
  ASSERT_NE(c, nullptr) << error;
  Owned<VList> first(c->Query("SELECT pg_backend_pid() AS pid", 0, nullptr, &error, nullptr));
  ASSERT_EQ(first->Count(), 1) << error;
  const int32_t pid = (*first.get())[0].GetMapPtr()->Find("pid")->GetInt();
  pool_->ReleaseConnection(c);
  // With a timeout of 10000 ms the server waits for the process to end and answers "t" once it is
  // gone, so the next use is sure to meet a dead connection.
  ASSERT_EQ(db_->ReadBack("SELECT pg_terminate_backend(" + std::to_string(pid) + ", 10000)"), "t");

  // The pool lends the dead connection without noticing; the failure only shows when a statement
  // runs on it.
  VADOConnection* again = pool_->GetConnection(&error);
  ASSERT_NE(again, nullptr) << error;
  Owned<VList> failed(again->Query("SELECT pg_backend_pid() AS pid", 0, nullptr, &error, nullptr));
  EXPECT_EQ(failed->Count(), 0);
  EXPECT_FALSE(error.empty());
  // The failed statement is not repeated on another connection. It marks this one as failed, and
  // the release below therefore sends it to the closed list.
  EXPECT_EQ(again->GetState(), kConnectionFailed);
  pool_->ReleaseConnection(again);
  EXPECT_EQ(pool_->ClosedCount(), 1u);

  error.clear();
  VADOConnection* fresh = pool_->GetConnection(&error);
  ASSERT_NE(fresh, nullptr) << error;
  Owned<VList> second(fresh->Query("SELECT pg_backend_pid() AS pid", 0, nullptr, &error, nullptr));
  ASSERT_EQ(second->Count(), 1) << error;
  // A different process id proves that a new session serves the query.
  EXPECT_NE((*second.get())[0].GetMapPtr()->Find("pid")->GetInt(), pid);
  pool_->ReleaseConnection(fresh);
}

TEST_P(PoolTest, InitSqlRunsOnEveryNewConnection) {
  pool_->SetInitSQL(IsPostgres() ? "SET application_name = 'oryx_init'" : "PRAGMA user_version = 7");
  EXPECT_EQ(Scalar(IsPostgres() ? "SELECT current_setting('application_name') AS v" : "PRAGMA user_version", "v"),
            IsPostgres() ? "oryx_init" : "<absent>");
  if (!IsPostgres()) {
    EXPECT_EQ(Scalar("PRAGMA user_version", "user_version"), "7");
  }
  pool_->SetInitSQL("THIS IS NOT SQL");
  // The init SQL runs at an open, so the idle connection has to go before the broken text can be
  // tried.
  pool_->CloseAll();
  EXPECT_EQ(Scalar("SELECT 5 AS v", "v"), "5") << "a failing init SQL does not fail the open";
}

// Covers PoolTest only. The PoolSettingsTest cases below are plain tests that need no database and
// run once.
ORYX_BOTH_DATABASES(PoolTest);

TEST(PoolSettingsTest, IdentityStatementByKind) {
  struct Case {
    const char* type;
    const char* identity;
  };
  const char* kMax = "SELECT MAX(<ID>) FROM <\xB1\xED>";  // <表>
  // Case is ignored, but the whole name must match: "MYSQL" is recognised, while "mysql5" gets the
  // general MAX statement, as do an empty and an unlisted kind.
  for (const Case& c : {Case{"MySQL", "SELECT LAST_INSERT_ID()"}, Case{"MYSQL", "SELECT LAST_INSERT_ID()"},
                        Case{"sqlite", "SELECT LAST_INSERT_ROWID()"}, Case{"MSSQL", "SELECT @@IDENTITY"},
                        Case{"mysql5", kMax}, Case{"", kMax}, Case{"Oracle", kMax}}) {
    // A fresh pool for each case, because the first kind set fixes the identity statement for
    // good.
    ADODBPool pool;
    pool.SetDatabaseType(c.type);
    EXPECT_EQ(pool.GetIdentitySQL(), c.identity) << c.type;
    EXPECT_EQ(pool.GetDatabaseType(), c.type);
    pool.SetDatabaseType("mssql");
    EXPECT_EQ(pool.GetIdentitySQL(), c.identity) << "chosen once: a later kind keeps it";
  }
  ADODBPool pool;
  pool.SetIdentitySQL("SELECT 1");
  EXPECT_FALSE(pool.HasPlaceholders());
  // One placeholder is enough, be it <TABLE>, <ID> or the GBK form of the table mark.
  for (const char* text : {"SELECT x FROM <TABLE>", "SELECT <ID>", "SELECT y FROM <\xB1\xED>"}) {
    pool.SetIdentitySQL(text);
    EXPECT_TRUE(pool.HasPlaceholders()) << text;
  }
  pool.SetDatabaseType("sqlite");
  EXPECT_EQ(pool.GetIdentitySQL(), "SELECT y FROM <\xB1\xED>") << "an explicit statement is kept";
}

// The site refers to its default pool without keeping it alive. A pool attached while there is a
// default does not replace it.
TEST(PoolSettingsTest, SiteDefaultPoolEmptiesWhenThePoolGoes) {
  http_server::ZNHttpServer site;
  EXPECT_EQ(site.default_pool(), nullptr);
  auto first = std::make_shared<ADODBPool>();
  auto second = std::make_shared<ADODBPool>();
  first->AttachOwner(&site);
  second->AttachOwner(&site);
  EXPECT_EQ(site.default_pool(), first) << "the first pool attached stays the default";
  EXPECT_EQ(second->GetOwner(), &site);
  // This was the last shared reference, so the pool is destroyed here.
  first.reset();
  EXPECT_EQ(site.default_pool(), nullptr) << "the reference empties when the pool goes";
  // The second pool did not move up by itself when the first went; attaching it again fills the
  // empty place.
  second->AttachOwner(&site);
  EXPECT_EQ(site.default_pool(), second);
}

}  // namespace
}  // namespace oryx::test
