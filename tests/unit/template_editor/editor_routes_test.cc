// The editor routes on a served site: sync keeps bounded unsaved work,
// save writes only templates of the site tree, create_modal reads the
// columns of a query on the named site's pool.
#include "oryxlib/http/site/editor/editor_routes.h"

#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "oryxlib/data/ado/ado_pool.h"
#include "tests/support/test_database.h"
#include "tests/unit/template_editor/editor_fixture.h"

namespace oryx {
namespace test {
namespace {

// Compared as whole bodies, so the space before the closing brace counts. The create_modal answers
// are spaced differently and are searched for parts instead.
const char kTrue[] = "{\"result\": true }";
const char kFalse[] = "{\"result\": false }";

class EditorRoutesTest : public EditorSiteTest {
 protected:
  // Row and column are strings so that a test can send something that is not a number.
  Answer Sync(const std::string& file, const std::string& tpl, const std::string& row = "0",
              const std::string& column = "0") {
    return Post("/@@__EDITOR__/sync" +
                FormQuery({{"file", file}, {"encoding", "UTF-8"}, {"tpl", tpl}, {"row", row}, {"column", column}}));
  }
  Answer Save(const std::string& file, const std::string& tpl) {
    return Post("/@@__EDITOR__/save" + FormQuery({{"file", file}, {"encoding", "UTF-8"}, {"tpl", tpl}}));
  }
  // The entry's text, row and column as the editor page would open it.
  std::string Entry(const std::string& path, int32_t* row = nullptr, int32_t* column = nullptr) {
    std::string text = "<none>";
    int32_t r = 0, c = 0;
    editor_->data().Open(path, nullptr, &text, &r, &c);
    if (row) *row = r;
    if (column) *column = c;
    return text;
  }
};

TEST_F(EditorRoutesTest, SyncKeepsTextAndCursorOfATemplate) {
  // The short name is taken relative to the template directory, and the entry is kept under the
  // whole path, as the next lookup shows.
  EXPECT_EQ(Sync("a.esp", "<b>中文</b>", "3", "7").body, kTrue);
  int32_t row = 0, column = 0;
  EXPECT_EQ(Entry(Tpl("a.esp"), &row, &column), "<b>中文</b>");
  EXPECT_EQ(row, 3);
  EXPECT_EQ(column, 7);
  // The page names the file by its whole path; a non-numeric row is 0.
  EXPECT_EQ(Sync(Tpl("a.esp"), "second", "x", "2").body, kTrue);
  EXPECT_EQ(Entry(Tpl("a.esp"), &row, &column), "second");
  EXPECT_EQ(row, 0);
  EXPECT_EQ(column, 2);
  // A template yet to be made may be edited too.
  EXPECT_EQ(Sync("new/../b.esp", "b").body, kTrue);
  // The "new/.." is folded away before the entry is keyed, so different spellings of one file
  // share one entry.
  EXPECT_EQ(Entry(Tpl("b.esp")), "b");
  // Syncing twice has left the file on disk alone.
  EXPECT_EQ(dir_.ReadFile("tpl/a.esp"), "<html><body>A</body></html>");
}

TEST_F(EditorRoutesTest, SyncAndSaveRefuseWhatIsNoTemplateOfTheSite) {
  // A link whose target does not exist. Writing through it would create outside.esp beyond the
  // template directory, which is checked for further down.
  std::filesystem::create_symlink(dir_.Path("outside.esp"), dir_.Path("tpl/out.esp"));
  dir_.WriteFile("outside2.esp", "outside");
  // The same with an existing target, so here the content must stay unchanged.
  std::filesystem::create_symlink(dir_.Path("outside2.esp"), dir_.Path("tpl/out2.esp"));
  // A linked directory: "webdir/x.esp" looks like a path inside the templates but leads to web/.
  std::filesystem::create_symlink(dir_.Path("web"), dir_.Path("tpl/webdir"));
  dir_.WriteFile("tpl/notes.txt", "notes");
  // Besides the links: an empty name, a climb out of the directory, wrong extensions for a new and
  // an existing file, a missing directory, a directory itself, an absolute path elsewhere and a
  // trailing slash.
  const char* names[] = {"", "../x.esp", "a.txt", "notes.txt", "out.esp", "out2.esp", "webdir/x.esp",
                         "missing/x.esp", "sub", "/etc/x.esp", "a.esp/"};
  for (const char* name : names) {
    EXPECT_EQ(Sync(name, "changed").body, kFalse) << name;
    EXPECT_EQ(Save(name, "changed").body, kFalse) << name;
  }
  // A refused sync must not leave an entry behind, or bad names would use up the limited number of
  // them.
  EXPECT_EQ(editor_->data().size(), 0u);
  EXPECT_FALSE(std::filesystem::exists(dir_.Path("x.esp")));
  EXPECT_FALSE(std::filesystem::exists(dir_.Path("outside.esp")));
  EXPECT_EQ(dir_.ReadFile("outside2.esp"), "outside");
  EXPECT_FALSE(std::filesystem::exists(dir_.Path("web/x.esp")));
  EXPECT_EQ(dir_.ReadFile("tpl/notes.txt"), "notes");
  // " => " belongs to the log line of a write, so its absence shows that no save got that far.
  EXPECT_EQ(dir_.GeneralLog().find(" => "), std::string::npos);
}

TEST_F(EditorRoutesTest, SaveWritesTheTemplateAndItsQuickSqlWhole) {
  EXPECT_EQ(Save("a.esp", "<p>saved 中文</p>").body, kTrue);
  EXPECT_EQ(dir_.ReadFile("tpl/a.esp"), "<p>saved 中文</p>");
  // The ".qsql" file that goes with a template is accepted as well, although its name does not end
  // in ".esp".
  EXPECT_EQ(Save("a.esp.qsql", "{}").body, kTrue);
  EXPECT_EQ(dir_.ReadFile("tpl/a.esp.qsql"), "{}");
  // A link inside the template directory writes the file it leads to.
  dir_.WriteFile("tpl/sub/real.esp", "old");
  // Unlike the links refused above, this one stays inside the template directory.
  std::filesystem::create_symlink(dir_.Path("tpl/sub/real.esp"), dir_.Path("tpl/alias.esp"));
  EXPECT_EQ(Save("alias.esp", "new").body, kTrue);
  EXPECT_EQ(dir_.ReadFile("tpl/sub/real.esp"), "new");
  // Save writes through the link. Replacing the link with a new file would have left real.esp old
  // and alias.esp a separate copy.
  EXPECT_TRUE(std::filesystem::is_symlink(dir_.Path("tpl/alias.esp")));
  // The log line ("[模板] 写模板数据 => ...") names the file written and
  // the peer.
  const std::string log = dir_.GeneralLog();
  // The paths logged are the resolved ones: saving alias.esp is recorded as sub/real.esp.
  EXPECT_NE(log.find(" => " + dir_.root() + "/tpl/a.esp [127.0.0.1]"), std::string::npos);
  EXPECT_NE(log.find(" => " + dir_.root() + "/tpl/sub/real.esp [127.0.0.1]"), std::string::npos);
}

TEST_F(EditorRoutesTest, UnsavedWorkIsBounded) {
  // Distinct names, so each sync takes up a new entry until the limit is reached.
  for (size_t i = 0; i < EditorData::kMaxEntries; ++i) {
    ASSERT_EQ(Sync("n" + std::to_string(i) + ".esp", "t").body, kTrue) << i;
  }
  // One name too many is refused; no older entry is thrown out to make room.
  EXPECT_EQ(Sync("one-more.esp", "t").body, kFalse);
  // Files that have an entry keep syncing.
  EXPECT_EQ(Sync("n7.esp", "again").body, kTrue);
  // Syncing n7.esp again replaced its text and added nothing.
  EXPECT_EQ(editor_->data().size(), EditorData::kMaxEntries);
}

TEST(EditorDataLimits, TextsAndEntries) {
  EditorData data;
  // The limit is inclusive: exactly kMaxTextBytes passes, one byte more fails.
  const std::string largest(EditorData::kMaxTextBytes, 'x');
  EXPECT_TRUE(data.Sync("/t/a.esp", largest, 0, 0));
  EXPECT_FALSE(data.Sync("/t/a.esp", largest + "x", 1, 1));
  std::string text;
  // The refused sync must leave the former text whole, neither cut nor emptied.
  ASSERT_TRUE(data.GetText("/t/a.esp", &text));
  EXPECT_EQ(text.size(), EditorData::kMaxTextBytes);
  // An empty path cannot be a key.
  EXPECT_FALSE(data.Sync("", "x", 0, 0));
  EXPECT_FALSE(data.GetText("/t/none.esp", &text));

  // The editor page's entry: made once with the page's text, then kept.
  std::string shown = "from the file";
  // Started at 9 so that a 0 afterwards proves Open wrote it.
  int32_t row = 9, column = 9;
  EXPECT_TRUE(data.Open("/t/b.esp", nullptr, &shown, &row, &column));
  EXPECT_EQ(row, 0);
  EXPECT_TRUE(data.Sync("/t/b.esp", "synced", 2, 5));
  // Set back to the file's text, so "synced" can come only from the entry.
  shown = "from the file";
  EXPECT_TRUE(data.Open("/t/b.esp", nullptr, &shown, &row, &column));
  EXPECT_EQ(shown, "synced");
  EXPECT_EQ(row, 2);
  EXPECT_EQ(column, 5);
}

class CreateModalTest : public EditorRoutesTest {
 protected:
  Answer Ask(const std::string& sql, const std::string& server) {
    return Post("/@@__EDITOR__/create_modal" + FormQuery({{"sql", sql}, {"server", server}, {"encoding", "UTF-8"}}));
  }
};

// Failures are answered with status 200; the result flag and the message in the body tell them
// apart. A server is named by its root directory, which is how the second request finds a site but
// no pool.
TEST_F(CreateModalTest, AnUnknownServerOrOneWithoutPool) {
  Answer none = Ask("select 1", "/no/such/site");
  EXPECT_EQ(none.status, 200);
  EXPECT_NE(none.body.find("\"result\" : false"), std::string::npos) << none.body;
  EXPECT_NE(none.body.find("\"message\" : \"找不到服务器\""), std::string::npos) << none.body;
  Answer no_pool = Ask("select 1", site_->root());
  EXPECT_NE(no_pool.body.find("您的服务器没有绑定任何数据库连接池"), std::string::npos) << no_pool.body;
}

TEST_F(CreateModalTest, TheColumnsOfTheFirstRow) {
  std::string why;
  std::unique_ptr<TestDatabase> db = TestDatabase::Make(DbKind::kSqlite, &why);
  ASSERT_NE(db, nullptr) << why;
  ASSERT_TRUE(db->Run("create table news (id integer, title text); insert into news values (1, 'a');"));
  auto pool = std::make_shared<ADODBPool>();
  pool->SetConnectionString(db->connection());
  pool->SetDatabaseType("sqlite");
  // The pool is looked up through the site named in the request, so it must be attached before the
  // first Ask.
  pool->AttachOwner(site_.get());

  // Checked in parts because the columns are listed inside a larger JSON text.
  Answer a = Ask("select id, title from news", site_->root());
  EXPECT_NE(a.body.find("\"result\" : true"), std::string::npos) << a.body;
  EXPECT_NE(a.body.find("\"id\""), std::string::npos) << a.body;
  EXPECT_NE(a.body.find("\"title\""), std::string::npos) << a.body;
  // The table holds just id 1, so the query is valid but has no first row to take columns from.
  Answer empty = Ask("select id from news where id = 2", site_->root());
  EXPECT_NE(empty.body.find("未查询到任何数据"), std::string::npos) << empty.body;
  Answer failing = Ask("select nothing from nowhere", site_->root());
  // A statement that fails gets the same message as an empty result; the answer does not separate
  // the two.
  EXPECT_NE(failing.body.find("未查询到任何数据"), std::string::npos) << failing.body;
}

}  // namespace
}  // namespace test
}  // namespace oryx
