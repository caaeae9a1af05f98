// A Ui on the headless backend, with the texts of the tests written in
// UTF-8 and handed to the controls as GBK.
#ifndef ORYX_TESTS_UNIT_TOOL_UI_UI_FIXTURE_H_
#define ORYX_TESTS_UNIT_TOOL_UI_UI_FIXTURE_H_

#include <gtest/gtest.h>

#include <string>

#include "tools/common/ui/headless.h"
#include "tools/common/ui/text_cells.h"
#include "tools/common/ui/ui.h"

namespace oryx::ui {

inline std::string G(const std::string& utf8) { return Utf8ToGbk(utf8); }

// A backend that leaves message boxes on screen for keys or clicks to
// answer.
class KeyedBackend : public HeadlessBackend {
 public:
  void MessageQueued(Ui&) override {}
};

class UiTest : public ::testing::Test {
 protected:
  UiTest() : ui_(backend_) { backend_.Attach(ui_); }

  void Press(KeyCode code) { ui_.HandleKey(Key::Of(code)); }
  void Type(const std::u32string& text) {
    for (char32_t c : text) ui_.HandleKey(Key::Char(c));
  }

  HeadlessBackend backend_;
  Ui ui_;
};

}  // namespace oryx::ui

#endif  // ORYX_TESTS_UNIT_TOOL_UI_UI_FIXTURE_H_
