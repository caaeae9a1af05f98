/*
 * Checks how PrepareSQL turns named markers such as @id or @id:int into question marks and lists
 * their names and type codes in reading order. The first table covers names, literals and type
 * words without a dialect argument. The dialect tests then run a shared set of rows plus their
 * own, since each database quotes and comments differently. SqlDialectOf, which picks the dialect
 * from a database kind, and the type-word functions are tested at the end.
 */
#include "oryxlib/data/mapping/prepared_sql.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "tests/unit/mapping/gbk.h"

namespace oryx::test {
namespace {

// A statement and its expected result. Each pair in params is a name and a type code, where 0
// means that no known type word followed the name.
struct PrepareCase {
  const char* label;
  std::string sql;
  bool is_select;
  std::string text;
  std::vector<std::pair<std::string, int32_t>> params;
};

// A text counts as a select when its first word after leading blanks is select in any of the
// tested spellings and a blank follows it, so "select*from t" and a bare "select" do not count. A
// name runs on over dots and semicolons but ends at a blank, comma, quote, plus sign or closing
// parenthesis. In "a=@a:int, b=..." the type word ends at the comma, which gives a the code 1.
TEST(PrepareSQLTest, CaseTable) {
  // In GBK the second byte of a character can be 0x40, the code of '@'. The scan therefore has to
  // step over whole characters, or the row with \x81\x40 would yield a marker. In "@a'@b'" the
  // quote ends the name and at once opens a literal, so @b stays text.
  const std::vector<PrepareCase> cases = {
      {"named parameter", "select * from t where id=@id", true, "select * from t where id=?", {{"id", 0}}},
      {"leading blanks", "  SELECT a FROM t", true, "  SELECT a FROM t", {}},
      {"leading line feed", "\nSelect a FROM t", true, "\nSelect a FROM t", {}},
      {"parenthesis first", "(SELECT a FROM t)", false, "(SELECT a FROM t)", {}},
      {"with clause", "WITH x AS (SELECT 1) SELECT * FROM x", false, "WITH x AS (SELECT 1) SELECT * FROM x", {}},
      {"star ends no word", "select*from t", false, "select*from t", {}},
      {"word runs to the end", "select", false, "select", {}},
      {"empty text", "", false, "", {}},
      {"typed parameters", "update t set a=@a:int, b=@b:" + G("文本型") + " where id=@id:Long", false,
       "update t set a=?, b=? where id=?", {{"a", 1}, {"b", 6}, {"id", 2}}},
      {"chinese type word", "@x:" + G("整数"), false, "?", {{"x", 1}}},
      {"full-width colon", "@x" + G("：整数"), false, "?", {{"x", 1}}},
      {"semicolon continues a name", "@a;", false, "?", {{"a;", 0}}},
      {"dot continues a name", "@a.b", false, "?", {{"a.b", 0}}},
      {"double at", "SELECT @@IDENTITY", true, "SELECT ?", {{"@IDENTITY", 0}}},
      {"quoted at sign stays text", "where note='a@b' and id=@id", false, "where note='a@b' and id=?", {{"id", 0}}},
      {"double-quoted at sign", "where \"n@x\" = @v", false, "where \"n@x\" = ?", {{"v", 0}}},
      {"doubled quote inside a literal", "where n='it''s @x' and b=@b", false, "where n='it''s @x' and b=?",
       {{"b", 0}}},
      {"unclosed literal", "where n='abc @x", false, "where n='abc @x", {}},
      {"quote ends a name", "@a'@b'", false, "?'@b'", {{"a", 0}}},
      {"lone at sign", "a @ b", false, "a ? b", {{"", 0}}},
      {"unknown type word", "@p:foo", false, "?", {{"p", 0}}},
      {"upper-case INT is no type word", "@p:INT", false, "?", {{"p", 0}}},
      {"at sign at the end", "select 1 where x=@", true, "select 1 where x=?", {}},
      {"colon at the end", "x=@name:", false, "x=?", {}},
      {"type ends at a comma", "(@a:int,@b)", false, "(?,?)", {{"a", 1}, {"b", 0}}},
      {"gbk name", "where n=@" + G("用户名") + " and", false, "where n=? and", {{G("用户名"), 0}}},
      {"gbk trail byte 0x40 is no marker", "x='a' or y=\x81\x40", false, "x='a' or y=\x81\x40", {}},
      {"same name twice", "@a+@a", false, "?+?", {{"a", 0}, {"a", 0}}},
  };
  for (const PrepareCase& c : cases) {
    SCOPED_TRACE(c.label);
    PreparedSQL p = PrepareSQL(c.sql);
    EXPECT_EQ(p.is_select, c.is_select);
    // The statement as given is kept beside the prepared text, with its markers and type words.
    EXPECT_EQ(p.source, c.sql);
    EXPECT_EQ(p.text, c.text);
    // Guards the indexing below. A name used twice has two entries, as in "@a+@a", because
    // question marks are filled by position and not by name.
    ASSERT_EQ(p.params.size(), c.params.size());
    for (size_t i = 0; i < c.params.size(); ++i) {
      EXPECT_EQ(p.params[i].name, c.params[i].first) << i;
      EXPECT_EQ(p.params[i].type, c.params[i].second) << i;
    }
  }
}

// What a database reads as no place for a value keeps its '@' as text:
// comments and double-quoted names in every dialect, and each dialect's
// own quoting. One table per dialect; a row gives the prepared text and
// the parameter names.
struct DialectCase {
  std::string sql;
  std::string text;
  std::vector<std::string> names;
};

// Runs one table under one dialect. The names are compared as whole lists, so their number and
// order count as well. Type codes are not looked at here. EXPECT lets the remaining rows run after
// a failure.
void ExpectDialect(SqlDialect dialect, const std::vector<DialectCase>& cases) {
  for (const DialectCase& c : cases) {
    SCOPED_TRACE(c.sql);
    const PreparedSQL p = PrepareSQL(c.sql, dialect);
    EXPECT_EQ(p.text, c.text);
    std::vector<std::string> names;
    for (const PreparedSQLParam& param : p.params) names.push_back(param.name);
    EXPECT_EQ(names, c.names);
  }
}

// Rows that read the same in every dialect.
const std::vector<DialectCase>& SharedRows() {
  // Built once, on the first call, and shared by the dialect tests through the returned reference.
  // Where a row has a "--" comment, a blank follows the dashes, since MySQL needs it. A single "/"
  // or "-" starts no comment, so the marker in "5-@a" is replaced. A name also ends where a
  // comment begins: "@a-- tail @z" gives just a.
  static const std::vector<DialectCase> rows = {
      {"select a -- where b=@b\nfrom t where c=@c", "select a -- where b=@b\nfrom t where c=?", {"c"}},
      {"select a -- @b", "select a -- @b", {}},
      {"select /* @x */ a from t where b=@b", "select /* @x */ a from t where b=?", {"b"}},
      {"select /* never closed @x", "select /* never closed @x", {}},
      {"select \"col@x\" from t where v=@v", "select \"col@x\" from t where v=?", {"v"}},
      {"where a=@a-- tail @z", "where a=?-- tail @z", {"a"}},
      {"where a=@a/**/and b=@b", "where a=?/**/and b=?", {"a", "b"}},
      {"select 6/2 where a=@a", "select 6/2 where a=?", {"a"}},
      {"select 5-@a", "select 5-?", {"a"}},
  };
  return rows;
}

TEST(PrepareSQLTest, CommonDialect) {
  ExpectDialect(SqlDialect::kCommon, SharedRows());
  // Without a known dialect, backquotes, brackets and dollar signs quote nothing, so markers
  // inside them are replaced. A dollar sign can continue a name, which is why "$$@x$$" gives the
  // name x$$. Two dashes start a comment even without a blank after them.
  ExpectDialect(SqlDialect::kCommon, {
                                         {"select `a@b` from t", "select `a?` from t", {"b"}},
                                         {"select [a@b] from t", "select [a?] from t", {"b"}},
                                         {"select $$@x$$", "select $$?", {"x$$"}},
                                         {"where a=@a--tail @z", "where a=?--tail @z", {"a"}},
                                     });
}

TEST(PrepareSQLTest, MySQLDialect) {
  ExpectDialect(SqlDialect::kMySQL, SharedRows());
  // Backquotes quote here, and a doubled backquote stays inside the name. Dashes without a
  // following blank are two minus signs, so "--tail @z" is still read and z becomes a parameter.
  // The name a ends before the dashes all the same.
  ExpectDialect(SqlDialect::kMySQL, {
                                        {"select `a@b` from t where c=@c", "select `a@b` from t where c=?", {"c"}},
                                        {"select `a``@b` x", "select `a``@b` x", {}},
                                        {"select 5--@a", "select 5--?", {"a"}},  // 5 - (-@a)
                                        {"where a=@a--tail @z", "where a=?--tail ?", {"a", "z"}},
                                        {"select 5-- @a", "select 5-- @a", {}},
                                        {"select [a@b]", "select [a?]", {"b"}},
                                    });
}

TEST(PrepareSQLTest, BracketDialect) {
  ExpectDialect(SqlDialect::kBrackets, SharedRows());
  // Brackets quote here, and "]]" stands for a bracket inside the name: "[a]]@b]" is one name that
  // ends at the last bracket. An unclosed bracket keeps the rest of the text as it is. Backquotes
  // have no meaning in this dialect.
  ExpectDialect(SqlDialect::kBrackets, {
                                           {"select [a@b] from t where c=@c", "select [a@b] from t where c=?", {"c"}},
                                           {"select [a]]@b] x=@x", "select [a]]@b] x=?", {"x"}},
                                           {"select `a@b`", "select `a?`", {"b"}},
                                           {"select [never closed @x", "select [never closed @x", {}},
                                           {"where a=@a--tail @z", "where a=?--tail @z", {"a"}},
                                       });
}

TEST(PrepareSQLTest, PostgreSQLDialect) {
  ExpectDialect(SqlDialect::kPostgreSQL, SharedRows());
  ExpectDialect(SqlDialect::kPostgreSQL,
                {
                    {"select $$ @x $$, @y", "select $$ @x $$, ?", {"y"}},
                    {"select $fn$ @x $$ @y $fn$ where z=@z", "select $fn$ @x $$ @y $fn$ where z=?", {"z"}},
                    {"select $1, @a", "select $1, ?", {"a"}},
                    {"select a$b$ @c", "select a$b$ ?", {"c"}},
                    {"select /* a /* b */ @x */ @y", "select /* a /* b */ @x */ ?", {"y"}},
                    {"select arr[@i]", "select arr[?]", {"i"}},
                    {"select `a@b`", "select `a?`", {"b"}},
                    {"select $t$ never closed @x", "select $t$ never closed @x", {}},
                    {"where a=@a--tail @z", "where a=?--tail @z", {"a"}},
                });
}

// The kinds are given in lower and in mixed case. An empty kind, or one without a dialect of its
// own, falls back to kCommon, which treats neither brackets nor backquotes as quotes.
TEST(PrepareSQLTest, DialectOfTheDatabaseKind) {
  const std::pair<const char*, SqlDialect> kinds[] = {
      {"mysql", SqlDialect::kMySQL},          {"MariaDB", SqlDialect::kMySQL},
      {"mssql", SqlDialect::kBrackets},       {"SQLServer", SqlDialect::kBrackets},
      {"access", SqlDialect::kBrackets},      {"sqlite", SqlDialect::kBrackets},
      {"postgresql", SqlDialect::kPostgreSQL}, {"PgSQL", SqlDialect::kPostgreSQL},
      {"", SqlDialect::kCommon},              {"oracle", SqlDialect::kCommon},
  };
  for (const auto& [kind, dialect] : kinds) EXPECT_EQ(SqlDialectOf(kind), dialect) << kind;
}

// Ties codes, canonical names and sizes together. Codes that are no type, such as 9 or -1, give an
// empty name and the size 4. 255 has no name either, yet takes the size of a pointer.
TEST(TypeNamesTest, NameAndSizeTable) {
  struct Row {
    int32_t code;
    std::string name;
    int32_t size;
  };
  const std::vector<Row> rows = {
      {0, "", 4},
      {1, G("整数型"), 4},
      {2, G("长整数型"), 8},
      {3, G("双精度小数型"), 8},
      {4, G("小数型"), 4},
      {5, G("逻辑型"), 4},
      {6, G("文本型"), 8},  // a pointer on 64 bits
      {7, G("日期时间型"), 8},
      {8, G("字节集"), 8},  // a pointer on 64 bits
      {96, G("宽文本型"), 8},  // a pointer on 64 bits
      {255, "", 8},  // a pointer on 64 bits
      {9, "", 4},
      {-1, "", 4},
      {300, "", 4},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(TypeName(r.code), r.name) << r.code;
    EXPECT_EQ(TypeSize(r.code), r.size) << r.code;
    // Nameless codes cannot make the round trip: the empty word returns the fallback, so 255 would
    // come back as 0.
    if (!r.name.empty()) {
      EXPECT_EQ(ParseTypeName(r.name, 0), r.code) << "canonical names read back";
    }
  }
  EXPECT_EQ(kRecordPointerWidth, 8);
}

// The words are matched as spelled, without folding case: "TEXT" and "BOOL" are accepted, "INT"
// and "date" are not. A new spelling therefore needs an entry of its own.
TEST(TypeNamesTest, AcceptedWords) {
  const std::vector<std::pair<std::string, int32_t>> words = {
      {G("整数"), 1},      {"int", 1},          {"Integer", 1},          {G("长整数"), 2},
      {"long", 2},         {"Long", 2},         {G("双精度小数"), 3},     {"Double", 3},
      {G("浮点"), 3},      {G("浮点小数型"), 3}, {G("小数"), 4},           {"Float", 4},
      {G("布尔型"), 5},    {"Boolean", 5},      {"BOOL", 5},             {G("文本"), 6},
      {"char", 6},         {"TEXT", 6},         {G("宽文本"), 96},        {"wchar", 96},
      {G("日期"), 7},      {G("时间型"), 7},     {"Timestamp", 7},        {"DATETIME", 7},
      {G("字节集"), 8},    {"Binary", 8},
  };
  for (const auto& w : words) EXPECT_EQ(ParseTypeName(w.first, 0), w.second) << w.first;
  // The second argument comes back for an unknown word, and two different values show that it is
  // passed through. PrepareSQL reports 0 for such a word, while a model field gets 255 and becomes
  // a reference. The leading blank in " int" is not trimmed, so callers have to cut blanks first.
  for (const char* other : {"INT", "integer", "date", "datetime", "binary", "", " int"}) {
    EXPECT_EQ(ParseTypeName(other, 0), 0) << other;
    EXPECT_EQ(ParseTypeName(other, 255), 255) << other;
  }
}

}  // namespace
}  // namespace oryx::test
