// Statements, parameters and result types on both databases.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "oryxlib/data/ado/ado_connection.h"
#include "oryxlib/data/ado/value_conversion.h"
#include "tests/unit/ado/db_fixture.h"

namespace oryx::test {
namespace {

using ConnectionTest = DbTest;

// Map entries of the tests' parameter maps.
void Put(VMap& m, const std::string& key, const std::string& text) { m.Upsert(key).SetStdString(text); }

// Writes one filled row through typed markers and one row of NULLs, then checks both ends: the tag
// of each value in the row map and the type code in the column list. The two can differ: a text
// has tag 6 on both databases, but its column code is 96 on PostgreSQL.
TEST_P(ConnectionTest, ColumnTypesReadBackWithTheirTags) {
  Exec(std::string("CREATE TABLE t (s SMALLINT, i INTEGER, b BIGINT, r REAL, d DOUBLE PRECISION, v VARCHAR(20), "
                   "x TEXT, bin ") +
       BinaryType() + ", ts TIMESTAMP, f BOOLEAN)");
  VMap params;
  Put(params, "s", "32767");
  Put(params, "i", "2147483647");
  Put(params, "b", "1099511627776");
  Put(params, "r", "1.5");
  Put(params, "d", "2.25");
  Put(params, "v", G("中文"));
  Put(params, "x", "long text");
  // The length is passed because the first byte is zero; a length taken as for a C string would be
  // 0.
  params.Upsert("bin").SetBytes("\x00\x01\xFF", 3);
  Put(params, "ts", "2024-03-05 06:07:08");
  params.Upsert("f").SetBool(1);
  // The numbers and the date sit in the map as texts, so the suffix after the colon gives their
  // type. G() wraps the whole statement because the type names are Chinese.
  Exec(G("INSERT INTO t VALUES (@s:整数, @i:整数, @b:长整数, @r:小数, @d:双精度小数, @v, @x, @bin, @ts:日期时间, @f)"),
       &params);
  Exec("INSERT INTO t (s) VALUES (NULL)");
  params.Clear();

  VList columns;
  // COALESCE gives the NULL row the key -1, so the descending order puts the row with 32767 at
  // index 0 and the NULL row at index 1 on both databases.
  Owned<VList> rows(Rows("SELECT s, i, b, r, d, v, x, bin, ts, f FROM t ORDER BY COALESCE(s, -1) DESC", nullptr, &columns));
  ASSERT_EQ(rows->Count(), 2);
  // Tags of the row values, and the column list's codes, for the types each
  // driver reports (SQLite: REAL as SQL_DOUBLE, texts as VARCHAR and
  // LONGVARCHAR; PostgreSQL: REAL as SQL_REAL, texts as the wide types).
  struct Expect {
    const char* name;
    // 0 stands for a tag that depends on the database: 4 on PostgreSQL and 3 on SQLite. Only "r",
    // the REAL column, uses it.
    int32_t tag;
    int32_t sqlite_code;
    int32_t postgres_code;
  };
  const std::vector<Expect> expect = {{"s", 1, 1, 1},  {"i", 1, 1, 1},  {"b", 2, 2, 2},  {"r", 0, 3, 4},
                                      {"d", 3, 3, 3},  {"v", 6, 6, 96}, {"x", 6, 6, 96}, {"bin", 8, 8, 8},
                                      {"ts", 7, 7, 7}, {"f", 5, 5, 5}};
  VMap* row = (*rows.get())[0].GetMapPtr();
  VMap* nulls = (*rows.get())[1].GetMapPtr();
  ASSERT_EQ(columns.Count(), static_cast<int32_t>(expect.size()));
  for (size_t i = 0; i < expect.size(); ++i) {
    SCOPED_TRACE(expect[i].name);
    // The column code depends on the driver, so "r" is expected as 4 on PostgreSQL and as 3 on
    // SQLite.
    const int32_t code = IsPostgres() ? expect[i].postgres_code : expect[i].sqlite_code;
    VMap* column = columns[i].GetMapPtr();
    EXPECT_EQ(column->Find(kColumnNameKey)->ToString(), expect[i].name);
    EXPECT_EQ(column->Find(kColumnTypeKey)->GetInt(), code);
    const VXValue* v = row->Find(expect[i].name);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->tag(), expect[i].tag ? expect[i].tag : (IsPostgres() ? 4 : 3));
    // "s" is left out here, but the Count() of 0 checked after the loop covers it as well.
    if (std::string(expect[i].name) != "s") {
      EXPECT_EQ(nulls->Find(expect[i].name), nullptr) << "NULL is absent";
    }
  }
  EXPECT_EQ(row->Find("s")->GetInt(), 32767);
  EXPECT_EQ(row->Find("i")->GetInt(), 2147483647);
  EXPECT_EQ(row->Find("b")->GetLong(), 1099511627776LL);
  EXPECT_DOUBLE_EQ(row->Find("r")->GetDouble(), 1.5);
  EXPECT_DOUBLE_EQ(row->Find("d")->GetDouble(), 2.25);
  EXPECT_EQ(row->Find("v")->ToString(), G("中文")) << "the same GBK bytes come back";
  EXPECT_EQ(row->Find("x")->ToString(), "long text");
  // Building both strings with an explicit length keeps the leading zero byte in the comparison.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(row->Find("bin")->GetBinaryData()), 3),
            std::string("\x00\x01\xFF", 3));
  EXPECT_EQ(row->Find("ts")->ToString(), "2024-03-05 06:07:08") << "a date text binds that date";
  EXPECT_TRUE(row->Find("f")->GetBool());
  EXPECT_EQ(nulls->Count(), 0) << "the NULL row holds no entry at all";
  columns.Clear();

  // ReadBack goes through the test database object, not a handle of the pool, and gives UTF-8
  // where the row map above gave GBK.
  EXPECT_EQ(db_->ReadBack("SELECT v FROM t WHERE v IS NOT NULL"), "中文") << "stored as UTF-8";
  EXPECT_EQ(db_->ReadBack("SELECT bin FROM t WHERE bin IS NOT NULL"), "0001ff");
}

// Tells an absent entry from an entry without a value: with no "v" in the map the call fails and
// its error names the marker, while an empty "v" entry lets the statement run.
TEST_P(ConnectionTest, MissingParameterFailsBeforeTheStatementRuns) {
  Exec("CREATE TABLE t (i INTEGER, v VARCHAR(20))");
  VMap params;
  Put(params, "i", "1");
  ADODBConnection handle(pool_);
  EXPECT_FALSE(handle.Execute("INSERT INTO t (i, v) VALUES (@i, @v)", &params, nullptr));
  EXPECT_NE(handle.GetError().find("@v"), std::string::npos) << handle.GetError();
  EXPECT_EQ(Scalar("SELECT COUNT(*) AS n FROM t", "n"), "0") << "nothing ran, nothing was bound empty";

  // A value without a type binds NULL; a quoted '@' is text.
  params.Upsert("v");
  EXPECT_TRUE(handle.Execute("INSERT INTO t (i, v) VALUES (@i, @v)", &params, nullptr)) << handle.GetError();
  // The map has no entry "b", so taking the quoted '@b' for a marker would fail this call the way
  // the first one failed. The unused "v" entry does no harm.
  EXPECT_TRUE(handle.Execute("INSERT INTO t (i, v) VALUES (@i, 'a@b')", &params, nullptr)) << handle.GetError();
  EXPECT_EQ(Scalar("SELECT COUNT(*) AS n FROM t WHERE v IS NULL", "n"), "1");
  EXPECT_EQ(db_->ReadBack("SELECT v FROM t WHERE v IS NOT NULL"), "a@b");
  params.Clear();
}

// A marker inside a comment, a quoted name or the dialect's own quoting is
// text the database reads: the statement runs with the parameters outside.
TEST_P(ConnectionTest, MarkersTheDatabaseDoesNotReadStayText) {
  // MakePool leaves the database kind unset, so it is named here before the statement with the
  // dialect's own quoting runs.
  pool_->SetDatabaseType(IsPostgres() ? "postgresql" : "sqlite");
  Exec("CREATE TABLE t (i INTEGER, \"v@w\" VARCHAR(20))");
  VMap params;
  Put(params, "i", "4");
  ADODBConnection handle(pool_);
  // The two forms play different parts: on PostgreSQL a dollar-quoted string that serves as the
  // value, on SQLite a bracketed name that serves as the column.
  const std::string own = IsPostgres() ? "$q$ @q $q$" : "[v@w]";
  // Only "i" is in the map. If @note, @first, @q or @w were taken for a marker, the call would
  // fail for want of a parameter.
  const std::string statements[] = {
      "INSERT INTO t (i, \"v@w\") VALUES (@i, 'a') -- @note\n",
      "INSERT INTO t (i /* @first */, \"v@w\") VALUES (@i, 'b')",
      IsPostgres() ? "INSERT INTO t (i, \"v@w\") VALUES (@i, " + own + ")"
                   : "INSERT INTO t (i, " + own + ") VALUES (@i, 'c')",
  };
  for (const std::string& sql : statements) {
    EXPECT_TRUE(handle.Execute(sql, &params, nullptr)) << sql << ": " << handle.GetError();
  }
  // Each of the three statements stores i = 4, so the count also shows that @i was still bound
  // next to the text that stays as it is.
  EXPECT_EQ(Scalar("SELECT COUNT(*) AS n FROM t WHERE i = 4", "n"), "3");
  params.Clear();
}

TEST_P(ConnectionTest, ExecuteForms) {
  Exec("CREATE TABLE t (i INTEGER, v VARCHAR(20))");
  ADODBConnection handle(pool_);
  // No statement can affect -5 rows, so a count that was never written would show.
  int32_t affected = -5;
  // Without a map the text goes as it is.
  ASSERT_TRUE(handle.Execute("INSERT INTO t (i, v) VALUES (1, '@x'), (2, 'b'), (3, 'c')", nullptr, &affected));
  EXPECT_EQ(affected, 3);
  ASSERT_TRUE(handle.Execute("UPDATE t SET v = 'z' WHERE i >= 1", nullptr, &affected));
  EXPECT_EQ(affected, 3);
  VMap params;
  Put(params, "i", "2");
  // The suffix is cut from the marker before the lookup: "@i:int" finds the entry "i". One row has
  // i = 2, hence the count of 1.
  ASSERT_TRUE(handle.Execute("UPDATE t SET v = 'y' WHERE i = @i:int", &params, &affected));
  EXPECT_EQ(affected, 1);
  affected = 77;
  ASSERT_TRUE(handle.Execute("SELECT * FROM t WHERE i = @i", &params, &affected));
  EXPECT_EQ(affected, 77) << "a SELECT with a map leaves the count alone";
  // The second argument limits the rows: 1 cuts the three rows to one, while 5 in the next query
  // leaves both matches, 2 and 3.
  Owned<VList> one(handle.Query("SELECT i FROM t ORDER BY i", 1, nullptr, nullptr));
  EXPECT_EQ(one->Count(), 1);
  Owned<VList> two(handle.Query("SELECT i FROM t WHERE i >= @i ORDER BY i", 5, &params, nullptr));
  EXPECT_EQ(two->Count(), 2);
  params.Clear();

  EXPECT_FALSE(handle.Execute("INSERT INTO missing_table VALUES (1)", nullptr, nullptr));
  EXPECT_FALSE(handle.GetError().empty());
  // The connection works and only the statement fails, which gives an empty list. A null result
  // means that no connection could be had, as the pool tests show.
  Owned<VList> none(handle.Query("SELECT * FROM missing_table", 0, nullptr, nullptr));
  ASSERT_NE(none.get(), nullptr) << "a failing query still gives a list";
  EXPECT_EQ(none->Count(), 0);
}

TEST_P(ConnectionTest, LongAndWideTexts) {
  Exec("CREATE TABLE t (x TEXT)");
  std::string big;
  for (int i = 0; i < 5000; ++i) big += G("中") + "x";  // 15000 bytes of GBK, past one read buffer
  VMap params;
  Put(params, "x", big);
  Exec("INSERT INTO t VALUES (@x)", &params);
  // The switch comes after the first insert, so the long text is bound with it off and the next
  // two with it on. The last insert also asks for the wide type by its suffix.
  pool_->SetWideText(true);
  Put(params, "x", G("宽"));
  Exec("INSERT INTO t VALUES (@x)", &params);
  Exec("INSERT INTO t VALUES (@x:wchar)", &params);
  params.Clear();
  Owned<VList> rows(Rows("SELECT x FROM t"));
  ASSERT_EQ(rows->Count(), 3);
  EXPECT_EQ((*rows.get())[0].GetMapPtr()->Find("x")->ToString(), big);
  EXPECT_EQ((*rows.get())[2].GetMapPtr()->Find("x")->ToString(), G("宽"));
}

TEST_P(ConnectionTest, ResultOverTheMemoryLimitFails) {
  if (IsPostgres()) GTEST_SKIP() << "one database is enough to fill the memory";
  ADODBConnection handle(pool_);
  // 300 rows of 1048576 bytes make 300 MiB, over the limit of 256 MiB. The row limit is 0, which
  // sets none, so only the memory limit can stop the read.
  Owned<VList> rows(handle.Query(
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 300) SELECT zeroblob(1048576) AS b "
      "FROM n",
      0, nullptr, nullptr));
  // The rows read before the limit was hit are not handed out: the caller gets an empty list and
  // the error.
  EXPECT_EQ(rows->Count(), 0);
  EXPECT_NE(handle.GetError().find("256 MiB"), std::string::npos) << handle.GetError();
  Owned<VList> fine(handle.Query("SELECT 1 AS n", 0, nullptr, nullptr));
  EXPECT_EQ(fine->Count(), 1) << "the connection serves on";
}

// SQLite's process-wide allocation statistics serialise every allocation of
// every thread on one mutex; the engine runs SQLite without them.
TEST_P(ConnectionTest, SqliteRunsWithoutItsAllocationStatistics) {
  if (IsPostgres()) GTEST_SKIP() << "a SQLite setting";
  ADODBConnection handle(pool_);
  // This query makes the driver load SQLite. RTLD_NOLOAD below loads nothing itself and gives null
  // for a library that is not yet in the process.
  Owned<VList> rows(handle.Query("SELECT 'some text' AS t", 0, nullptr, nullptr));
  ASSERT_EQ(rows->Count(), 1);
  void* lib = dlopen("libsqlite3.so.0", RTLD_NOW | RTLD_NOLOAD);
  ASSERT_NE(lib, nullptr) << "the driver loaded SQLite";
  // Looked up in the copy already loaded, so the call reads the counter of the SQLite that the
  // driver uses.
  auto memory_used = reinterpret_cast<long long (*)()>(dlsym(lib, "sqlite3_memory_used"));
  ASSERT_NE(memory_used, nullptr);
  // With the statistics off this function reports 0, even though the pool's idle connection still
  // holds memory.
  EXPECT_EQ(memory_used(), 0) << "SQLite counts its allocations";
  // RTLD_NOLOAD still took a reference on the library; this gives it back, and the driver's own
  // keeps it loaded.
  dlclose(lib);
}

// The TEST_P bodies above run only through this line, once for each of the two database kinds.
ORYX_BOTH_DATABASES(ConnectionTest);

}  // namespace
}  // namespace oryx::test
