// Trees, check boxes in report lists and the file-open dialog.
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/unit/tool_ui/ui_fixture.h"
#include "tools/common/ui/controls.h"
#include "tools/common/ui/file_dialog.h"
#include "tools/common/ui/report_list.h"
#include "tools/common/ui/tree_view.h"

namespace oryx::ui {
namespace {

// Drives the tree view, the check boxes of report lists and the file-open dialog through keys and
// direct calls, then compares callback records, control state and the rendered screen. The tree
// fixture shows an empty tree with check boxes, and its tests add the items themselves. The dialog
// tests build a temporary directory tree, let the dialog browse it, and remove it at the end.
// Paths and names go to the dialog as GBK, while the file system calls use the UTF-8 text.
class TreeViewTest : public UiTest {
 protected:
  void SetUp() override {
    w_ = ui_.NewWindow("t", Size{400, 320});
    tree_ = w_->Add<TreeView>(Rect::At(0, 0, 400, 320));
    tree_->SetCheckBoxes(true);
    ui_.Show(w_);
  }
  Window* w_ = nullptr;
  TreeView* tree_ = nullptr;
};

// Order is depth first: a2 is added last but lands before b, behind the whole subtree of a1. Item
// 0 stands for no item, as the parent of a top-level entry and as the result after the last one.
// Levels count from 0, so a1x is at 2.
TEST_F(TreeViewTest, ChildrenGoAfterTheirParentsSubtree) {
  const TreeView::Item a = tree_->AddItem(0, "a");
  const TreeView::Item b = tree_->AddItem(0, "b");
  const TreeView::Item a1 = tree_->AddItem(a, "a1");
  const TreeView::Item a1x = tree_->AddItem(a1, "a1x");
  const TreeView::Item a2 = tree_->AddItem(a, "a2");
  EXPECT_EQ(tree_->Order(), (std::vector<TreeView::Item>{a, a1, a1x, a2, b}));
  EXPECT_EQ(tree_->Level(a1x), 2);
  EXPECT_EQ(tree_->Parent(a2), a);
  EXPECT_EQ(tree_->NextInOrder(a2), b);
  EXPECT_EQ(tree_->NextInOrder(b), 0);
}

TEST_F(TreeViewTest, KeysMoveExpandAndCheck) {
  const TreeView::Item a = tree_->AddItem(0, "a");
  const TreeView::Item a1 = tree_->AddItem(a, "a1");
  const TreeView::Item b = tree_->AddItem(0, "b");
  std::vector<std::pair<TreeView::Item, bool>> checks;
  int selections = 0;
  tree_->on_check_changed = [&](TreeView::Item i, bool on) { checks.emplace_back(i, on); };
  tree_->on_selection_changed = [&] { ++selections; };
  tree_->SetCurrent(a);
  tree_->Focus();
  Press(KeyCode::kDown);  // a1 is hidden while a is collapsed
  EXPECT_EQ(tree_->current(), b);
  Press(KeyCode::kUp);
  // The first Right only expands a and leaves the selection there; the second one steps to its
  // first child.
  Press(KeyCode::kRight);
  EXPECT_TRUE(tree_->Expanded(a));
  Press(KeyCode::kRight);
  EXPECT_EQ(tree_->current(), a1);
  Type(U" ");
  Press(KeyCode::kLeft);
  EXPECT_EQ(tree_->current(), a);
  tree_->SetChecked(b, true);  // from code: the same event
  tree_->SetChecked(b, true);  // no change, no event
  // Space on a1 gives the first event and the first SetChecked on b the second; the repeated call
  // adds none.
  EXPECT_EQ(checks, (std::vector<std::pair<TreeView::Item, bool>>{{a1, true}, {b, true}}));
  // The five are SetCurrent(a), Down to b, Up to a, Right to a1 and Left back to a. Expanding and
  // checking do not count.
  EXPECT_EQ(selections, 5);
  EXPECT_NE(backend_.Screen().find("[x] a1"), std::string::npos);
}

TEST_F(UiTest, ReportListCheckBoxes) {
  Window* w = ui_.NewWindow("l", Size{400, 320});
  auto* list = w->Add<ReportList>(Rect::At(0, 0, 400, 320), std::vector<ListColumn>{{"name", 200}, {"x", 80}});
  list->SetCheckBoxes(true);
  ui_.Show(w);
  list->AddRow({"one", "1"});
  // A row may have fewer cells than there are columns; the missing one is filled later through
  // SetCell.
  list->AddRow({"two"});
  list->SetRowMarker(1, U'*');
  std::vector<std::pair<std::size_t, bool>> events;
  list->on_check_changed = [&](std::size_t r, bool on) { events.emplace_back(r, on); };
  list->Focus();
  Type(U" ");
  list->SetChecked(1, true);
  list->SetChecked(0, false);
  // Space acts on row 0, which is selected without any key having moved there. Changes from keys
  // and from code report through the same callback, in the order they happen.
  EXPECT_EQ(events, (std::vector<std::pair<std::size_t, bool>>{{0, true}, {1, true}, {0, false}}));
  list->SetCell(1, 1, "2");
  EXPECT_EQ(list->Cell(1, 1), "2");
  const std::string screen = backend_.Screen();
  // The marker keeps its own column: row 0 has none and shows a blank where row 1 shows "*", so
  // the texts stay aligned.
  EXPECT_NE(screen.find("[ ]   one"), std::string::npos) << screen;
  EXPECT_NE(screen.find("[x] * two"), std::string::npos) << screen;
}

TEST(FileFilter, PatternsOfTheFilterText) {
  // Only the part after "|" supplies patterns, split at ";". The label before it also contains a
  // semicolon, which must not produce patterns.
  const std::vector<std::string> p = FilterPatterns(G("配置(配置.conf;config.conf)|配置.conf;config.conf"));
  EXPECT_EQ(p, (std::vector<std::string>{G("配置.conf"), "config.conf"}));
  EXPECT_TRUE(FilterAdmits(p, "config.conf"));
  // Matching is case-sensitive.
  EXPECT_FALSE(FilterAdmits(p, "CONFIG.CONF"));
  EXPECT_TRUE(FilterAdmits(FilterPatterns("*.log;a?c"), "x.log"));
  EXPECT_TRUE(FilterAdmits(FilterPatterns("*.log;a?c"), "abc"));
  EXPECT_FALSE(FilterAdmits(FilterPatterns("*.log"), ".log"));  // a hidden name is not matched by "*"
  // An empty pattern list admits every name.
  EXPECT_TRUE(FilterAdmits({}, "anything"));
  // A GBK name whose trail byte is a backslash: "\x5C" is no escape.
  EXPECT_TRUE(FilterAdmits({"\xD5\x5C.txt"}, "\xD5\x5C.txt"));
}

TEST_F(UiTest, TheFileDialogBrowsesAndPicks) {
  // mkdtemp writes the final name into its argument, so this must be a writable array and not a
  // pointer to a literal.
  char tmpl[] = "/tmp/file-dialog-XXXXXX";
  const std::string dir = mkdtemp(tmpl);
  std::filesystem::create_directories(dir + "/站点/sub");
  std::ofstream(dir + "/站点/config.conf") << "x";
  std::ofstream(dir + "/站点/other.txt") << "x";
  Window* owner = ui_.NewWindow("o", Size{800, 600});
  ui_.Show(owner);
  std::vector<std::string> picked;
  FileDialogOptions o{"pick", "c|config.conf", G(dir)};
  Window* d = ShowFileOpenDialog(ui_, o, [&](const std::string& p) { picked.push_back(p); });
  auto* files = d->FindAs<ReportList>("files");
  ASSERT_EQ(files->RowCount(), 2u);  // ".." and the directory
  EXPECT_EQ(files->Cell(1, 0), G("站点/"));
  // A double click on a directory opens it in the same dialog and refills the list; on a file it
  // reports the path and closes the dialog.
  files->DoubleClick(1);
  std::vector<std::string> rows;
  for (std::size_t r = 0; r < files->RowCount(); ++r) rows.push_back(files->Cell(r, 0));
  // The parent entry comes first, then the directory, then the file that passes the filter.
  EXPECT_EQ(rows, (std::vector<std::string>{"..", "sub/", "config.conf"}));  // other.txt is filtered out
  files->DoubleClick(2);
  EXPECT_EQ(picked, std::vector<std::string>{G(dir + "/站点/config.conf")});
  EXPECT_EQ(ui_.top(), owner);
  // Typed names; Esc cancels with "".
  d = ShowFileOpenDialog(ui_, o, [&](const std::string& p) { picked.push_back(p); });
  auto* name = d->FindAs<EditBox>("name");
  name->SetValue(G("站点"));
  name->Focus();
  Press(KeyCode::kEnter);
  // Enter on a typed directory name browses into it, relative to the directory shown, instead of
  // picking it.
  EXPECT_EQ(d->FindAs<EditBox>("where")->text(), G(dir + "/站点"));
  Press(KeyCode::kEscape);
  EXPECT_EQ(picked.back(), "");
  EXPECT_EQ(ui_.top(), owner);
  std::filesystem::remove_all(dir);
}

TEST_F(UiTest, TheFileDialogStartsInTheListAndTakesATypedPath) {
  char tmpl[] = "/tmp/file-dialog-XXXXXX";
  const std::string dir = mkdtemp(tmpl);
  std::filesystem::create_directories(dir + "/站点/sub");
  std::ofstream(dir + "/站点/config.conf") << "x";
  Window* owner = ui_.NewWindow("o", Size{800, 600});
  ui_.Show(owner);
  std::vector<std::string> picked;
  Window* d = ShowFileOpenDialog(ui_, FileDialogOptions{"pick", "c|config.conf", G(dir)},
                                 [&](const std::string& p) { picked.push_back(p); });
  auto* files = d->FindAs<ReportList>("files");
  auto* name = d->FindAs<EditBox>("name");
  EXPECT_EQ(d->focus(), files);
  Press(KeyCode::kDown);  // the list moves as lists do
  EXPECT_EQ(files->selected(), 1);
  // The character that moves the focus is not lost: the name box must hold the full "站点/sub" for
  // the directory to open.
  Type(U"站点/s");  // typing on the list starts a path in the name box
  EXPECT_EQ(d->focus(), name);
  Type(U"ub");
  Press(KeyCode::kEnter);  // a directory: opened
  EXPECT_EQ(d->FindAs<EditBox>("where")->text(), G(dir + "/站点/sub"));
  // Opening a directory clears the name box, so the next typed path starts from empty.
  EXPECT_EQ(name->text(), "");
  EXPECT_TRUE(picked.empty());
  files->Focus();
  // The path is taken relative to the directory now open, "站点/sub", and the ".." is resolved
  // before the callback sees it.
  Type(U"../config.conf");
  Press(KeyCode::kEnter);  // a file: chosen
  EXPECT_EQ(picked, std::vector<std::string>{G(dir + "/站点/config.conf")});
  EXPECT_EQ(ui_.top(), owner);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace oryx::ui
