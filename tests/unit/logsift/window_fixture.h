// logsift's windows on the headless backend over the built core library:
// log files written by the tests, dropped on the main window, and helpers
// that read the controls back in UTF-8.
#ifndef ORYX_TESTS_UNIT_LOGSIFT_WINDOW_FIXTURE_H_
#define ORYX_TESTS_UNIT_LOGSIFT_WINDOW_FIXTURE_H_

#include <stdlib.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "tests/unit/logsift/engine_fixture.h"
#include "tests/unit/logsift/local_zone.h"
#include "tools/common/ui/controls.h"
#include "tools/common/ui/headless.h"
#include "tools/common/ui/report_list.h"
#include "tools/common/ui/text_cells.h"
#include "tools/logsift/analysis_window.h"
#include "tools/logsift/ip_location.h"

namespace oryx::logsift::test {

// Lines of the two logs most tests drop: 3 lines and 5 lines.
inline std::string FirstLog() {
  return "127.0.0.1 - - [10/Oct/2000:10:00:00 +0800] \"GET /index.html HTTP/1.1\" 200 1000 "
         "\"http://www.baidu.com/s?wd=oryx\" \"Mozilla/5.0 Baiduspider\"\r\n"
         "127.0.0.1 - - [10/Oct/2000:10:05:30 +0800] \"GET /missing HTTP/1.1\" 404 331 \"-\" \"Mozilla/5.0 Baiduspider\"\r\n"
         "10.0.0.2 - frank [10/Oct/2000:11:00:00 +0800] \"GET /logo.png HTTP/1.1\" 200 2000 - \"Firefox/99\"\r\n";
}
inline std::string SecondLog() {
  return "10.0.0.2 - - [11/Oct/2000:09:00:00 +0800] \"GET /index.html HTTP/1.1\" 200 500 \"-\" \"Firefox/99\"\r\n"
         "10.0.0.3 - - [11/Oct/2000:09:00:05 +0800] \"GET /missing HTTP/1.1\" 404 100 \"-\" \"Sogou web spider\"\r\n"
         "not a log line\r\n"
         "10.0.0.3 - - [11/Oct/2000:08:59:00 +0800] \"GET /index.html HTTP/1.1\" 200 100 \"-\" \"Sogou web spider\"\r\n"
         "10.0.0.3 - - [12/Oct/2000:11:00:05 +0800] \"POST /form HTTP/1.1\" 500 12 \"http://10.0.0.3/form\" \"Sogou web spider\"\r\n";
}

// A directory of files for one test, removed with it.
class TempDir {
 public:
  TempDir() {
    char tmpl[] = "/tmp/logsift-test-XXXXXX";
    dir_ = mkdtemp(tmpl);
  }
  ~TempDir() {
    for (const std::string& f : files_) std::remove(f.c_str());
    rmdir(dir_.c_str());
  }
  // Writes a file (a UTF-8 name) and returns its path.
  std::string Write(const std::string& name, const std::string& bytes) {
    const std::string path = dir_ + "/" + name;
    std::ofstream(path, std::ios::binary) << bytes;
    files_.push_back(path);
    return path;
  }

 private:
  std::string dir_;
  std::vector<std::string> files_;
};

// An uptime clock that can hold a run at its start: the run asks for the
// time first, and waits there while the gate is closed.
class GatedClock {
 public:
  void Close() {
    std::lock_guard<std::mutex> lock(mu_);
    open_ = false;
  }
  void Open() {
    {
      std::lock_guard<std::mutex> lock(mu_);
      open_ = true;
    }
    cv_.notify_all();
  }
  int64_t operator()() {
    std::unique_lock<std::mutex> lock(mu_);
    cv_.wait(lock, [this] { return open_; });
    const int64_t now = now_;
    now_ += step_;
    return now;
  }
  void set_step(int64_t ms) { step_ = ms; }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool open_ = true;
  int64_t now_ = 1000;
  int64_t step_ = 1234;
};

class WindowTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    backend_.Attach(ui_);
    WindowOptions options;
    options.uptime = [this] { return clock_(); };
    options.hold_listing_after = hold_after_;
    options.settings_path = settings_path_;
    if (start_program_) options.start_program = start_program_;
    app_ = std::make_unique<AnalysisWindow>(ui_, locator_, options);
    app_->Open();
  }
  void TearDown() override {
    clock_.Open();
    app_->Shutdown();
    app_.reset();
    EngineTest::TearDown();
  }

  std::string G(const std::string& utf8) { return ui::Utf8ToGbk(utf8); }
  std::string U(const std::string& gbk) { return ui::GbkToUtf8(gbk); }
  ui::Window* Main() { return app_->window(); }
  ui::ReportList* List(const char* name) {
    ui::Window* w = ui_.top();
    return w ? w->FindAs<ui::ReportList>(name) : nullptr;
  }
  template <class T>
  T* Control(const char* name) {
    return ui_.top()->FindAs<T>(name);
  }
  std::string LabelText(const char* name) { return U(Main()->FindAs<ui::Label>(name)->text()); }
  std::vector<std::string> Row(const char* list, std::size_t row) {
    std::vector<std::string> cells;
    ui::ReportList* l = List(list);
    for (std::size_t c = 0; c < l->columns().size(); ++c) cells.push_back(U(l->Cell(row, c)));
    return cells;
  }
  // Drops the paths (joined with CR LF) and waits for the run's end.
  void DropAndWait(const std::vector<std::string>& paths) {
    std::string joined;
    for (const std::string& p : paths) joined += (joined.empty() ? "" : "\r\n") + G(p);
    ASSERT_TRUE(ui_.Drop(Main(), joined));
    ASSERT_TRUE(WaitIdle());
  }
  bool WaitIdle() {
    return backend_.PumpUntil([this] { return !app_->busy(); });
  }
  // Waits for the n-th message box and returns its text.
  std::string WaitMessage(std::size_t n) {
    backend_.PumpUntil([&] { return backend_.messages().size() >= n; });
    return backend_.messages().size() >= n ? backend_.messages()[n - 1].text : std::string("(no message)");
  }
  void Search(const char* field, const std::string& utf8_text) {
    Control<ui::RadioButton>(field)->Click();
    Control<ui::ComboBox>("text")->SetValue(G(utf8_text));
    Control<ui::Button>("search")->Click();
  }

  ui::HeadlessBackend backend_;
  ui::Ui ui_{backend_};
  IpLocator locator_{{"/nonexistent/qqwry.dat"}};
  GatedClock clock_;
  int32_t hold_after_ = 0;
  std::string settings_path_;      // set before SetUp: the boards' settings file
  ProgramStarter start_program_;  // set before SetUp: what a board starts
  std::unique_ptr<AnalysisWindow> app_;
  TempDir dir_;
};

}  // namespace oryx::logsift::test

#endif  // ORYX_TESTS_UNIT_LOGSIFT_WINDOW_FIXTURE_H_
