// sitepack's windows on the headless backend: choosing the site, the tree
// and list with their check marks, the release column and the dialogs.
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "tests/unit/sitepack/sitepack_fixture.h"
#include "tools/common/ui/controls.h"
#include "tools/common/ui/headless.h"
#include "tools/common/ui/report_list.h"
#include "tools/common/ui/tree_view.h"
#include "tools/sitepack/packer_window.h"

namespace oryx::sitepack::test {
namespace {

using Item = ui::TreeView::Item;

std::vector<std::string> Sorted(std::vector<std::string> v) {
  std::sort(v.begin(), v.end());
  return v;
}

class PackerWindowTest : public SitepackTest {
 protected:
  void SetUp() override {
    SitepackTest::SetUp();
    site_.Populate();
    backend_.Attach(ui_);
    app_ = std::make_unique<PackerWindow>(ui_, site_.base() + "/cfg/config.dat");
  }
  void TearDown() override {
    app_.reset();
    SitepackTest::TearDown();
  }

  // Starts the packer and answers its file dialog with `typed`.
  void Start(const std::string& typed) {
    app_->Open();
    backend_.Pump();
    ASSERT_NE(ui_.top(), nullptr);
    ASSERT_EQ(ui_.top()->name(), "file-dialog");
    auto* name = ui_.top()->FindAs<ui::EditBox>("name");
    name->SetValue(G(typed));
    name->Focus();
    ui_.HandleKey(ui::Key::Of(ui::KeyCode::kEnter));
    backend_.Pump();
  }
  void StartOnSite() {
    Start(site_.fs_root() + "/config.conf");
    ASSERT_EQ(ui_.top(), app_->window());
  }
  ui::TreeView* Tree() { return app_->window()->FindAs<ui::TreeView>("tree"); }
  ui::ReportList* Files() { return app_->window()->FindAs<ui::ReportList>("files"); }
  // The tree item of a "/"-separated path of names below the root.
  Item ItemOf(const std::string& path) {
    ui::TreeView* t = Tree();
    Item at = 1;
    size_t start = 0;
    while (start < path.size()) {
      const size_t slash = path.find('/', start);
      const std::string name = G(path.substr(start, slash == std::string::npos ? std::string::npos : slash - start));
      Item found = 0;
      for (Item i : t->Order()) {
        if (t->Parent(i) == at && t->Text(i) == name) found = i;
      }
      if (!found) return 0;
      at = found;
      if (slash == std::string::npos) break;
      start = slash + 1;
    }
    return at;
  }
  std::size_t RowOf(const std::string& name) {
    for (std::size_t r = 0; r < Files()->RowCount(); ++r) {
      if (Files()->Cell(r, 0) == G(name)) return r;
    }
    ADD_FAILURE() << name << " is not in the list";
    return 0;
  }
  void Open(const std::string& dir) { Tree()->SetCurrent(ItemOf(dir)); }
  void Click(const char* button) { app_->window()->FindAs<ui::Button>(button)->Click(); }

  SiteDir site_;
  ui::HeadlessBackend backend_;
  ui::Ui ui_{backend_};
  std::unique_ptr<PackerWindow> app_;
};

TEST_F(PackerWindowTest, TheTreeShowsTheSiteWithoutItsOwnDirectories) {
  StartOnSite();
  ui::TreeView* t = Tree();
  EXPECT_EQ(U(t->Text(1)), "[网站]");
  std::vector<std::string> shown;
  for (Item i : t->Order()) shown.push_back(U(t->Text(i)));
  EXPECT_EQ(shown, (std::vector<std::string>{"[网站]", "web", "css", "images", "旧"}));
  EXPECT_EQ(t->current(), 1);
  EXPECT_EQ(U(app_->window()->FindAs<ui::EditBox>("dir")->text()), "/");
  EXPECT_EQ(U(app_->window()->FindAs<ui::EditBox>("filter")->text()), "e;exe;log;bak;oxpack");
  // The root's list: its directories and files, without temp, log and module.
  std::vector<std::string> rows;
  for (std::size_t r = 0; r < Files()->RowCount(); ++r) rows.push_back(U(Files()->Cell(r, 0)));
  EXPECT_EQ(rows, (std::vector<std::string>{"web", "config.conf"}));
  // The site is remembered.
  std::string remembered = app_->RememberedSite();
  EXPECT_EQ(remembered, site_.root());
  EXPECT_EQ(app_->window()->MinimumSize().width, 800);
  EXPECT_EQ(app_->window()->MinimumSize().height, 600);
}

TEST_F(PackerWindowTest, NoSiteEndsTheProgram) {
  Start(site_.fs_root() + "/web/index.html");
  ASSERT_EQ(backend_.messages().size(), 1u);
  EXPECT_EQ(backend_.messages()[0].text, "打开网站失败！请检查指定目录或文件是否为ORYX网站项目。");
  EXPECT_TRUE(ui_.quitting());
}

TEST_F(PackerWindowTest, ACancelledDialogEndsTheProgram) {
  app_->Open();
  backend_.Pump();
  ui_.top()->FindAs<ui::Button>("cancel")->Click();
  EXPECT_TRUE(backend_.messages().empty());
  EXPECT_TRUE(ui_.quitting());
}

TEST_F(PackerWindowTest, UncheckingADirectoryExcludesItsSubtree) {
  StartOnSite();
  ui::TreeView* t = Tree();
  const Item web = ItemOf("web");
  t->SetChecked(web, false);  // as a click
  for (const char* d : {"web", "web/css", "web/images", "web/旧"}) EXPECT_FALSE(t->Checked(ItemOf(d))) << d;
  EXPECT_EQ(app_->settings().excluded_dirs().Keys(), std::vector<std::string>{"web"});
  // A directory under an unchecked parent cannot be checked.
  t->SetChecked(ItemOf("web/css"), true);
  EXPECT_FALSE(t->Checked(ItemOf("web/css")));
  EXPECT_EQ(app_->settings().excluded_dirs().Keys(), std::vector<std::string>{"web"});
  // Checked again: the whole subtree, and the set is empty.
  t->SetChecked(web, true);
  for (const char* d : {"web", "web/css", "web/images", "web/旧"}) EXPECT_TRUE(t->Checked(ItemOf(d))) << d;
  EXPECT_TRUE(app_->settings().excluded_dirs().Keys().empty());
  // Unchecking another directory leaves the listed files' marks alone.
  Open("web");
  t->SetChecked(ItemOf("web/css"), false);
  EXPECT_TRUE(Files()->Checked(RowOf("index.html")));
  EXPECT_FALSE(Files()->Checked(RowOf("css")));
  // The root's mark does not move.
  t->SetChecked(1, false);
  EXPECT_TRUE(t->Checked(1));
}

TEST_F(PackerWindowTest, FileMarksFollowTheRules) {
  StartOnSite();
  Open("web");
  ui::ReportList* f = Files();
  EXPECT_EQ(U(f->Cell(0, 0)), "..");
  EXPECT_TRUE(f->Checked(RowOf("index.html")));
  EXPECT_FALSE(f->Checked(RowOf("a.log")));  // an excluded extension
  f->SetChecked(RowOf("a.log"), true);
  EXPECT_FALSE(f->Checked(RowOf("a.log")));
  // Unchecking a file excludes it; checking it again includes it.
  f->SetChecked(RowOf("index.html"), false);
  EXPECT_EQ(app_->settings().excluded_files().Keys(), std::vector<std::string>{"web/index.html"});
  f->SetChecked(RowOf("index.html"), true);
  EXPECT_TRUE(app_->settings().excluded_files().Keys().empty());
  // A directory row's mark is set back.
  f->SetChecked(RowOf("css"), false);
  EXPECT_TRUE(f->Checked(RowOf("css")));
  // In an excluded directory no file can be checked.
  Tree()->SetChecked(ItemOf("web/旧"), false);
  Open("web/旧");
  EXPECT_FALSE(Files()->Checked(RowOf("old.txt")));
  Files()->SetChecked(RowOf("old.txt"), true);
  EXPECT_FALSE(Files()->Checked(RowOf("old.txt")));
  // The filter refreshes the marks.
  Open("web");
  auto* filter = app_->window()->FindAs<ui::EditBox>("filter");
  filter->SetValue("html");
  filter->on_changed();
  EXPECT_FALSE(Files()->Checked(RowOf("index.html")));
  EXPECT_TRUE(Files()->Checked(RowOf("a.log")));
}

TEST_F(PackerWindowTest, ReleasingMarksOnlyCheckedFiles) {
  site_.Write("web/b.html", "b");
  site_.Write("web/c.html", "c");
  StartOnSite();
  Open("web");
  ui::ReportList* f = Files();
  f->SetChecked(RowOf("c.html"), false);
  auto* mode = app_->window()->FindAs<ui::ComboBox>("release-mode");
  mode->SetValue(G("全部释放"));
  Click("update");
  EXPECT_EQ(Sorted(app_->settings().released_files().Keys()), (std::vector<std::string>{"web/b.html", "web/index.html"}));
  EXPECT_EQ(U(f->Cell(RowOf("b.html"), 1)), "[释放]");
  EXPECT_EQ(U(f->Cell(RowOf("c.html"), 1)), "-");
  EXPECT_EQ(U(f->Cell(RowOf("a.log"), 1)), "-");
  // "自动释放" takes the current row even when it is unchecked.
  f->Select(static_cast<int64_t>(RowOf("c.html")));
  mode->SetValue(G("自动释放"));
  Click("update");
  EXPECT_EQ(app_->settings().released_files().Count(), 3);
  mode->SetValue(G("全部取消"));
  Click("update");
  EXPECT_EQ(app_->settings().released_files().Keys(), std::vector<std::string>{"web/c.html"});
}

TEST_F(PackerWindowTest, UpFromADirectoryReselectsItsRow) {
  StartOnSite();
  Open("web");
  const std::size_t images = RowOf("images");
  Files()->Select(static_cast<int64_t>(images));
  Files()->DoubleClick(images);
  EXPECT_EQ(U(app_->window()->FindAs<ui::EditBox>("dir")->text()), "/web/images");
  EXPECT_EQ(U(Files()->Cell(1, 0)), "图.png");
  Files()->DoubleClick(0);  // ".."
  EXPECT_EQ(U(app_->window()->FindAs<ui::EditBox>("dir")->text()), "/web");
  EXPECT_EQ(Files()->selected(), static_cast<int64_t>(images));
}

TEST_F(PackerWindowTest, TheReleaseDialogRemovesTheUncheckedFiles) {
  site_.Write("web/b.html", "b");
  StartOnSite();
  for (const char* f : {"web/index.html", "web/b.html", "web/css/site.css"}) app_->settings().released_files().SetTrue(f);
  Click("auto-release");
  ui::Window* d = ui_.top();
  ASSERT_EQ(d->name(), "release-dialog");
  auto* list = d->FindAs<ui::ReportList>("released");
  std::vector<std::string> rows;
  for (std::size_t r = 0; r < list->RowCount(); ++r) rows.push_back(list->Cell(r, 0));
  EXPECT_EQ(rows, (std::vector<std::string>{"web/b.html", "web/css/site.css", "web/index.html"}));
  list->SetChecked(0, false);
  list->Select(2);
  d->FindAs<ui::Button>("uncheck")->Click();
  d->FindAs<ui::Button>("save")->Click();
  EXPECT_EQ(ui_.top(), app_->window());
  EXPECT_EQ(app_->settings().released_files().Keys(), std::vector<std::string>{"web/css/site.css"});
  // Closed without "保存": nothing changes.
  Click("auto-release");
  ui_.top()->FindAs<ui::Button>("all")->Click();
  ui_.top()->FindAs<ui::ReportList>("released")->SetChecked(0, false);
  ui_.Close(ui_.top());
  EXPECT_EQ(app_->settings().released_files().Keys(), std::vector<std::string>{"web/css/site.css"});
}

TEST_F(PackerWindowTest, TheDirectoryDialogEditsTheReleasedDirectories) {
  StartOnSite();
  app_->settings().released_dirs().SetTrue("web/images");
  Click("auto-dirs");
  ui::Window* d = ui_.top();
  ASSERT_EQ(d->name(), "dirs-dialog");
  auto* tree = d->FindAs<ui::TreeView>("dirs");
  EXPECT_EQ(tree->Count(), Tree()->Count());
  EXPECT_TRUE(tree->Checked(1));
  EXPECT_TRUE(tree->Checked(ItemOf("web/images")));
  EXPECT_FALSE(tree->Checked(ItemOf("web/css")));
  tree->SetChecked(ItemOf("web/css"), true);
  tree->SetChecked(ItemOf("web/images"), false);
  EXPECT_EQ(app_->settings().released_dirs().Keys(), std::vector<std::string>{"web/css"});
}

}  // namespace
}  // namespace oryx::sitepack::test
