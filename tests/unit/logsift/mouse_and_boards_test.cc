// logsift driven by the mouse on the headless backend (the reports a
// terminal sends): tabs, double-clicks on rows, the picture boards and
// their settings file, and the detail line that shows a long field whole.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

#include "tests/unit/logsift/window_fixture.h"
#include "tools/common/ui/tabs.h"
#include "tools/logsift/board_settings.h"

namespace oryx::logsift::test {
namespace {

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The screen without blanks and line ends, so a wrapped text reads whole.
std::string Squeezed(const std::string& screen) {
  std::string out;
  for (char c : screen) {
    if (c != ' ' && c != '\n') out += c;
  }
  return out;
}

// Screen rows of the main window: the title line, the summary group (the
// progress bar and the boards on row 4), the tab titles on row 6, then the
// page: a list's header on row 7, its rows from row 8.
TEST_F(WindowTest, ClicksPickTabsAndADoubleClickOpensTheDetailWindow) {
  DropAndWait({dir_.Write("a.log", FirstLog()), dir_.Write("b.log", SecondLog())});
  backend_.Click(16, 6);  // " F2 热门请求 " follows " F1 基本统计 │"
  EXPECT_EQ(Control<ui::Tabs>("tabs")->selected(), 1u);
  EXPECT_EQ(ui_.top()->focus(), List("requests"));
  backend_.Click(2, 6);
  EXPECT_EQ(Control<ui::Tabs>("tabs")->selected(), 0u);
  backend_.Click(3, 9);  // one click selects the second address
  EXPECT_EQ(List("addresses")->selected(), 1);
  EXPECT_EQ(ui_.top(), Main());
  backend_.DoubleClick(3, 8);  // the first: 10.0.0.3
  ASSERT_TRUE(WaitIdle());
  ASSERT_NE(ui_.top(), Main());
  EXPECT_EQ(U(ui_.top()->title()), "查看[10.0.0.3]详细访问!");
  EXPECT_EQ(List("detail")->RowCount(), 3u);
}

TEST_F(WindowTest, TheDetailLineShowsALongReferrerWhole) {
  std::string referrer = "http://www.example.com/";
  while (referrer.size() < 300) referrer += "abcdefghij";
  referrer.resize(300);
  DropAndWait({dir_.Write("long.log", "10.1.1.1 - - [10/Oct/2000:10:00:00 +0800] \"GET /a HTTP/1.1\" 200 5 \"" +
                                          referrer + "\" \"Mozilla/5.0 (X11; Linux x86_64)\"\r\n")});
  app_->OpenDetailWindow(G("10.1.1.1"));
  ASSERT_TRUE(WaitIdle());
  ui::ReportList* detail = List("detail");
  ASSERT_EQ(detail->RowCount(), 1u);
  EXPECT_NE(U(detail->DetailText()).find("来路:" + referrer), std::string::npos);
  const std::string screen = backend_.Screen();
  EXPECT_EQ(screen.find(referrer), std::string::npos);  // cut in its column ...
  EXPECT_NE(Squeezed(screen).find(referrer), std::string::npos) << screen;  // ... whole in the detail line
  ui_.HandleKey(ui::Key::Of(ui::KeyCode::kEscape));
  // The search results keep a detail line too.
  Control<ui::Tabs>("tabs")->Select(5);
  Search("field2", "abcdefghij");
  EXPECT_EQ(WaitMessage(1), "共找到:1条记录!");
  EXPECT_NE(Squeezed(backend_.Screen()).find(referrer + "访问次数:1HTTP状态码:200浏览器信息:Mozilla/5.0(X11;Linuxx86_64)"), std::string::npos)
      << backend_.Screen();
}

// A blank environment for the desktop test, restored afterwards.
class DesktopEnv {
 public:
  explicit DesktopEnv(const char* display) {
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
      const char* v = getenv(name);
      saved_.emplace_back(name, v ? std::optional<std::string>(v) : std::nullopt);
      unsetenv(name);
    }
    if (display) setenv("DISPLAY", display, 1);
  }
  ~DesktopEnv() {
    for (const auto& [name, value] : saved_) {
      if (value) {
        setenv(name.c_str(), value->c_str(), 1);
      } else {
        unsetenv(name.c_str());
      }
    }
  }

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

class BoardsTest : public WindowTest {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/logsift-boards-XXXXXX";
    home_ = mkdtemp(tmpl);
    settings_path_ = home_ + "/cfg/oryx/logsift/settings.json";
    start_program_ = [this](const std::vector<std::string>& argv, std::string* error) {
      started_.push_back(argv);
      if (fail_start_) *error = "xdg-open: No such file or directory";
      return !fail_start_;
    };
    WindowTest::SetUp();
  }
  void TearDown() override {
    WindowTest::TearDown();
    std::filesystem::remove_all(home_);
  }
  std::string home_;
  std::vector<std::vector<std::string>> started_;
  bool fail_start_ = false;
};

TEST_F(BoardsTest, TheFirstStartWritesTheDefaultsAndABoardShowsItsAddress) {
  const std::string written = ReadFile(settings_path_);
  EXPECT_NE(written.find("\"board1-url\" : \"http://localhost/\""), std::string::npos) << written;
  EXPECT_NE(written.find("\"board2-url\" : \"http://localhost:8080/\""), std::string::npos) << written;
  EXPECT_EQ(std::filesystem::status(home_ + "/cfg/oryx/logsift").permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_all);
  {
    DesktopEnv none(nullptr);
    backend_.Click(90, 4);  // board 2
    EXPECT_EQ(WaitMessage(1), "http://localhost:8080/");
    EXPECT_TRUE(started_.empty());
  }
  {
    DesktopEnv desktop(":99");
    backend_.Click(80, 4);  // board 1
    EXPECT_EQ(started_, (std::vector<std::vector<std::string>>{{"xdg-open", "http://localhost/"}}));
    EXPECT_EQ(backend_.messages().size(), 1u);
    fail_start_ = true;
    backend_.Click(80, 4);
    EXPECT_EQ(WaitMessage(2), "http://localhost/\r\nxdg-open: No such file or directory");
  }
  backend_.Click(75, 4);  // beside the boards: nothing
  EXPECT_EQ(backend_.messages().size(), 2u);
}

TEST(LoadBoardSettings, FilesOfEveryShape) {
  char tmpl[] = "/tmp/logsift-settings-XXXXXX";
  const std::string dir = mkdtemp(tmpl);
  struct Case {
    const char* what;
    const char* file;  // null: no file
    const char* board1;
    const char* board2;
  } cases[] = {
      {"no file: the defaults, written", nullptr, kDefaultBoard1Url, kDefaultBoard2Url},
      {"both addresses", "{\"board1-url\": \"http://a.test/\", \"board2-url\": \"file:///srv/中.html\"}",
       "http://a.test/", "file:///srv/中.html"},
      {"a missing key and one that is no text", "{\"board2-url\": 7, \"other\": 1}", kDefaultBoard1Url,
       kDefaultBoard2Url},
      {"no JSON: the defaults, the file kept", "board1-url = x", kDefaultBoard1Url, kDefaultBoard2Url},
      {"a JSON array", "[\"http://a.test/\"]", kDefaultBoard1Url, kDefaultBoard2Url},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = dir + "/settings.json";
    std::filesystem::remove(path);
    if (c.file) std::ofstream(path) << c.file;
    const BoardSettings s = LoadBoardSettings(path);
    EXPECT_EQ(s.board1_url, c.board1);
    EXPECT_EQ(s.board2_url, c.board2);
    if (c.file) {
      EXPECT_EQ(ReadFile(path), c.file);
    } else {
      EXPECT_EQ(LoadBoardSettings(path).board2_url, kDefaultBoard2Url);
      EXPECT_NE(ReadFile(path).find("board1-url"), std::string::npos);
    }
  }
  EXPECT_EQ(LoadBoardSettings("").board1_url, kDefaultBoard1Url);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace oryx::logsift::test
