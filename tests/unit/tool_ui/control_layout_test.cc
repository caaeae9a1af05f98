// ControlLayout: anchors, centring, minimum sizes, the frame metric and
// the minimum tracking size, over the headless backend.
#include "tools/common/control_layout.h"

#include <gtest/gtest.h>

#include "tests/unit/tool_ui/ui_fixture.h"
#include "tools/common/ui/controls.h"

namespace oryx::tools {
namespace {

using ui::Rect;

// Each test starts with a new 400 x 300 resizable window. Tests register labels with a
// ControlLayout, resize the window and call Layout() themselves, then compare the resulting
// rectangles.
class LayoutTest : public ui::UiTest {
 protected:
  void SetUp() override {
    w_ = ui_.NewWindow("w", ui::Size{400, 300});
    w_->SetResizable(true);
  }
  ui::Label* Control(const Rect& r) { return w_->Add<ui::Label>(r, "c"); }
  // The window's client size changes as a resize would change it.
  void ResizeTo(int32_t width, int32_t height) { w_->SetRect(Rect{0, 0, width, height}); }

  // Set in SetUp from the pointer NewWindow returns; the fixture never deletes it.
  ui::Window* w_;
};

// The window grows by dx = 100 and dy = 50. An edge pair with only its far side anchored moves as
// a whole, with both sides anchored it stretches, and with neither it stays: "right only" turns
// 10..110 into 110..210, "left and right" into 10..210.
TEST_F(LayoutTest, AnchorsFollowTheWindowsEdges) {
  struct Case {
    const char* what;
    int32_t left, top, right, bottom;
    Rect expected;  // for a window grown by 100 x 50 from 400 x 300
  } cases[] = {
      {"all four: grows both ways", 1, 1, 1, 1, Rect{10, 20, 210, 120}},
      {"left and right: wider", 1, 1, 1, 0, Rect{10, 20, 210, 70}},
      {"right only: moves, keeps its width", 0, 1, 1, 0, Rect{110, 20, 210, 70}},
      {"bottom only: moves down", 1, 0, 0, 1, Rect{10, 70, 110, 120}},
      {"right and bottom: to the corner", 0, 0, 1, 1, Rect{110, 70, 210, 120}},
      {"none: stays", 0, 0, 0, 0, Rect{10, 20, 110, 70}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Undoes the previous case's growth before the new layout attaches. Attaching at 500 x 350
    // would leave no size difference to apply, and the anchored cases would fail.
    ResizeTo(400, 300);
    ControlLayout layout;
    layout.Attach(w_);
    ui::Label* control = Control(Rect{10, 20, 110, 70});
    layout.AddControl(control, c.left, c.top, c.right, c.bottom);
    ResizeTo(500, 350);
    ASSERT_TRUE(layout.Layout());
    EXPECT_EQ(control->rect(), c.expected);
    // Every pass starts from the registered place.
    ASSERT_TRUE(layout.Layout());
    // Shifts added to the current rectangle instead would put the first case at right 310 and
    // bottom 170 here.
    EXPECT_EQ(control->rect(), c.expected);
  }
}

TEST_F(LayoutTest, TheFrameMetricComesOffEveryPass) {
  backend_.set_frame(4);
  ControlLayout layout;
  layout.Attach(w_);
  ui::Label* corner = Control(Rect{300, 250, 380, 280});
  ui::Label* fixed = Control(Rect{10, 10, 50, 30});
  layout.AddControl(corner, 0, 0, 1, 1);
  layout.AddControl(fixed, 0, 0, 0, 0);
  ASSERT_TRUE(layout.Layout());  // at the bound size: dx = dy = -4
  // The window has not changed size, so the whole shift is the frame: 300 - 4 = 296 and 250 - 4 =
  // 246, with width and height kept.
  EXPECT_EQ(corner->rect(), (Rect{296, 246, 376, 276}));
  EXPECT_EQ(fixed->rect(), (Rect{10, 10, 50, 30}));
}

TEST_F(LayoutTest, CentringOnAnotherControl) {
  ControlLayout layout;
  layout.Attach(w_);
  ui::Label* narrow = Control(Rect{100, 100, 140, 110});  // 40 wide, 10 high
  ui::Label* wide = Control(Rect{0, 200, 300, 260});      // 300 wide, 60 high
  ui::Label* a = Control(Rect{0, 0, 100, 20});
  ui::Label* b = Control(Rect{0, 0, 100, 20});
  // After the four anchors come the two minimum sizes, 0 here, and then the reference controls,
  // the same one for both directions.
  layout.AddControl(a, 0, 0, 0, 0, 0, 0, narrow, narrow);
  layout.AddControl(b, 0, 0, 0, 0, 0, 0, wide, wide);
  ASSERT_TRUE(layout.Layout());
  EXPECT_EQ(a->rect(), (Rect{100, 100, 140, 110}));  // narrowed to the reference, at its corner
  // Left is 0 + (300 - 100) / 2 = 100 and top is 200 + (60 - 20) / 2 = 220; the smaller control
  // keeps its own size.
  EXPECT_EQ(b->rect(), (Rect{100, 220, 200, 240}));  // centred
}

TEST_F(LayoutTest, MinimumSizesWidenToTheRightAndDown) {
  ControlLayout layout;
  layout.Attach(w_);
  ui::Label* c = Control(Rect{10, 10, 110, 30});
  layout.AddControl(c, 1, 1, 1, 1, 300, 100);
  ResizeTo(300, 250);  // 100 narrower, 50 lower
  ASSERT_TRUE(layout.Layout());
  // The anchors alone would give right 110 - 100 = 10 and bottom 30 - 50 = -20. The minimums of
  // 300 and 100 are then measured from the unmoved left and top, even though right 310 lies beyond
  // the 300 wide window.
  EXPECT_EQ(c->rect(), (Rect{10, 10, 310, 110}));
}

TEST_F(LayoutTest, EntriesAndTheUnboundCase) {
  ControlLayout unbound;
  EXPECT_FALSE(unbound.Layout());
  EXPECT_EQ(unbound.GetWindow(), nullptr);
  ControlLayout layout;
  layout.Attach(w_);
  EXPECT_EQ(layout.GetWindow(), w_);
  ui::Label* a = Control(Rect{0, 0, 10, 10});
  ui::Label* b = Control(Rect{20, 0, 30, 10});
  layout.AddControl(a);
  layout.AddControl(b, 0, 0, 0, 0);
  // Positions count from 1, because 0 means the control is not in the list.
  EXPECT_EQ(layout.FindControl(b), 2);
  layout.SetControl(a, AnchorRecord{0, 0, 0, 0});  // replaces, keeps the place in the list
  EXPECT_EQ(layout.FindControl(a), 1);
  // Copied before the removal, so that finding a in the copy later shows the two lists are
  // separate.
  ControlLayout copy = layout;
  EXPECT_TRUE(layout.RemoveControl(a));
  EXPECT_FALSE(layout.RemoveControl(a));
  EXPECT_EQ(layout.FindControl(b), 1);
  EXPECT_EQ(copy.FindControl(a), 1);  // copies are deep
  layout.Attach();                    // no window: the list only is cleared
  EXPECT_EQ(layout.FindControl(b), 0);
  EXPECT_EQ(layout.GetWindow(), w_);
  Rect r{1, 2, 11, 22};
  ControlLayout::MoveRect(&r, 5, -2);
  EXPECT_EQ(r, (Rect{6, 0, 16, 20}));
  EXPECT_EQ(ControlLayout::RectWidth(r), 10);
  EXPECT_EQ(ControlLayout::RectHeight(r), 20);
}

TEST_F(LayoutTest, ASubclassedWindowHasAMinimumTrackingSize) {
  ControlLayout layout;
  layout.SetWindow(w_);
  int passed_on = 0;
  // Installed before Subclass so that it becomes the previous procedure; the 7 makes its answer
  // recognisable when Send returns.
  w_->SetProcedure([&](ui::Window&, uint32_t, intptr_t, intptr_t) -> intptr_t {
    ++passed_on;
    return 7;
  });
  // Messages the layout handles itself end here with 0, the rest go on to the earlier procedure.
  // It captures the layout by reference, so the layout must outlive the subclassing.
  const auto routine = [&layout](ui::Window& win, uint32_t m, intptr_t wp, intptr_t lp) -> intptr_t {
    if (layout.FilterMessage(win, m, wp, lp)) return 0;
    return layout.CallPreviousProc(win, m, wp, lp);
  };
  EXPECT_TRUE(static_cast<bool>(layout.Subclass(routine, 800, 600)));
  // An absent width leaves the earlier 800 in place, while the height goes from 600 to 640.
  EXPECT_FALSE(static_cast<bool>(layout.Subclass(routine, std::nullopt, 640)));  // already: only the size
  EXPECT_EQ(w_->MinimumSize(), (ui::Size{800, 640}));
  EXPECT_EQ(w_->Send(1, 0, 0), 7);  // other messages reach the previous procedure
  EXPECT_EQ(passed_on, 1);
  ui_.Show(w_);
  ui_.SetScreenCells(100, 42);
  EXPECT_FALSE(ui_.TooSmallFor(w_));
  // One column fewer is already too small, so 100 columns is the exact bound for a width of 800.
  ui_.SetScreenCells(99, 42);
  EXPECT_TRUE(ui_.TooSmallFor(w_));
  layout.Unsubclass();
  // Without the subclass the minimum is again the size the window was created with.
  EXPECT_EQ(w_->MinimumSize(), (ui::Size{400, 300}));
}

}  // namespace
}  // namespace oryx::tools
