// Controls, focus, keys, dialogs, message boxes and the screen, on the
// headless backend.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "tests/unit/tool_ui/ui_fixture.h"
#include "tools/common/ui/controls.h"
#include "tools/common/ui/report_list.h"
#include "tools/common/ui/tabs.h"

namespace oryx::ui {
namespace {

// Runs controls, windows, message boxes and worker threads on the headless backend and checks
// their state, callbacks, the rendered screen and the widget dump. Sizes are written as cell
// counts times these two constants, so a layout maps directly to screen columns and rows. Keys
// enter through the Ui, which passes them to a message box on screen before the focused control.
// Work from other threads is queued and takes effect when the backend is pumped, so the worker
// tests pump before they read results.
constexpr int kC = kCellWidth, kR = kCellHeight;

// A window with a button, a disabled button, tabs with an edit box on the
// first page and a list on the second, and a radio pair.
class FormTest : public UiTest {
 protected:
  // The order of the Add calls matters: Tab walks the controls in this order, and the dump lists
  // them in it. The window is shown last, when the first control that can take the focus gets it.
  void SetUp() override {
    w_ = ui_.NewWindow(G("窗口"), Size{60 * kC, 20 * kR});
    ok_ = w_->Add<Button>(Rect::At(0, 0, 10 * kC, kR), G("确定"));
    off_ = w_->Add<Button>(Rect::At(12 * kC, 0, 10 * kC, kR), "off");
    off_->SetEnabled(false);
    tabs_ = w_->Add<Tabs>(Rect::At(0, 2 * kR, 60 * kC, 16 * kR));
    TabPage* one = tabs_->AddPage(G("一"));
    edit_ = one->Add<EditBox>(Rect::At(0, 0, 20 * kC, kR));
    TabPage* two = tabs_->AddPage(G("二"));
    list_ = two->Add<ReportList>(Rect::At(0, 0, 60 * kC, 10 * kR), std::vector<ListColumn>{{"a", 10 * kC}, {"b", 10 * kC}});
    r1_ = w_->Add<RadioButton>(Rect::At(0, 19 * kR, 10 * kC, kR), "r1");
    r2_ = w_->Add<RadioButton>(Rect::At(12 * kC, 19 * kR, 10 * kC, kR), "r2");
    ui_.Show(w_);
  }

  Window* w_;
  Button *ok_, *off_;
  Tabs* tabs_;
  EditBox* edit_;
  ReportList* list_;
  RadioButton *r1_, *r2_;
};

TEST_F(FormTest, TabSkipsDisabledAndHiddenControls) {
  EXPECT_EQ(w_->focus(), ok_);  // the first control that takes the focus
  Press(KeyCode::kTab);
  EXPECT_EQ(w_->focus(), edit_);  // the disabled button and the hidden page are passed
  Press(KeyCode::kTab);
  EXPECT_EQ(w_->focus(), r1_);
  Press(KeyCode::kTab);
  EXPECT_EQ(w_->focus(), r2_);
  // Tab wraps from the last control to the first, and BackTab wraps the other way.
  Press(KeyCode::kTab);
  EXPECT_EQ(w_->focus(), ok_);
  Press(KeyCode::kBackTab);
  EXPECT_EQ(w_->focus(), r2_);
}

TEST_F(FormTest, FunctionKeysPickTabsAndFocusThePage) {
  // F1 stands for the first tab, so F2 selects index 1. The focus moves to a control on the new
  // page, since the old page is hidden.
  Press(KeyCode::kF2);
  EXPECT_EQ(tabs_->selected(), 1u);
  EXPECT_EQ(w_->focus(), list_);
  EXPECT_FALSE(edit_->IsShown());
  Press(KeyCode::kF1);
  EXPECT_EQ(w_->focus(), edit_);
  Press(KeyCode::kF9);  // no ninth tab
  EXPECT_EQ(tabs_->selected(), 0u);
}

TEST_F(FormTest, EnterAndSpacePressButtonsAndCheckRadios) {
  int clicks = 0;
  ok_->on_click = [&] { ++clicks; };
  Press(KeyCode::kEnter);
  ui_.HandleKey(Key::Char(U' '));
  EXPECT_EQ(clicks, 2);
  off_->on_click = [&] { ++clicks; };
  off_->Click();
  EXPECT_EQ(clicks, 2);  // disabled
  r1_->Focus();
  Press(KeyCode::kEnter);
  EXPECT_TRUE(r1_->checked());
  // Checking one radio button unchecks the other; both sit directly in the window.
  r2_->Click();
  EXPECT_TRUE(r2_->checked());
  EXPECT_FALSE(r1_->checked());
}

TEST_F(FormTest, EditBoxTypingDeletingAndPasting) {
  edit_->Focus();
  Type(U"ab\u4E2Dc");
  EXPECT_EQ(edit_->text(), G("ab中c"));
  // Left puts the caret between the Chinese character and c, so Backspace has to remove both bytes
  // of the character in one step.
  Press(KeyCode::kLeft);
  Press(KeyCode::kBackspace);  // the whole GBK character goes
  EXPECT_EQ(edit_->text(), "abc");
  Press(KeyCode::kHome);
  Press(KeyCode::kDelete);
  EXPECT_EQ(edit_->text(), "bc");
  // The edit box takes the pasted text, not the dropped paths in the second argument, and only up
  // to the line end. The caret is at the start after Home and Delete, so "x y" goes before "bc".
  ui_.Paste("x y\r\nsecond line", "/not/dropped");
  EXPECT_EQ(edit_->text(), "x ybc");
  edit_->SetReadOnly(true);
  Type(U"zz");
  EXPECT_EQ(edit_->text(), "x ybc");
}

TEST_F(FormTest, ListKeysMoveTheSelectionAndEnterDoubleClicks) {
  std::vector<std::size_t> clicked;
  list_->on_double_click = [&](std::size_t row) { clicked.push_back(row); };
  Press(KeyCode::kF2);
  Press(KeyCode::kEnter);  // no rows: nothing
  EXPECT_TRUE(clicked.empty());
  // The first row added becomes the selection, without any key.
  for (int i = 0; i < 30; ++i) list_->AddRow({std::to_string(i), G("行")});
  EXPECT_EQ(list_->selected(), 0);
  Press(KeyCode::kDown);
  Press(KeyCode::kDown);
  Press(KeyCode::kEnter);
  Press(KeyCode::kPageDown);
  Press(KeyCode::kEnd);
  Press(KeyCode::kEnter);
  Press(KeyCode::kHome);
  Press(KeyCode::kUp);
  Press(KeyCode::kEnter);
  // Two Downs reach row 2, End reaches 29, and Up on row 0 stays there. PageDown is followed by
  // End, so its step size is not checked.
  EXPECT_EQ(clicked, (std::vector<std::size_t>{2, 29, 0}));
  EXPECT_EQ(list_->Cell(29, 1), G("行"));
  // Reading a row or column out of range gives an empty string.
  EXPECT_EQ(list_->Cell(30, 0), "");
  EXPECT_EQ(list_->Cell(0, 5), "");
}

TEST_F(FormTest, ComboBoxDropsDownItsItems) {
  ComboBox* combo = w_->Add<ComboBox>(Rect::At(30 * kC, 0, 20 * kC, kR), std::vector<std::string>{"one", "two"});
  combo->Focus();
  // The first Down only opens the list; the second moves to "two" and Enter takes it.
  Press(KeyCode::kDown);
  EXPECT_TRUE(combo->dropped());
  Press(KeyCode::kDown);
  Press(KeyCode::kEnter);
  EXPECT_FALSE(combo->dropped());
  EXPECT_EQ(combo->text(), "two");
  // The character lands behind the chosen text, so the caret is at its end after a choice.
  Type(U"!");
  EXPECT_EQ(combo->text(), "two!");  // still editable
  Press(KeyCode::kF4);
  Press(KeyCode::kEscape);  // closes the list, not the window
  EXPECT_FALSE(combo->dropped());
  EXPECT_EQ(ui_.top(), w_);
}

TEST_F(FormTest, TheScreenShowsTitleControlsAndKeyLine) {
  edit_->SetValue(G("中文"));
  const std::string screen = backend_.Screen();
  const std::string first_line = screen.substr(0, screen.find('\n'));
  EXPECT_EQ(first_line, " 窗口");
  EXPECT_NE(screen.find("[ 确定 ]"), std::string::npos);
  EXPECT_NE(screen.find(" F1 一 │ F2 二"), std::string::npos);
  EXPECT_NE(screen.find("中文"), std::string::npos);
  EXPECT_NE(screen.find("( ) r1"), std::string::npos);
  // The key line is the last line of the screen text, so the search starts behind the final line
  // break.
  EXPECT_NE(screen.substr(screen.rfind('\n') + 1).find("F10:退出"), std::string::npos);
}

TEST_F(FormTest, TheDumpListsTheWidgetTree) {
  list_->AddRow({"1", G("一")});
  list_->set_name("rows");
  const std::string dump = backend_.Dump();
  // The size is in pixels, 60 columns by 20 rows: 480x320 means a cell of 8 by 16. The dump is
  // UTF-8, although the title was set as GBK.
  EXPECT_EQ(dump.substr(0, dump.find('\n')), "Window \"窗口\" 480x320");
  EXPECT_NE(dump.find("\n  Button \"确定\"\n  Button \"off\" disabled\n  Tabs selected=0 \"一\"\n"), std::string::npos);
  // Each level indents by two blanks. The list is marked hidden because its page is, and its rows
  // are still listed.
  EXPECT_NE(dump.find("    Page \"二\" hidden\n      List #rows rows=1 selected=0 columns=a|b hidden\n"
                      "        | 1 | 一 |\n"),
            std::string::npos);
  EXPECT_NE(dump.find("  Radio \"r1\"\n"), std::string::npos);
}

TEST_F(FormTest, TooSmallATerminalShowsTheNotice) {
  // The window needs 60 columns and its 20 rows plus two more, for the title and the key line. 59
  // x 22 is one column short.
  ui_.SetScreenCells(59, 22);
  EXPECT_TRUE(ui_.TooSmallFor(w_));
  EXPECT_NE(backend_.Screen().find("终端窗口太小: 需要 60 x 22, 现在 59 x 22"), std::string::npos);
  int clicks = 0;
  ok_->on_click = [&] { ++clicks; };
  Press(KeyCode::kEnter);  // no input reaches a window that is not shown
  EXPECT_EQ(clicks, 0);
  ui_.SetScreenCells(60, 22);
  EXPECT_FALSE(ui_.TooSmallFor(w_));
  EXPECT_EQ(backend_.Screen().find("终端窗口太小"), std::string::npos);
}

TEST_F(UiTest, ResizableWindowsFollowTheScreen) {
  Window* fixed = ui_.NewWindow("fixed", Size{40 * kC, 10 * kR});
  ui_.Show(fixed);
  Window* dialog = ui_.NewWindow("dialog", Size{40 * kC, 10 * kR});
  dialog->SetResizable(true);
  std::vector<Size> seen;
  Size at_creation;
  dialog->on_created = [&] { at_creation = dialog->ClientRect().size(); };
  dialog->on_resized = [&] { seen.push_back(dialog->ClientRect().size()); };
  ui_.ShowModal(dialog);
  // on_created runs before the dialog grows to the screen, so code there sees the size given to
  // NewWindow.
  EXPECT_EQ(at_creation, (Size{40 * kC, 10 * kR}));  // created at its design size
  ui_.SetScreenCells(80, 30);
  ui_.SetScreenCells(80, 30);  // the same size: no event
  ui_.SetScreenCells(30, 30);  // below the minimum: the notice, no new size
  // One event comes from showing the dialog and one from the change to 80 x 30. The client area is
  // two rows less than the screen: 40 gives 38 and 30 gives 28.
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0], (Size{120 * kC, 38 * kR}));  // the default screen, 120 x 40
  EXPECT_EQ(seen[1], (Size{80 * kC, 28 * kR}));
  EXPECT_EQ(fixed->ClientRect().size(), (Size{40 * kC, 10 * kR}));
}

TEST_F(UiTest, DialogsCloseWithEscapeUnlessTheirCaptionButtonsAreOff) {
  Window* main = ui_.NewWindow("main", Size{40 * kC, 10 * kR});
  ui_.Show(main);
  Window* dialog = ui_.NewWindow("dialog", Size{40 * kC, 10 * kR});
  bool allow = false, closed = false;
  dialog->on_closing = [&] { return allow; };
  dialog->on_closed = [&] { closed = true; };
  ui_.ShowModal(dialog);
  Press(KeyCode::kEscape);
  EXPECT_EQ(ui_.top(), dialog);  // refused by on_closing
  // on_closing now agrees, so the next refusal can only come from the missing caption buttons.
  allow = true;
  dialog->SetCaptionButtons(false);
  Press(KeyCode::kEscape);
  EXPECT_EQ(ui_.top(), dialog);  // no caption buttons
  // The key line must not offer Esc while it has no effect.
  EXPECT_EQ(ui_.KeyLine().find("Esc"), std::string::npos);
  dialog->SetCaptionButtons(true);
  Press(KeyCode::kEscape);
  EXPECT_TRUE(closed);
  EXPECT_EQ(ui_.top(), main);
  Press(KeyCode::kEscape);  // Esc does not close a main window
  EXPECT_EQ(ui_.top(), main);
  EXPECT_FALSE(ui_.quitting());
  ui_.Close(main);
  EXPECT_TRUE(ui_.quitting());  // the last window closed
}

TEST_F(UiTest, DropsReachOnlyAnEnabledDropTarget) {
  Window* w = ui_.NewWindow("w", Size{40 * kC, 10 * kR});
  std::vector<std::string> drops;
  w->on_drop = [&](const std::string& p) { drops.push_back(p); };
  ui_.Show(w);
  // Drops are not enabled yet, so this paste must not reach on_drop.
  ui_.Paste("/a.log", "/a.log");
  w->SetDropEnabled(true);
  ui_.Paste("/b.log /c.log", "/b.log\r\n/c.log");
  EXPECT_TRUE(ui_.Drop(w, "/d.log"));
  // on_drop gets the path list in one string, joined by CR LF as it was passed in, not one call
  // for each path.
  EXPECT_EQ(drops, (std::vector<std::string>{"/b.log\r\n/c.log", "/d.log"}));
}

TEST_F(UiTest, MessageBoxesAreAnsweredByScriptInTurn) {
  Window* w = ui_.NewWindow("w", Size{40 * kC, 10 * kR});
  ui_.Show(w);
  // One answer is scripted for two boxes. The first takes kNo; the second finds none left and gets
  // kOk.
  backend_.ScriptAnswers({MessageAnswer::kNo});
  std::vector<MessageAnswer> answers;
  ui_.MessageBox(G("删除?"), G("标题"), MessageIcon::kQuestion, MessageButtons::kYesNo,
                 [&](MessageAnswer a) { answers.push_back(a); });
  ui_.MessageBox(G("好"), std::string(), MessageIcon::kWarning, MessageButtons::kOk,
                 [&](MessageAnswer a) { answers.push_back(a); });
  EXPECT_EQ(answers, (std::vector<MessageAnswer>{MessageAnswer::kNo, MessageAnswer::kOk}));
  ASSERT_EQ(backend_.messages().size(), 2u);
  // Recorded messages hold UTF-8, although the box was given GBK text.
  EXPECT_EQ(backend_.messages()[0].title, "标题");
  EXPECT_EQ(backend_.messages()[0].icon, MessageIcon::kQuestion);
  EXPECT_TRUE(backend_.Showed("好"));
}

TEST(MessageBoxOnScreen, KeysAnswerTheBoxBeforeAnyControl) {
  KeyedBackend backend;
  Ui ui(backend);
  backend.Attach(ui);
  Window* w = ui.NewWindow("w", Size{40 * kC, 10 * kR});
  Button* b = w->Add<Button>(Rect::At(0, 0, 10 * kC, kR), "b");
  int clicks = 0;
  b->on_click = [&] { ++clicks; };
  ui.Show(w);
  // Starts as kYes, which an OK/Cancel box does not offer, so the later check proves that the
  // callback ran.
  MessageAnswer answer = MessageAnswer::kYes;
  ui.MessageBox(G("第一行\r\n第二行"), G("提示"), MessageIcon::kInformation, MessageButtons::kOkCancel,
                [&](MessageAnswer a) { answer = a; });
  const std::string screen = backend.Screen();
  EXPECT_NE(screen.find("提示"), std::string::npos);
  EXPECT_NE(screen.find("(i) 第一行"), std::string::npos);
  EXPECT_NE(screen.find("第二行"), std::string::npos);
  EXPECT_NE(screen.find("[ 确定 ]  [ 取消 ]"), std::string::npos);
  ui.HandleKey(Key::Of(KeyCode::kEscape));
  EXPECT_EQ(answer, MessageAnswer::kCancel);
  EXPECT_EQ(clicks, 0);
  // The box is gone after its answer, so the next Enter reaches the focused button again.
  EXPECT_EQ(ui.current_message(), nullptr);
  ui.HandleKey(Key::Of(KeyCode::kEnter));
  EXPECT_EQ(clicks, 1);
}

TEST_F(UiTest, ConcurrentWorkersHandEveryChangeToTheUiThread) {
  Window* w = ui_.NewWindow("w", Size{40 * kC, 10 * kR});
  ReportList* list = w->Add<ReportList>(Rect::At(0, 0, 40 * kC, 10 * kR), std::vector<ListColumn>{{"n", 80}});
  Label* label = w->Add<Label>(Rect::At(0, 0, 80, 16), "");
  ui_.Show(w);
  constexpr int kWorkers = 4, kRows = 1000;
  std::atomic<int> done{0};
  for (int t = 0; t < kWorkers; ++t) {
    // t is captured by value because the loop changes it while earlier workers still run. The
    // other captures refer to locals of the test, which must outlive the workers.
    ui_.StartWorker([&, t] {
      {
        // The inner scope ends the feeder before the label and the message are posted. 1000 is not
        // a multiple of 64, and still every row must arrive without an explicit flush.
        RowFeeder rows(ui_, list, 64);
        for (int i = 0; i < kRows; ++i) rows.Add({std::to_string(t * kRows + i)});
      }
      ui_.Post([&, t] { label->SetText(std::to_string(t)); });
      ui_.MessageBox("done");
      ++done;
    });
  }
  // Pumping has to go on while the workers run, since their rows, label texts and messages are
  // handled on this thread.
  ASSERT_TRUE(backend_.PumpUntil([&] { return done == kWorkers && backend_.messages().size() == kWorkers; }));
  ui_.JoinWorkers();
  // Handles what is still queued once no worker can add more; only then is the row count final.
  backend_.Pump();
  ASSERT_EQ(list->RowCount(), static_cast<std::size_t>(kWorkers * kRows));
  // Each worker's rows arrive in the order it added them.
  std::vector<int> last(kWorkers, -1);
  for (std::size_t r = 0; r < list->RowCount(); ++r) {
    const int n = std::stoi(list->Cell(r, 0));
    // n is t * 1000 + i, so 2005 is row 5 of worker 2. Rows of different workers may interleave,
    // but within one worker i must rise. Starting at -1 lets row 0 pass. With 4000 rows in total,
    // this also rules out lost and repeated rows.
    EXPECT_GT(n % kRows, last[n / kRows]);
    last[n / kRows] = n % kRows;
  }
}

TEST_F(UiTest, TasksForAClosedWindowAreDropped) {
  Window* main = ui_.NewWindow("main", Size{40 * kC, 10 * kR});
  ui_.Show(main);
  Window* dialog = ui_.NewWindow("dialog", Size{40 * kC, 10 * kR});
  ReportList* list = dialog->Add<ReportList>(Rect::At(0, 0, 80, 80));
  ui_.ShowModal(dialog);
  bool ran = false;
  ui_.PostFor(dialog, [&] { ran = true; });
  {
    RowFeeder rows(ui_, list);
    rows.Add({"x"});
  }
  // Nothing is pumped between posting and destroying, so both the task and the row are still
  // queued here. Pumping afterwards must skip them, as the list they were meant for belonged to
  // the destroyed dialog.
  ui_.Destroy(dialog);
  backend_.Pump();
  EXPECT_FALSE(ran);
  EXPECT_EQ(ui_.FindWindow(main->id()), main);
}

TEST(UiThread, AChangeFromAnotherThreadAborts) {
  HeadlessBackend backend;
  Ui ui(backend);
  Window* w = ui.NewWindow("w", Size{80, 16});
  Label* l = w->Add<Label>(Rect::At(0, 0, 80, 16), "");
  // EXPECT_DEATH runs the statement in a child process, so the abort does not end the test
  // program. The text must match what the child writes to stderr.
  EXPECT_DEATH(std::thread([l] { l->SetText("x"); }).join(), "outside the UI thread");
}

}  // namespace
}  // namespace oryx::ui
