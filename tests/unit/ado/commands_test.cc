// The pool, handle and pages families through the commands.
#include <string>
#include <vector>

#include "oryxlib/http/site/site_server.h"
#include "tests/support/pg_test_server.h"
#include "tests/unit/ado/commands_fixture.h"

namespace oryx::test {
namespace {

// "The connection object is empty", written in UTF-8 here; G brings it to the GBK in which the
// commands report.
const char kEmptyHandle[] = "连接对象为空";

// Takes one handle through updates, queries, parameters, columns and pages. The blocks hold
// argument records, and cells that are not fixture members are released by hand, since TearDown
// compares the count of live blocks.
TEST_P(CommandsTest, QueriesThroughTheFamilies) {
  ASSERT_TRUE(CreatePool());
  GetConn(pool_, handle_);
  ASSERT_NE(handle_.object(), nullptr);
  ASSERT_TRUE(Execute(handle_, "CREATE TABLE t (id INTEGER, name VARCHAR(20))"));
  ASSERT_TRUE(Execute(handle_, "INSERT INTO t VALUES (1, 'a'), (2, 'b'), (3, 'c')"));
  // Starts at -1 so that the 3 can only come from the command.
  int32_t affected = -1;
  ASSERT_TRUE(Execute(handle_, "UPDATE t SET name = 'x'", nullptr, &affected));
  EXPECT_EQ(affected, 3);
  // The text is allocated on the runtime heap, since it goes in by reference and is released with
  // rt::Free. Without an error the command must leave it as it was.
  char* untouched = oryx::HostDupText("kept");
  {
    rt::Args a;
    a.Object(handle_, kHostObjAdoConnection).TextRef(&untouched);
    EXPECT_EQ(rt::Call(oryx_adoconnGetError, a).value.i32, 0) << "no error after a successful call";
    EXPECT_STREQ(untouched, "kept");
  }
  rt::Free(untouched);

  // A row limit of 0 returns all three rows; 2 stops after the second.
  EXPECT_EQ(QueryJson(handle_, "SELECT id FROM t ORDER BY id", 0), R"([{"id":1},{"id":2},{"id":3}])");
  EXPECT_EQ(QueryJson(handle_, "SELECT id FROM t ORDER BY id", 2), R"([{"id":1},{"id":2}])");

  // Parameters come only in parameter maps.
  rt::Cell params;
  // Release only passes a single cell to a command, so it serves for create commands too.
  Release(oryx_mapCreate, params, kHostObjMap);
  {
    rt::Args set;
    // Pasted into the SQL, this value would make the condition true for every row. Bound as a
    // parameter it is compared as plain text, and since every name is now 'x', no row matches.
    set.Object(params, kHostObjMap).Text("name").Text("x' OR '1'='1");
    rt::Call(oryx_mapSetString, set);
    rt::Args q;
    q.Object(handle_, kHostObjAdoConnection).Text("SELECT id FROM t WHERE name = @name").Object(params, kHostObjMap);
    HostArg first = rt::Call(oryx_adoconnQueryFirst, q);
    EXPECT_EQ(TakeJson(first, kHostObjMap), "{}") << "no row: an empty map, not null";
  }
  Release(oryx_mapRelease, params, kHostObjMap);

  // Columns, pages with the page size omitted.
  rt::Cell columns;
  Release(oryx_listCreate, columns, kHostObjList);
  {
    rt::Args q;
    // Arguments go by position: the parameter map is omitted, 0 sets no row limit, and the column
    // list comes last.
    q.Object(handle_, kHostObjAdoConnection).Text("SELECT id FROM t").Omitted().Int(0).Object(columns,
                                                                                               kHostObjList);
    HostArg rows = rt::Call(oryx_adoconnQuery, q);
    // Called only to release the rows; the text is not needed.
    TakeJson(rows, kHostObjList);
    rt::Args c;
    c.Object(columns, kHostObjList);
    HostArg json = rt::Call(oryx_listToJSON, c);
    EXPECT_NE(rt::TakeText(json).find("\"id\""), std::string::npos);
  }
  Release(oryx_listRelease, columns, kHostObjList);

  rt::Cell pages;
  {
    rt::Args q;
    // The record ends after the SQL, so the page size takes its default of 30 and three rows make
    // one page.
    q.Object(handle_, kHostObjAdoConnection).Text("SELECT id FROM t ORDER BY id");
    HostArg r = rt::Call(oryx_adoconnQueryToPages, q);
    pages.set(rt::TakeObject(r));
  }
  ASSERT_NE(pages.object(), nullptr);
  rt::Args size;
  size.Object(pages, kHostObjAdoPages);
  EXPECT_EQ(rt::Call(oryx_adopagesGetPageSize, size).value.i32, 30);
  EXPECT_EQ(rt::Call(oryx_adopagesGetCount, size).value.i32, 3);
  EXPECT_EQ(rt::Call(oryx_adopagesGetPageCount, size).value.i32, 1);
  // The record holds no page number, and the first page comes back.
  HostArg page = rt::Call(oryx_adopagesGetPageDatas, size);
  EXPECT_EQ(TakeJson(page, kHostObjList), R"([{"id":1},{"id":2},{"id":3}])");
  HostArg pager = rt::Call(oryx_adopagesGetPageDatasToMoban, size);
  EXPECT_NE(TakeJson(pager, kHostObjMap).find(G("\"总数\":3")), std::string::npos);
  rt::Cell copy;
  {
    rt::Args clone;
    // The target cell comes first and the source second, as in the other clone calls.
    clone.Object(copy, kHostObjAdoPages).Object(pages, kHostObjAdoPages);
    rt::Call(oryx_adopagesClone, clone);
  }
  EXPECT_EQ(copy.object(), nullptr) << "copying pages has no effect";
  EXPECT_TRUE(Bool(oryx_adopagesClose, pages, kHostObjAdoPages));
  Release(oryx_adopagesRelease, pages, kHostObjAdoPages);
  EXPECT_EQ(pages.object(), nullptr);
}

// With 95 rows and 30 to a page there are four pages, the last holding rows 91 to 95. The test
// checks how page numbers out of range are read and what the pager map says at the edges.
TEST_P(CommandsTest, PagesThroughTheCommands) {
  ASSERT_TRUE(CreatePool());
  GetConn(pool_, handle_);
  ASSERT_TRUE(Execute(handle_, "CREATE TABLE t (n INTEGER)"));
  std::string fill = "INSERT INTO t VALUES (1)";
  for (int i = 2; i <= 95; ++i) fill += ", (" + std::to_string(i) + ")";
  ASSERT_TRUE(Execute(handle_, fill));
  EXPECT_FALSE(Execute(handle_, "")) << "an empty SQL runs nothing";

  auto open_pages = [&](const std::string& sql, int32_t page_size, rt::Cell& pages) {
    rt::Args q;
    // The fourth argument is the page size here, where the plain query takes its row limit.
    q.Object(handle_, kHostObjAdoConnection).Text(sql).Omitted().Int(page_size);
    HostArg r = rt::Call(oryx_adoconnQueryToPages, q);
    pages.set(rt::TakeObject(r));
  };
  auto page = [&](rt::Cell& pages, CommandFn fn, int32_t number, uint32_t type) {
    rt::Args p;
    p.Object(pages, kHostObjAdoPages).Int(number);
    HostArg r = rt::Call(fn, p);
    return TakeJson(r, type);
  };
  rt::Cell pages;
  open_pages("SELECT n FROM t ORDER BY n", 0, pages);
  rt::Args self;
  self.Object(pages, kHostObjAdoPages);
  EXPECT_EQ(rt::Call(oryx_adopagesGetPageSize, self).value.i32, 30) << "page size 0 is 30";
  EXPECT_EQ(rt::Call(oryx_adopagesGetPageCount, self).value.i32, 4);
  EXPECT_EQ(page(pages, oryx_adopagesGetPageDatas, 4, kHostObjList), R"([{"n":91},{"n":92},{"n":93},{"n":94},{"n":95}])");
  EXPECT_EQ(page(pages, oryx_adopagesGetPageDatas, 9, kHostObjList),
            page(pages, oryx_adopagesGetPageDatas, 4, kHostObjList))
      << "page 9 is read as page 4";
  // A number below 1 is read as page 1; the first 20 characters are enough to see that it starts
  // at row 1.
  EXPECT_EQ(page(pages, oryx_adopagesGetPageDatas, -3, kHostObjList).substr(0, 20), R"([{"n":1},{"n":2},{"n)");
  // Page 2 starts at row (2 - 1) * 30 + 1 = 31.
  EXPECT_EQ(page(pages, oryx_adopagesGetPageDatas, 2, kHostObjList).substr(0, 10), R"([{"n":31},)");
  const std::string second = page(pages, oryx_adopagesGetPageDatasToMoban, 2, kHostObjMap);
  // For page 2 of 4 the map gives previous page 1, next page 3, current page 2 and page total 4,
  // and the page list marks only the current entry.
  for (const char* part : {"\"上页\":1", "\"下页\":3", "\"当前页\":2", "\"分页总数\":4",
                           "{\"分页\":2,\"是否当前页\":true}", "{\"分页\":1,\"是否当前页\":false}"}) {
    EXPECT_NE(second.find(G(part)), std::string::npos) << part;
  }
  // On the last page the next page stays at 4 instead of going to 5.
  EXPECT_NE(page(pages, oryx_adopagesGetPageDatasToMoban, 4, kHostObjMap).find(G("\"下页\":4")), std::string::npos);
  Release(oryx_adopagesRelease, pages, kHostObjAdoPages);

  // The cell can be used again because the release above emptied it. Without rows the current and
  // previous page are both 1, and the next page is 2, so it is not held to the last page as above.
  open_pages("SELECT n FROM t WHERE n < 0", 10, pages);
  const std::string empty = page(pages, oryx_adopagesGetPageDatasToMoban, 1, kHostObjMap);
  for (const char* part : {"\"当前页\":1", "\"上页\":1", "\"下页\":2", "\"分页列表\":[]", "\"分页内容\":[]",
                           "\"总数\":0"}) {
    EXPECT_NE(empty.find(G(part)), std::string::npos) << part << " in " << empty;
  }
  // Close reports false for a result without rows, yet the cell still holds an object that has to
  // be released.
  EXPECT_FALSE(Bool(oryx_adopagesClose, pages, kHostObjAdoPages)) << "no pages to close";
  Release(oryx_adopagesRelease, pages, kHostObjAdoPages);
}

// Each command gets a cell that holds null and must answer with the empty result of its kind:
// false, 0, an empty list or an empty map.
TEST_P(CommandsTest, EmptyCellsGiveTheEmptyResults) {
  rt::Cell none;
  char* text = nullptr;
  rt::Args e;
  e.Object(none, kHostObjAdoConnection).TextRef(&text);
  // The result is 0 here as well as for a handle without an error, so only the text tells the two
  // apart.
  EXPECT_EQ(rt::Call(oryx_adoconnGetError, e).value.i32, 0);
  EXPECT_EQ(std::string(text ? text : ""), G(kEmptyHandle));
  rt::Free(text);
  EXPECT_FALSE(Execute(none, "SELECT 1"));
  EXPECT_EQ(QueryJson(none, "SELECT 1"), "[]") << "a new empty list";
  rt::Args q;
  q.Object(none, kHostObjAdoConnection).Text("SELECT 1");
  HostArg first = rt::Call(oryx_adoconnQueryFirst, q);
  EXPECT_EQ(TakeJson(first, kHostObjMap), "{}");
  HostArg pages = rt::Call(oryx_adoconnQueryToPages, q);
  // There are two levels to check: the command returns a cell, and that cell holds null. Getting a
  // handle from an empty pool cell, further down, returns no cell at all.
  ASSERT_NE(pages.value.ptr, nullptr) << "a cell";
  EXPECT_EQ(rt::TakeObject(pages), nullptr) << "holding null";
  for (CommandFn fn : {oryx_adoconnBeginTransation, oryx_adoconnCommitTransation, oryx_adoconnRollbackTransation}) {
    EXPECT_FALSE(Bool(fn, none, kHostObjAdoConnection));
  }
  EXPECT_FALSE(Bool(oryx_adopagesClose, none, kHostObjAdoPages));
  rt::Args p;
  p.Object(none, kHostObjAdoPages).Int(2);
  EXPECT_EQ(rt::Call(oryx_adopagesGetCount, p).value.i32, 0);
  HostArg rows = rt::Call(oryx_adopagesGetPageDatas, p);
  EXPECT_EQ(TakeJson(rows, kHostObjList), "[]");
  HostArg pager = rt::Call(oryx_adopagesGetPageDatasToMoban, p);
  EXPECT_EQ(TakeJson(pager, kHostObjMap), "{}");
  rt::Args get;
  get.Object(none, kHostObjAdoPool);
  HostArg handle = rt::Call(oryx_adopoolGetConn, get);
  EXPECT_EQ(handle.value.ptr, nullptr);

  // A pool cell is no handle; a handle made from it is no pool.
  ASSERT_TRUE(CreatePool());
  // The argument record names the handle type although the cell holds a pool, so the refusal has
  // to come from the object itself.
  EXPECT_FALSE(Execute(pool_, "SELECT 1"));
  GetConn(pool_, handle_);
  rt::Args wrong;
  wrong.Object(handle_, kHostObjAdoPool);
  HostArg nothing = rt::Call(oryx_adopoolGetConn, wrong);
  EXPECT_EQ(nothing.value.ptr, nullptr);
  rt::Cell clone;
  rt::Args c;
  // With an empty source the target stays null, which leaves nothing to release.
  c.Object(clone, kHostObjAdoConnection).Object(none, kHostObjAdoConnection);
  rt::Call(oryx_adoconnClone, c);
  EXPECT_EQ(clone.object(), nullptr);
}

// A handle and its clone must go on working once the module has released the pool's cell. TearDown
// releases pool_ again, by then an empty cell.
TEST_P(CommandsTest, HandlesKeepTheirPoolAfterItsRelease) {
  ASSERT_TRUE(CreatePool());
  GetConn(pool_, handle_);
  rt::Cell second;
  rt::Args c;
  c.Object(second, kHostObjAdoConnection).Object(handle_, kHostObjAdoConnection);
  rt::Call(oryx_adoconnClone, c);
  ASSERT_NE(second.object(), nullptr);
  Release(oryx_adopoolRelease, pool_, kHostObjAdoPool);
  EXPECT_EQ(pool_.object(), nullptr);
  EXPECT_EQ(QueryJson(handle_, "SELECT 7 AS n"), R"([{"n":7}])") << "the handle still reaches the database";
  EXPECT_EQ(QueryJson(second, "SELECT 8 AS n"), R"([{"n":8}])");
  // This cell belongs to the test, so TearDown does not release it.
  Release(oryx_adoconnRelease, second, kHostObjAdoConnection);
}

TEST_P(CommandsTest, FirstPoolWithAnOwnerBecomesItsDefault) {
  auto* site = static_cast<http_server::ZNHttpServer*>(site_.object());
  ASSERT_TRUE(CreatePool());
  rt::Cell other;
  // The second pool has the same site as owner and is made while the first still exists.
  ASSERT_TRUE(CreatePool(other, db_->connection(), db_->password()));
  auto first = site->default_pool();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first.get(), pool_.object()) << "a second pool does not replace the first";
  // The test lets go of its own reference first, so that it cannot hold on to the pool when the
  // release below is checked.
  first.reset();
  Release(oryx_adopoolRelease, pool_, kHostObjAdoPool);
  EXPECT_EQ(site->default_pool(), nullptr) << "the site's reference empties with the pool";
  Release(oryx_adopoolRelease, other, kHostObjAdoPool);
}

TEST_P(CommandsTest, TransactionRunsOnOneBackendAndRollsBackWhole) {
  ASSERT_TRUE(CreatePool());
  GetConn(pool_, handle_);
  // PostgreSQL gives the process id of the backend, which shows where a statement ran. On SQLite
  // the constant 1 keeps the same statements valid, and the comparison holds trivially.
  const std::string who = IsPostgres() ? "pg_backend_pid()" : "1";
  ASSERT_TRUE(Execute(handle_, "CREATE TABLE t (pid INTEGER)"));
  ASSERT_TRUE(Bool(oryx_adoconnBeginTransation, handle_, kHostObjAdoConnection));
  // A second begin on the same handle is refused, and the open transaction goes on.
  EXPECT_FALSE(Bool(oryx_adoconnBeginTransation, handle_, kHostObjAdoConnection));
  ASSERT_TRUE(Execute(handle_, "INSERT INTO t VALUES (" + who + ")"));
  // Read while the transaction is open. The column is named pid so that the JSON text can be
  // compared directly with the stored row's.
  const std::string inside = QueryJson(handle_, "SELECT " + who + " AS pid");
  ASSERT_TRUE(Bool(oryx_adoconnCommitTransation, handle_, kHostObjAdoConnection));
  EXPECT_EQ(QueryJson(handle_, "SELECT pid FROM t"), inside) << "the statements ran on one backend";
  // The transaction has ended, so another commit fails with the text "cannot get a connection".
  EXPECT_FALSE(Bool(oryx_adoconnCommitTransation, handle_, kHostObjAdoConnection));
  EXPECT_EQ(Error(handle_), G("无法获取连接"));

  ASSERT_TRUE(Bool(oryx_adoconnBeginTransation, handle_, kHostObjAdoConnection));
  // No backend has a negative process id, so -1 marks just this row. The failing insert after it
  // must not prevent the rollback, which has to remove the row.
  ASSERT_TRUE(Execute(handle_, "INSERT INTO t VALUES (-1)"));
  EXPECT_FALSE(Execute(handle_, "INSERT INTO missing VALUES (1)"));
  ASSERT_TRUE(Bool(oryx_adoconnRollbackTransation, handle_, kHostObjAdoConnection));
  EXPECT_EQ(QueryJson(handle_, "SELECT COUNT(*) AS n FROM t WHERE pid = -1"), R"([{"n":0}])");
}

TEST_P(CommandsTest, UnreachableSourceLogsEachOpenAndWorksOnceUp) {
  if (!IsPostgres()) GTEST_SKIP() << "a server that comes up later";
  // The port is chosen before a server exists, because the connection text needs it now and the
  // server is started on it later.
  const int port = PgTestServer::FreePort();
  const std::string connection = "Driver={PostgreSQL Unicode};Server=127.0.0.1;Port=" + std::to_string(port) +
                                 ";Database=postgres;BoolsAsChar=0;";
  // Creating the pool reports false because its test connection fails, but the pool keeps its
  // settings.
  EXPECT_FALSE(CreatePool(pool_, connection, db_->password()));
  EXPECT_EQ(AdoLogLines().size(), 1u) << "the test connection's failed open";
  GetConn(pool_, handle_);
  ASSERT_NE(handle_.object(), nullptr) << "the pool is configured all the same";
  EXPECT_EQ(QueryJson(handle_, "SELECT 1 AS n"), "[]");
  const std::string error = Error(handle_);
  EXPECT_FALSE(error.empty());
  std::vector<std::string> lines = AdoLogLines();
  // One line comes from creating the pool and one from the query, so getting the handle logs
  // nothing.
  ASSERT_EQ(lines.size(), 2u);
  // The log lines were converted to UTF-8, so the GBK error text must be too. It is matched at the
  // end of the line, as other text stands before it.
  const std::string tail = " >> " + ConvertEncoding(error, "GBK", "UTF-8");
  EXPECT_EQ(lines[1].substr(lines[1].size() - tail.size()), tail) << lines[1];
  EXPECT_NE(lines[1].find("SQLSTATE"), std::string::npos);

  // The server starts on the same port with the same password, so the old handle must connect
  // without a new pool.
  auto server = PgTestServer::StartOnPort(port, db_->password());
  ASSERT_TRUE(server->ok()) << server->error();
  EXPECT_EQ(QueryJson(handle_, "SELECT 1 AS n"), R"([{"n":1}])");
  // A successful call clears the earlier error.
  EXPECT_TRUE(Error(handle_).empty());
}

// The clone exists and gives out handles, but without the login data its first query fails. The
// error must mention the password, which tells a refused login from an unreachable server.
TEST_P(CommandsTest, CloneKeepsNeitherUserNorPassword) {
  if (!IsPostgres()) GTEST_SKIP() << "SQLite has no password";
  ASSERT_TRUE(CreatePool());
  rt::Cell clone, handle;
  rt::Args c;
  c.Object(clone, kHostObjAdoPool).Object(pool_, kHostObjAdoPool);
  rt::Call(oryx_adopoolClone, c);
  ASSERT_NE(clone.object(), nullptr);
  GetConn(clone, handle);
  EXPECT_EQ(QueryJson(handle, "SELECT 1 AS n"), "[]");
  EXPECT_NE(Error(handle).find("password"), std::string::npos) << Error(handle);
  Release(oryx_adoconnRelease, handle, kHostObjAdoConnection);
  Release(oryx_adopoolRelease, clone, kHostObjAdoPool);
}

// Runs each test of the suite once per database, with the site and database made anew in SetUp.
ORYX_COMMANDS_ON_BOTH_DATABASES(CommandsTest);

}  // namespace
}  // namespace oryx::test
