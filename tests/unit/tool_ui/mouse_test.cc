// Mouse input: the terminal's reports decoded, clicks told from
// double-clicks, and what a click, a double-click and the wheel do to each
// control. The control tests run once with X10 reports and once with SGR
// 1006 reports, fed through the headless backend as the terminal's bytes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/unit/tool_ui/ui_fixture.h"
#include "tools/common/ui/controls.h"
#include "tools/common/ui/mouse.h"
#include "tools/common/ui/report_list.h"
#include "tools/common/ui/tabs.h"
#include "tools/common/ui/tree_view.h"

namespace oryx::ui {
namespace {

constexpr int kC = kCellWidth, kR = kCellHeight;
using Kind = MouseReport::Kind;

std::string X10(int code, int col, int row) {
  return std::string("\x1b[M") + static_cast<char>(32 + code) + static_cast<char>(33 + col) +
         static_cast<char>(33 + row);
}

TEST(DecodeMouseReport, BothFormsAndWhatIsNoReport) {
  struct Case {
    const char* what;
    std::string bytes;
    Kind kind;
    int button, col, row;
  } cases[] = {
      {"X10 left press", X10(0, 4, 2), Kind::kPress, 0, 4, 2},
      {"X10 right press", X10(2, 0, 0), Kind::kPress, 2, 0, 0},
      {"X10 release names no button", X10(3, 9, 9), Kind::kRelease, -1, 9, 9},
      {"X10 wheel down with ctrl", X10(65 + 16, 1, 1), Kind::kWheelDown, -1, 1, 1},
      {"X10 drag", X10(32, 5, 6), Kind::kMotion, 0, 5, 6},
      {"SGR press", "\x1b[<0;10;5M", Kind::kPress, 0, 9, 4},
      {"SGR release keeps its button", "\x1b[<0;10;5m", Kind::kRelease, 0, 9, 4},
      {"SGR beyond X10's 223 columns", "\x1b[<0;300;120M", Kind::kPress, 0, 299, 119},
      {"SGR wheel up", "\x1b[<64;1;1M", Kind::kWheelUp, -1, 0, 0},
      {"SGR shift-click", "\x1b[<4;2;3M", Kind::kPress, 0, 1, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MouseReport r;
    ASSERT_TRUE(DecodeMouseReport(c.bytes, &r));
    EXPECT_EQ(r.kind, c.kind);
    EXPECT_EQ(r.button, c.button);
    EXPECT_EQ(r.col, c.col);
    EXPECT_EQ(r.row, c.row);
  }
  const std::string no_reports[] = {
      "", "\x1b[M!!", "\x1b[<0;10M", "\x1b[<0;10;5", "\x1b[<0;0;5M", "\x1b[<0;1;1x", "\x1b[<0;1;1Mz",
      "\x1b[<;1;1M", "\x1b[<0;1234567;1M", "\x1b[<64;1;1m", std::string("\x1b[M") + '\x1f' + "!!", "\x1b[A",
  };
  for (const std::string& bytes : no_reports) {
    MouseReport r;
    EXPECT_FALSE(DecodeMouseReport(bytes, &r)) << bytes.substr(1);
  }
  MouseReport back;
  ASSERT_TRUE(DecodeMouseReport(SgrMouseReport(Kind::kWheelDown, 7, 8), &back));
  EXPECT_EQ(back.kind, Kind::kWheelDown);
  EXPECT_EQ(back.col, 7);
}

TEST(ClickTracker, DoubleClicksAreTwoQuickPressesOnOneCell) {
  using E = MouseEvent::Kind;
  ClickTracker t;
  EXPECT_EQ(t.Press(3, 3, 1000), E::kClick);
  EXPECT_EQ(t.Press(3, 3, 1400), E::kDoubleClick);
  EXPECT_EQ(t.Press(3, 3, 1500), E::kClick);  // a third press starts anew
  EXPECT_EQ(t.Press(4, 3, 1600), E::kClick);  // another cell
  EXPECT_EQ(t.Press(4, 3, 1600 + ClickTracker::kDoubleClickMs + 1), E::kClick);  // too slow
}

enum class Form { kX10, kSgr };

// A window of controls, clicked with one report form. Screen row 0 is the
// title line: window cell (c, r) is screen cell (c, r + 1).
class MouseTest : public UiTest, public ::testing::WithParamInterface<Form> {
 protected:
  void SetUp() override {
    w_ = ui_.NewWindow("w", Size{60 * kC, 24 * kR});
    ok_ = w_->Add<Button>(Rect::At(0, 0, 10 * kC, kR), "ok");
    off_ = w_->Add<Button>(Rect::At(12 * kC, 0, 10 * kC, kR), "off");
    off_->SetEnabled(false);
    r1_ = w_->Add<RadioButton>(Rect::At(24 * kC, 0, 8 * kC, kR), "r1");
    r2_ = w_->Add<RadioButton>(Rect::At(34 * kC, 0, 8 * kC, kR), "r2");
    edit_ = w_->Add<EditBox>(Rect::At(0, kR, 20 * kC, kR), G("ab中文"));
    combo_ = w_->Add<ComboBox>(Rect::At(24 * kC, kR, 16 * kC, kR), std::vector<std::string>{"one", "two", "three"});
    tabs_ = w_->Add<Tabs>(Rect::At(0, 3 * kR, 60 * kC, 12 * kR));
    TabPage* first = tabs_->AddPage(G("一"));
    list_ = first->Add<ReportList>(Rect::At(0, 0, 60 * kC, 10 * kR), std::vector<ListColumn>{{"n", 20 * kC}});
    for (int i = 0; i < 30; ++i) list_->AddRow({"row" + std::to_string(i)});
    TabPage* second = tabs_->AddPage(G("二"));
    tree_ = second->Add<TreeView>(Rect::At(0, 0, 60 * kC, 10 * kR));
    ok_->on_click = [this] { ++clicks_; };
    off_->on_click = [this] { ++clicks_; };
    list_->on_double_click = [this](std::size_t row) { opened_.push_back(row); };
    ui_.Show(w_);
  }

  // A left click (press and release) or a double-click at a screen cell.
  void Click(int col, int row, bool twice = false) {
    for (int i = 0; i < (twice ? 2 : 1); ++i) {
      if (GetParam() == Form::kX10) {
        ASSERT_TRUE(backend_.SendMouse(X10(0, col, row)));
        ASSERT_TRUE(backend_.SendMouse(X10(3, col, row)));
      } else {
        ASSERT_TRUE(backend_.SendMouse(SgrMouseReport(Kind::kPress, col, row)));
        ASSERT_TRUE(backend_.SendMouse(SgrMouseReport(Kind::kRelease, col, row)));
      }
    }
    backend_.Wheel(0, 0, false);  // a wheel step on the title line: time passes, nothing happens
  }
  void Wheel(int col, int row, bool down) {
    ASSERT_TRUE(backend_.SendMouse(GetParam() == Form::kX10 ? X10(down ? 65 : 64, col, row)
                                                            : SgrMouseReport(down ? Kind::kWheelDown : Kind::kWheelUp, col, row)));
  }

  Window* w_;
  Button *ok_, *off_;
  RadioButton *r1_, *r2_;
  EditBox* edit_;
  ComboBox* combo_;
  Tabs* tabs_;
  ReportList* list_;
  TreeView* tree_;
  int clicks_ = 0;
  std::vector<std::size_t> opened_;
};

TEST_P(MouseTest, ClicksPressButtonsCheckRadiosAndPickTabs) {
  Click(3, 1);
  EXPECT_EQ(clicks_, 1);
  EXPECT_EQ(w_->focus(), ok_);
  Click(14, 1);  // disabled
  EXPECT_EQ(clicks_, 1);
  EXPECT_EQ(w_->focus(), ok_);
  Click(36, 1);
  EXPECT_TRUE(r2_->checked());
  EXPECT_FALSE(r1_->checked());
  EXPECT_EQ(w_->focus(), r2_);
  Click(50, 1);  // nothing there
  EXPECT_EQ(w_->focus(), r2_);
  // " F1 一 " takes columns 0-6, the bar 7, " F2 二 " 8-14 of the header (window row 3).
  Click(10, 4);
  EXPECT_EQ(tabs_->selected(), 1u);
  EXPECT_EQ(w_->focus(), tree_);
  Click(2, 4);
  EXPECT_EQ(tabs_->selected(), 0u);
  EXPECT_EQ(w_->focus(), list_);
}

TEST_P(MouseTest, ListRowsClickDoubleClickAndScrollWithTheWheel) {
  // The list's header is on screen row 5 (below the tab titles); row k on 6 + k.
  Click(5, 8);
  EXPECT_EQ(list_->selected(), 2);
  EXPECT_EQ(w_->focus(), list_);
  EXPECT_TRUE(opened_.empty());
  Click(5, 9, /*twice=*/true);
  EXPECT_EQ(list_->selected(), 3);
  EXPECT_EQ(opened_, (std::vector<std::size_t>{3}));
  Click(5, 5);  // the header row selects nothing
  EXPECT_EQ(list_->selected(), 3);
  Wheel(5, 9, true);
  Wheel(5, 9, true);
  EXPECT_EQ(list_->top_row(), 6);
  EXPECT_EQ(list_->selected(), 3);  // the wheel moves the view, not the selection
  const std::string screen = backend_.Screen();
  EXPECT_NE(screen.find("row6"), std::string::npos);
  EXPECT_EQ(screen.find("row3 "), std::string::npos);
  for (int i = 0; i < 20; ++i) Wheel(5, 9, true);
  EXPECT_EQ(list_->top_row(), 30 - 9);  // no further than the last row
  Click(5, 6);
  EXPECT_EQ(list_->selected(), 21);
  Wheel(5, 9, false);
  EXPECT_EQ(list_->top_row(), 18);
}

TEST_P(MouseTest, ClicksInEditBoxesPlaceTheCursor) {
  struct Case {
    int col;
    std::size_t cursor;
  } cases[] = {{0, 0}, {1, 1}, {2, 2}, {3, 2}, {4, 4}, {5, 4}, {6, 6}, {15, 6}};  // "ab中文": 中 at 2-3, 文 at 4-5
  for (const Case& c : cases) {
    Click(c.col, 2);
    EXPECT_EQ(w_->focus(), edit_);
    EXPECT_EQ(edit_->cursor(), c.cursor) << c.col;
  }
  ui_.HandleKey(Key::Char(U'x'));
  EXPECT_EQ(edit_->text(), G("ab中文x"));
}

TEST_P(MouseTest, TheComboBoxArrowOpensItsListAndAClickTakesAnItem) {
  // The field is columns 24-36, the arrow 37-39.
  Click(38, 2);
  EXPECT_TRUE(combo_->dropped());
  Click(30, 4);  // the second item, drawn over the tabs
  EXPECT_FALSE(combo_->dropped());
  EXPECT_EQ(combo_->text(), "two");
  EXPECT_EQ(tabs_->selected(), 0u);
  Click(38, 2);
  Click(38, 2);
  EXPECT_FALSE(combo_->dropped());
  // Open, then a click elsewhere: the list closes, and stays closed when
  // the focus comes back.
  Click(38, 2);
  Click(3, 1);
  EXPECT_EQ(w_->focus(), ok_);
  combo_->Focus();
  EXPECT_FALSE(combo_->dropped());
}

TEST_P(MouseTest, TreeItemsExpandCheckAndBecomeCurrent) {
  tree_->SetCheckBoxes(true);
  const TreeView::Item root = tree_->AddItem(0, "root");
  const TreeView::Item a = tree_->AddItem(root, "a");
  tree_->AddItem(a, "a1");
  const TreeView::Item b = tree_->AddItem(root, "b");
  tabs_->Select(1);
  // Tree lines start at screen row 5: "+ [ ] root", then its children.
  Click(0, 5);  // the "+"
  EXPECT_TRUE(tree_->Expanded(root));
  EXPECT_EQ(tree_->current(), root);
  Click(6, 6);  // a's mark, at its indent 2 + 2
  EXPECT_TRUE(tree_->Checked(a));
  EXPECT_EQ(tree_->current(), a);
  Click(10, 6, /*twice=*/true);  // a's text: a double-click expands it
  EXPECT_TRUE(tree_->Expanded(a));
  Click(12, 8);  // b, below a1
  EXPECT_EQ(tree_->current(), b);
  EXPECT_FALSE(tree_->Checked(b));
}

TEST_P(MouseTest, CheckBoxListsToggleOnTheMarkOnly) {
  list_->SetCheckBoxes(true);
  std::vector<std::pair<std::size_t, bool>> changes;
  list_->on_check_changed = [&](std::size_t row, bool on) { changes.emplace_back(row, on); };
  Click(1, 5 + 1);  // row 0's "[ ]"
  Click(10, 5 + 2);  // row 1's text
  Click(0, 5 + 1, /*twice=*/true);  // two clicks on row 0's mark
  EXPECT_EQ(changes, (std::vector<std::pair<std::size_t, bool>>{{0, true}, {0, false}, {0, true}}));
  EXPECT_TRUE(opened_.empty());
}

INSTANTIATE_TEST_SUITE_P(Forms, MouseTest, ::testing::Values(Form::kX10, Form::kSgr),
                         [](const auto& info) { return info.param == Form::kX10 ? "X10" : "Sgr"; });

TEST(MouseOnMessageBoxes, ButtonsAnswerAndOtherClicksWait) {
  KeyedBackend backend;
  Ui ui(backend);
  backend.Attach(ui);
  Window* w = ui.NewWindow("w", Size{40 * kC, 10 * kR});
  int clicks = 0;
  w->Add<Button>(Rect::At(0, 0, 10 * kC, kR), "b")->on_click = [&] { ++clicks; };
  ui.Show(w);
  std::vector<MessageAnswer> answers;
  for (int i = 0; i < 2; ++i)
    ui.MessageBox("question", "t", MessageIcon::kNone, MessageButtons::kYesNo, [&](MessageAnswer a) { answers.push_back(a); });
  // Find the buttons on the screen: "[ 是 ]  [ 否 ]".
  const std::string screen = backend.Screen();
  std::size_t line_start = 0;
  int row = 0;
  for (std::size_t at; (at = screen.find('\n', line_start)) != std::string::npos; ++row) {
    const std::string line = screen.substr(line_start, at - line_start);
    if (line.find("[ 是 ]") != std::string::npos) break;
    line_start = at + 1;
  }
  const std::string line = screen.substr(line_start, screen.find('\n', line_start) - line_start);
  // Columns of a line with wide characters: count the cells before the buttons.
  const int yes_col = GbkWidth(G(line.substr(0, line.find("[ 是 ]"))));
  const int no_col = GbkWidth(G(line.substr(0, line.find("[ 否 ]"))));
  backend.Click(1, 1);  // the window's button under the box: nothing
  EXPECT_TRUE(answers.empty());
  backend.Click(no_col + 2, row);
  backend.Click(yes_col + 1, row);
  EXPECT_EQ(answers, (std::vector<MessageAnswer>{MessageAnswer::kNo, MessageAnswer::kYes}));
  EXPECT_EQ(clicks, 0);
  backend.Click(1, 1);
  EXPECT_EQ(clicks, 1);
}

}  // namespace
}  // namespace oryx::ui
