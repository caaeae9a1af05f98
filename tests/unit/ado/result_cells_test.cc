// Text and byte cells as modules receive them, through every road a result
// takes (a plain query, a query with a parameter map, the pages of a paged
// query), on both databases: the same GBK bytes, tags and absent NULLs
// whatever the column's declared size and however the driver hands the
// value over.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "oryxlib/core/util/charset.h"
#include "oryxlib/data/ado/ado_pages.h"
#include "tests/unit/ado/db_fixture.h"

namespace oryx::test {
namespace {

using ResultCellsTest = DbTest;

// GB18030 bytes of a UTF-8 text: what a character outside GBK becomes.
std::string Gb18030(const std::string& utf8) { return ConvertEncoding(utf8, "UTF-8", "GB18030"); }

std::string Repeat(const std::string& s, size_t n) {
  std::string out;
  out.reserve(s.size() * n);
  for (size_t i = 0; i < n; ++i) out += s;
  return out;
}

constexpr size_t kBigPairs = 262144;  // "中a" pairs: 1 MiB of UTF-8
constexpr size_t kLongBytes = 20000;  // past one read buffer

// One row of the table: the SQL values of its columns (per database where
// they differ) and what each column must give: absent (NULL), or a value
// of that tag with exactly those bytes.
struct Expected {
  bool present;
  int32_t tag;
  std::string bytes;
};
const Expected kAbsent{false, 0, ""};
Expected Text(std::string gbk) { return Expected{true, VSTORETYPE_STRING, std::move(gbk)}; }
Expected Bytes(std::string b) { return Expected{true, VSTORETYPE_BIN, std::move(b)}; }

struct Case {
  const char* label;
  std::string v_sql, x_sql;            // VARCHAR(300) and TEXT
  std::string b_sqlite, b_postgres;    // BLOB / BYTEA
  Expected v, x, b;
  bool sqlite_only;
};

std::vector<Case> Cases() {
  const std::string big_sqlite = "replace(hex(zeroblob(" + std::to_string(kBigPairs) + ")), '00', '中a')";
  const std::string big_postgres = "repeat('中a', " + std::to_string(kBigPairs) + ")";
  const std::string long_sqlite = "CAST(replace(hex(zeroblob(" + std::to_string(kLongBytes / 2) + ")), '00', 'AB') AS BLOB)";
  const std::string long_postgres = "convert_to(repeat('AB', " + std::to_string(kLongBytes / 2) + "), 'UTF8')";
  return {
      {"ascii", "'plain ascii text'", "'plain ascii text'", "NULL", "NULL", Text("plain ascii text"),
       Text("plain ascii text"), kAbsent, false},
      {"gbk", "'中文字符 and 汉字'", "'中文字符 and 汉字'", "X'00017F80FF'", "'\\x00017f80ff'::bytea",
       Text(G("中文字符 and 汉字")), Text(G("中文字符 and 汉字")), Bytes(std::string("\x00\x01\x7F\x80\xFF", 5)), false},
      {"outside gbk", "'한글 ŉ'", "'한글 ŉ'", "X''", "''::bytea", Text(Gb18030("한글 ŉ")), Text(Gb18030("한글 ŉ")),
       Bytes(""), false},
      {"four-byte utf-8", "'a😀b𠀀'", "'😀'", "NULL", "NULL", Text(Gb18030("a😀b𠀀")), Text(Gb18030("😀")), kAbsent,
       false},
      {"empty", "''", "''", "NULL", "NULL", Text(""), Text(""), kAbsent, false},
      {"null", "NULL", "NULL", "NULL", "NULL", kAbsent, kAbsent, kAbsent, false},
      {"1 MiB text and a long blob", "'big'", "", long_sqlite, long_postgres, Text("big"),
       Text(Repeat(G("中a"), kBigPairs)), Bytes(Repeat("AB", kLongBytes / 2)), false},
      // SQLite keeps a text longer than its column's declared size.
      {"over the declared size", "", "'x'", "NULL", "NULL", Text(Repeat(G("汉") + "z", 1000)), Text("x"), kAbsent,
       true},
  };
}

void ExpectCell(const VMap& row, const char* column, const Expected& e) {
  SCOPED_TRACE(column);
  const VXValue* v = row.Find(column);
  if (!e.present) {
    EXPECT_EQ(v, nullptr) << "NULL is absent";
    return;
  }
  ASSERT_NE(v, nullptr);
  ASSERT_EQ(v->tag(), e.tag);
  std::string got;
  if (e.tag == VSTORETYPE_BIN) {
    got.assign(reinterpret_cast<const char*>(v->GetBinaryData()), static_cast<size_t>(v->GetBinarySize()));
  } else {
    got = v->GetTextPtr() ? v->GetTextPtr() : "";
  }
  EXPECT_EQ(got.size(), e.bytes.size());
  EXPECT_TRUE(got == e.bytes) << "bytes differ (first 40: " << got.substr(0, 40) << ")";
}

TEST_P(ResultCellsTest, EveryRoadGivesTheSameBytes) {
  // u: a VARCHAR without a size, holding 800 characters in every row.
  ASSERT_TRUE(db_->Run(std::string("CREATE TABLE t (id INTEGER, v VARCHAR(300), x TEXT, b ") + BinaryType() +
                       ", u VARCHAR)"));
  std::vector<Case> cases;
  for (Case& c : Cases()) {
    if (c.sqlite_only && IsPostgres()) continue;
    cases.push_back(std::move(c));
  }
  for (size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    const std::string big_v = "replace(hex(zeroblob(1000)), '00', '汉z')";
    const std::string x = c.x_sql.empty() ? (IsPostgres() ? "repeat('中a', " + std::to_string(kBigPairs) + ")"
                                                          : "replace(hex(zeroblob(" + std::to_string(kBigPairs) +
                                                                ")), '00', '中a')")
                                          : c.x_sql;
    const std::string v = c.v_sql.empty() ? big_v : c.v_sql;
    const std::string u = IsPostgres() ? "repeat('ab', 400)" : "replace(hex(zeroblob(400)), '00', 'ab')";
    ASSERT_TRUE(db_->Run("INSERT INTO t VALUES (" + std::to_string(i) + ", " + v + ", " + x + ", " +
                         (IsPostgres() ? c.b_postgres : c.b_sqlite) + ", " + u + ")"))
        << c.label;
  }
  // All columns (long ones among them), then bounded ones only, which a
  // driver may hand over a block of rows at a time.
  for (const bool all : {true, false}) {
    SCOPED_TRACE(all ? "every column" : "bounded columns");
    const std::string list = all ? "id, v, x, b, u" : "id, v, u";
    auto check = [&](const VList& rows, size_t first, const char* road) {
      SCOPED_TRACE(road);
      for (int32_t r = 0; r < rows.Count(); ++r) {
        const Case& c = cases[first + static_cast<size_t>(r)];
        SCOPED_TRACE(c.label);
        const VMap* row = rows[static_cast<size_t>(r)].GetMapPtr();
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row->Find("id")->GetInt(), static_cast<int32_t>(first) + r);
        ExpectCell(*row, "v", c.v);
        ExpectCell(*row, "x", all ? c.x : kAbsent);
        ExpectCell(*row, "b", all ? c.b : kAbsent);
        ExpectCell(*row, "u", Text(Repeat("ab", 400)));
      }
    };
    const std::string sql = "SELECT " + list + " FROM t WHERE id >= @from ORDER BY id";
    VMap params;
    params.Upsert("from").SetInt(0);
    ADODBConnection handle(pool_);
    for (const int32_t max_rows : {0, 5, 1, 0}) {  // capped queries between two whole ones
      Owned<VList> rows(handle.Query("SELECT " + list + " FROM t ORDER BY id", max_rows, nullptr, nullptr));
      ASSERT_EQ(rows->Count(), max_rows ? max_rows : static_cast<int32_t>(cases.size())) << handle.GetError();
      check(*rows.get(), 0, "plain query");
    }
    for (int repeat = 0; repeat < 2; ++repeat) {  // prepared, then from the kept statement
      Owned<VList> rows(handle.Query(sql, 0, &params, nullptr));
      ASSERT_EQ(rows->Count(), static_cast<int32_t>(cases.size())) << handle.GetError();
      check(*rows.get(), 0, "query with a map");
    }
    {
      Owned<VList> rows(handle.Query(sql, 5, &params, nullptr));
      ASSERT_EQ(rows->Count(), 5) << handle.GetError();
      check(*rows.get(), 0, "at most 5 rows");
    }
    std::unique_ptr<ADODBPages> pages(handle.QueryToPages(sql, 3, "", &params));
    ASSERT_NE(pages, nullptr);
    ASSERT_EQ(pages->GetCount(), static_cast<int32_t>(cases.size()));
    for (int32_t page = pages->GetPageCount(); page >= 1; --page) {
      Owned<VList> rows(pages->GetPageDatas(page));
      ASSERT_EQ(rows->Count(), std::min<int32_t>(3, static_cast<int32_t>(cases.size()) - (page - 1) * 3));
      check(*rows.get(), static_cast<size_t>(page - 1) * 3, "pages");
    }
    params.Clear();
  }
}

ORYX_BOTH_DATABASES(ResultCellsTest);

}  // namespace
}  // namespace oryx::test
