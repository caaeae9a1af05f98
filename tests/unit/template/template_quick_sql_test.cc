// Quick-SQL statements of templates, run on the site's default pool (a
// SQLite file through unixODBC).
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "oryxlib/core/list_map.h"
#include "oryxlib/data/ado/ado_pool.h"
#include "oryxlib/data/ado/query_handle.h"
#include "tests/support/test_database.h"
#include "tests/unit/template/template_fixture.h"

namespace oryx {
namespace test {
namespace {

const std::string kPaged = "\xB7\xD6\xD2\xB3";                 // 分页
const std::string kPageSize = "\xB7\xD6\xD2\xB3\xB3\xDF\xB4\xE7";  // 分页尺寸
const std::string kCurrentPage = "\xB5\xB1\xC7\xB0\xB7\xD6\xD2\xB3";  // 当前分页
const std::string kLoadFailed =
    "[\xC4\xA3\xB0\xE5] [\xCE\xDE\xB7\xA8\xBC\xD3\xD4\xD8\xBF\xEC\xCB\xD9SQL\xCE\xC4\xBC\xFE]";

class QuickSqlTest : public TemplateTest {
 protected:
  void SetUp() override {
    TemplateTest::SetUp();
    std::string error;
    db_ = TestDatabase::Make(DbKind::kSqlite, &error);
    ASSERT_TRUE(db_) << error;
    pool_ = std::make_shared<ADODBPool>();
    pool_->SetConnectionString(db_->connection());
    site_->set_default_pool(pool_);
    ADODBConnection handle(pool_);
    ASSERT_TRUE(handle.Execute("CREATE TABLE t (id INTEGER PRIMARY KEY, title TEXT)", nullptr, nullptr))
        << handle.GetError();
    for (int i = 1; i <= 35; ++i) {
      VMap row;
      row.Upsert("id").SetInt(i);
      row.Upsert("title").SetStdString("t" + std::to_string(i));
      ASSERT_TRUE(handle.Execute("INSERT INTO t (id, title) VALUES (@id, @title)", &row, nullptr))
          << handle.GetError();
      row.Clear();
    }
    Manager();
  }
  // The page of `file` for a request with `query`, with `data`.
  std::string PageFor(const std::string& file, const std::string& query, VMap* data) {
    auto request = Request(query);
    return site_->templates().RenderToString(request.get(), file, data, "GBK");
  }

  std::unique_ptr<TestDatabase> db_;
  std::shared_ptr<ADODBPool> pool_;
};

TEST_F(QuickSqlTest, APlainStatementBindsTheRequestParameter) {
  Write("list.esp", "{{#@list}}{{title}};{{/@list}}");
  Write("list.esp.qsql", Gbk(R"({"list": {"SQL": "select title from t where id=@_参数.id"}})"));
  VMap data;
  EXPECT_EQ(PageFor("list.esp", "id=2", &data), "t2;");
  ASSERT_NE(data.Find("@list"), nullptr);
  EXPECT_EQ(data.Find("@list")->GetListPtr()->Count(), 1);
  EXPECT_EQ(data.Find(Gbk("_参数.id"))->ToString(), "2");
  // Injected text stays a value.
  EXPECT_EQ(PageFor("list.esp", "id=2%20or%201=1", &data), "");
  data.Clear();
  std::vector<std::string> labels;
  auto request = Request();
  site_->templates().GetTemplateLabels(request.get(), "list.esp", "GBK", &labels, false, false, false, true);
  EXPECT_EQ(labels, std::vector<std::string>{"id"}) << "the statement's parameter joins the labels";
}

TEST_F(QuickSqlTest, APagedStatementWritesThePagerMap) {
  Write("news.esp", Gbk("{{#@news}}{{总数}}/{{分页大小}}/{{当前页}}/{{分页总数}}:"
                        "{{#分页内容}}{{title}},{{/分页内容}}{{/@news}}"));
  Write("news.esp.qsql", Gbk(R"({"news": {"SQL": "select title from t order by id", "类型": "分页",)"
                             R"( "参数": {"分页尺寸": "@size", "当前分页": "@p"}}})"));
  struct Case {
    std::string size, p, head;
    int rows;
  };
  const std::vector<Case> cases = {
      {"0", "-2", "35/30/1/2:", 30},  // below 1: 30 rows, page 1
      {"10", "4", "35/10/4/4:", 5},
      {" 10x", "+2", "35/10/2/4:", 10},  // the number at the start
      {"", "", "35/30/1/2:", 30},        // no value under the keys
  };
  for (const Case& c : cases) {
    VMap data;
    if (!c.size.empty()) data.Upsert("size").SetStdString(c.size);
    if (!c.p.empty()) data.Upsert("p").SetStdString(c.p);
    const std::string page = PageFor("news.esp", "", &data);
    EXPECT_EQ(page.substr(0, c.head.size()), c.head) << c.size << " " << c.p;
    EXPECT_EQ(std::count(page.begin(), page.end(), ','), c.rows) << page;
    ASSERT_NE(data.Find("@news"), nullptr);
    EXPECT_NE(data.Find("@news")->GetMapPtr(), nullptr);
    data.Clear();
  }
}

TEST_F(QuickSqlTest, AFailingStatementLeavesItsKeyAndThePageRenders) {
  Write("f.esp", "[{{#@bad}}x{{/@bad}}][{{#@good}}{{title}}{{/@good}}]");
  Write("f.esp.qsql", R"({"bad": {"SQL": "select * from nowhere"}, "good": {"SQL": "select title from t where id=1"}})");
  VMap data;
  data.Upsert("@bad").SetStdString("earlier");
  EXPECT_EQ(PageFor("f.esp", "", &data), "[][t1]");
  EXPECT_EQ(data.Find("@bad")->ToString(), "earlier");
  data.Clear();
  // Without a pool no statement runs.
  site_->set_default_pool(std::weak_ptr<ADODBPool>());
  VMap none;
  EXPECT_EQ(PageFor("f.esp", "", &none), "[][]");
  EXPECT_EQ(none.Find("@good"), nullptr);
  none.Clear();
}

TEST_F(QuickSqlTest, ABrokenFileIsReportedAndTheTemplateServes) {
  Write("b.esp", "page{{#@x}}{{/@x}}");
  Write("b.esp.qsql", "{\"x\": ");
  VMap data;
  EXPECT_EQ(PageFor("b.esp", "", &data), "page");
  EXPECT_EQ(site_->Count(kLoadFailed + Path("b.esp.qsql") + " [\xD4\xAD\xD2\xF2]"), 1);
  data.Clear();
}

}  // namespace
}  // namespace test
}  // namespace oryx
