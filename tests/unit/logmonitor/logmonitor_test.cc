// logmonitor: where the follower's console opens, the window in and
// outside a site, and following a log across its archiving rename.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "runtime/host_heap.h"
#include "tools/common/ui/controls.h"
#include "tools/common/ui/headless.h"
#include "tools/common/ui/text_cells.h"
#include "tools/logmonitor/monitor_window.h"
#include "tools/logmonitor/tail_follow.h"

namespace oryx::logmonitor {
namespace {

// A directory for one test, removed with everything in it. In the follower tests it is declared
// before the FileFollower, so it is destroyed after it.
class TempDir {
 public:
  TempDir() {
    // mkdtemp writes the chosen name over the six X's, so the template must be a writable array
    // and not a string literal.
    char tmpl[] = "/tmp/logmonitor-test-XXXXXX";
    dir_ = mkdtemp(tmpl);
  }
  ~TempDir() { std::filesystem::remove_all(dir_); }
  const std::string& path() const { return dir_; }
  void Append(const std::string& rel, const std::string& bytes) {
    const std::string p = dir_ + "/" + rel;
    // Parent directories are made on demand, so appending to a file below a new directory also
    // creates that directory.
    std::filesystem::create_directories(std::filesystem::path(p).parent_path());
    // The stream is a temporary that closes at the end of this statement, so the bytes are in the
    // file before the next Poll.
    std::ofstream(p, std::ios::binary | std::ios::app) << bytes;
  }

 private:
  std::string dir_;
};

TEST(FollowerCommand, OpensWhereTheUserIs) {
  // A tmux session wins even if a display is set, as the first row has both. An empty variable
  // counts as unset, so the last two rows agree.
  struct Case {
    const char* tmux;
    const char* display;
    ConsoleKind kind;
    std::vector<std::string> argv;
  } cases[] = {
      {"/tmp/tmux-0/default,1,0", ":0", ConsoleKind::kTmux,
       {"tmux", "new-window", "--", "/opt/oryx-tail", "-f", "/s/log/请求日志.log"}},
      {nullptr, ":0", ConsoleKind::kTerminalEmulator, {"x-terminal-emulator", "-e", "/opt/oryx-tail", "-f", "/s/log/请求日志.log"}},
      {"", "", ConsoleKind::kThisTerminal, {"/opt/oryx-tail", "-f", "/s/log/请求日志.log"}},
      {nullptr, nullptr, ConsoleKind::kThisTerminal, {"/opt/oryx-tail", "-f", "/s/log/请求日志.log"}},
  };
  for (const Case& c : cases) {
    const ConsoleCommand got = FollowerCommand("/opt/oryx-tail", "/s/log/请求日志.log", c.tmux, c.display);
    EXPECT_EQ(got.kind, c.kind);
    EXPECT_EQ(got.argv, c.argv);
  }
}

TEST(TerminalText, Utf8PassesAndGbkIsConverted) {
  // The carriage return left from a CRLF line end is dropped.
  EXPECT_EQ(TerminalText("[信息] 启动\r"), "[信息] 启动");
  EXPECT_EQ(TerminalText(ui::Utf8ToGbk("[信息] 启动")), "[信息] 启动");
  EXPECT_EQ(TerminalText("plain"), "plain");
}

TEST(FileFollower, LastLinesThenAppendedOnesAcrossTheRename) {
  TempDir dir;
  const std::string log = dir.path() + "/常规日志.log";
  std::string lines;
  for (int i = 1; i <= 12; ++i) lines += "line " + std::to_string(i) + "\r\n";
  // The last line has no line end yet. Start must neither hand it out nor count it among the last
  // three.
  dir.Append("常规日志.log", lines + "part");
  std::vector<std::string> seen;
  // The callback goes through TerminalText, which removes the carriage returns, so the expected
  // lines have none.
  FileFollower f(log, [&](const std::string& l) { seen.push_back(TerminalText(l)); });
  ASSERT_TRUE(f.Start(3));
  EXPECT_EQ(seen, (std::vector<std::string>{"line 10", "line 11", "line 12"}));
  seen.clear();
  // The first bytes complete the line held back since Start: "part" and "ial" arrive as one line.
  dir.Append("常规日志.log", "ial\r\n新的一行\r\n");
  f.Poll();
  EXPECT_EQ(seen, (std::vector<std::string>{"partial", "新的一行"}));
  // The daily archiving: renamed away, a new file begun.
  seen.clear();
  // No Poll runs between this append and the rename, so the follower still has a line to read from
  // the old file before it turns to the new one. The expected order checks that nothing is lost in
  // between.
  dir.Append("常规日志.log", "last of the day\r\n");
  std::filesystem::rename(log, dir.path() + "/常规日志.2026-12-26.log");
  dir.Append("常规日志.log", "first of the day\r\n");
  f.Poll();
  EXPECT_EQ(seen, (std::vector<std::string>{"last of the day", "first of the day"}));
  // Truncated in place: read from the start again.
  seen.clear();
  std::filesystem::resize_file(log, 0);
  // This poll lets the follower see the file at length 0 before it grows again.
  f.Poll();
  dir.Append("常规日志.log", "after\r\n");
  f.Poll();
  EXPECT_EQ(seen, (std::vector<std::string>{"after"}));
}

TEST(FileFollower, AMissingFileIsWaitedFor) {
  TempDir dir;
  std::vector<std::string> seen;
  FileFollower f(dir.path() + "/x.log", [&](const std::string& l) { seen.push_back(l); });
  // A false result is not final: the follower keeps its path, and Poll returns true once the file
  // is there and delivers it from its first line.
  EXPECT_FALSE(f.Start(10));
  EXPECT_FALSE(f.Poll());
  dir.Append("x.log", "now\n");
  EXPECT_TRUE(f.Poll());
  EXPECT_EQ(seen, (std::vector<std::string>{"now"}));
}

class MonitorWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(tools::BindCore(&error)) << error;
    // Counted after the core is bound, so that blocks the binding itself keeps do not look like
    // leaks.
    live_before_ = rt::LiveBlocks();
    backend_.Attach(ui_);
  }
  void TearDown() override {
    // The window goes first, since blocks it still held would be counted as leaked.
    app_.reset();
    EXPECT_EQ(rt::LiveBlocks(), live_before_) << "runtime blocks leaked";
  }
  void Open(const std::string& site) {
    MonitorOptions o;
    // The window takes its paths in GBK, while the tests write theirs in UTF-8.
    o.site_dir = ui::Utf8ToGbk(site);
    o.tool = "/opt/oryx/bin/oryx-tail";
    // Stands in for starting a process: the command is recorded and reported as started, so no
    // console opens.
    o.run = [this](const ConsoleCommand& c, std::string*) {
      runs_.push_back(c.argv);
      return true;
    };
    app_ = std::make_unique<MonitorWindow>(ui_, std::move(o));
    app_->Open();
    backend_.Pump();
  }

  // The order of these members matters: ui_ is built on backend_ and app_ on ui_, and they are
  // destroyed in reverse.
  ui::HeadlessBackend backend_;
  ui::Ui ui_{backend_};
  std::unique_ptr<MonitorWindow> app_;
  std::vector<std::vector<std::string>> runs_;
  size_t live_before_ = 0;
};

TEST_F(MonitorWindowTest, OutsideASiteItSaysSoAndEnds) {
  TempDir dir;
  Open(dir.path());
  ASSERT_EQ(backend_.messages().size(), 1u);
  EXPECT_EQ(backend_.messages()[0].text, "请将本工具放在您的网站根目录下运行!");
  EXPECT_EQ(backend_.messages()[0].title, "请放在网站下");
  EXPECT_TRUE(ui_.quitting());
}

TEST_F(MonitorWindowTest, EachButtonFollowsItsLog) {
  TempDir dir;
  // This configuration file is what makes the directory a site; the test above opens an empty
  // directory and gets the message instead.
  dir.Append("网站/配置.conf", "端口: 8080\n");
  Open(dir.path() + "/网站");
  EXPECT_TRUE(backend_.messages().empty());
  EXPECT_EQ(ui::GbkToUtf8(app_->log_dir()), dir.path() + "/网站/日志/");
  EXPECT_EQ(ui::GbkToUtf8(app_->temp_dir()), dir.path() + "/网站/临时/");
  // "request" is clicked twice, and the second click must start a follower again, which makes four
  // runs.
  const char* buttons[] = {"request", "general", "error", "request"};
  for (const char* b : buttons) app_->window()->FindAs<ui::Button>(b)->Click();
  ASSERT_EQ(runs_.size(), 4u);
  const std::string logs = dir.path() + "/网站/日志/";
  const char* names[] = {"请求日志", "常规日志", "错误日志", "请求日志"};
  // The command is checked from its end, where the tool, "-f" and the log stand, because the words
  // before them depend on the kind of console.
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(runs_[i].back(), logs + names[i] + ".log");
    EXPECT_EQ(runs_[i][runs_[i].size() - 3], "/opt/oryx/bin/oryx-tail");  // never the site's own copy
  }
}

}  // namespace
}  // namespace oryx::logmonitor
