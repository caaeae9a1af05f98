/*
 * Checks QuickSQLSet, which reads a JSON object of named statements and hands them out through
 * Find. Parse takes the text itself, while LoadFile reads it from a path and keeps that path, so
 * that a later call with an empty path reads the file again. The tests follow the parameters
 * collected from the SQL and the settings, the defaults, members of the wrong JSON type, and what
 * a failed or repeated load leaves behind.
 */
#include "oryxlib/data/mapping/quick_sql.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "tests/unit/mapping/gbk.h"

namespace oryx::test {
namespace {

class QuickSQLTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A writable array, because mkdtemp replaces the six X characters in place.
    char tmpl[] = "/tmp/oryx-qsql-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // Writes UTF-8 text to a file of the test directory; returns its path.
  std::string Write(const std::string& name, const std::string& utf8) {
    std::string path = dir_ + "/" + name;
    // The temporary stream is closed at the end of this statement, so the content is in the file
    // before the path is returned. An existing file is overwritten, which the reload test relies
    // on.
    std::ofstream(path, std::ios::binary) << utf8;
    return path;
  }

  std::string dir_;
};

TEST_F(QuickSQLTest, PagedStatementWithSettings) {
  QuickSQLSet set;
  ASSERT_TRUE(set.Parse(G(R"({
    // a comment is accepted
    "news": {"SQL": "select * from news where cat=@cat", "类型": "分页",
             "参数": {"分页尺寸": "20", "当前分页": "@page"}, "对象": "News",
             "测试SQL": "select 1", "模型": ["title", "body"]}
  })")));
  const VXQuickSQL* q = set.Find("news");
  ASSERT_NE(q, nullptr);
  EXPECT_EQ(q->kind, G("分页"));
  // The set joins two sources: cat from the marker in the SQL and page from the setting "@page".
  // The setting "20" has no at sign and adds nothing.
  EXPECT_EQ(q->params, (std::set<std::string>{"cat", "page"}));
  EXPECT_EQ(q->settings.at(kQuickSqlPageSize), "20");
  EXPECT_EQ(q->settings.at(kQuickSqlCurrentPage), "@page");
  EXPECT_EQ(q->sql.text, "select * from news where cat=?");
  EXPECT_TRUE(q->sql.is_select);
  EXPECT_EQ(q->model, "News");
  EXPECT_EQ(q->test_sql, "select 1");
  EXPECT_EQ(q->fields, (std::vector<std::string>{"title", "body"}));
}

TEST_F(QuickSQLTest, KindDefaultsToPlain) {
  QuickSQLSet set;
  ASSERT_TRUE(set.Parse(G(R"({"a": {"SQL": "select 1"}, "b": {"SQL": "select 2", "类型": 7},
                            "c": {"SQL": "select @@IDENTITY"}, "d": {}})")));
  EXPECT_EQ(set.Find("a")->kind, kQuickSqlKindPlain);
  EXPECT_EQ(set.Find("b")->kind, kQuickSqlKindPlain);
  // PrepareSQL names this parameter "@IDENTITY", but the set holds it without the second at sign.
  EXPECT_EQ(set.Find("c")->params, (std::set<std::string>{"IDENTITY"}));
  ASSERT_NE(set.Find("d"), nullptr) << "a statement without SQL is kept";
  EXPECT_TRUE(set.Find("d")->sql.text.empty());
}

TEST_F(QuickSQLTest, BadTextsAndOddMembers) {
  QuickSQLSet set;
  ASSERT_TRUE(set.Parse(R"({"a": {"SQL": "select 1"}})"));
  // An empty text is refused before anything is cleared. Text that cannot be parsed does clear the
  // set, as the next call shows.
  EXPECT_FALSE(set.Parse("")) << "an empty text keeps the statements";
  EXPECT_NE(set.Find("a"), nullptr);
  EXPECT_FALSE(set.Parse("{not json"));
  EXPECT_TRUE(set.statements().empty());
  EXPECT_FALSE(set.Parse("[1, 2]")) << "the top level must be an object";
  EXPECT_TRUE(set.statements().empty());

  // Wrongly typed parts are skipped one by one: the number for x and the 2 in the list disappear,
  // while y, f and g stay. A statement whose SQL is no string is kept with empty SQL.
  ASSERT_TRUE(set.Parse(G(R"({"s": "not an object", "t": {"SQL": 5, "参数": {"x": 1, "y": "@v"},
                            "模型": ["f", 2, "g"]}})")));
  EXPECT_EQ(set.Find("s"), nullptr);
  const VXQuickSQL* t = set.Find("t");
  ASSERT_NE(t, nullptr);
  EXPECT_TRUE(t->sql.text.empty());
  EXPECT_EQ(t->settings.size(), 1u);
  EXPECT_EQ(t->params, (std::set<std::string>{"v"}));
  EXPECT_EQ(t->fields, (std::vector<std::string>{"f", "g"}));
}

TEST_F(QuickSQLTest, LoadFileAndReload) {
  QuickSQLSet set;
  EXPECT_FALSE(set.LoadFile(dir_ + "/missing.esp.qsql"));
  EXPECT_TRUE(set.statements().empty());
  EXPECT_FALSE(set.LoadFile(Write("empty.qsql", "")));

  const std::string path = Write("page.esp.qsql", R"({"list": {"SQL": "select * from t where name=@名字"}})");
  ASSERT_TRUE(set.LoadFile(path));
  EXPECT_EQ(set.path(), path);
  EXPECT_EQ(set.Find("list")->params, (std::set<std::string>{G("名字")})) << "the file is read as GBK";

  Write("page.esp.qsql", R"({"other": {"SQL": "select 2"}})");
  ASSERT_TRUE(set.LoadFile(""));
  // Reloading replaces the statements and does not merge them, so list is gone.
  EXPECT_EQ(set.Find("list"), nullptr);
  EXPECT_NE(set.Find("other"), nullptr);
}

}  // namespace
}  // namespace oryx::test
