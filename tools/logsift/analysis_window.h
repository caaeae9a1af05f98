// logsift's main window: the summary group, the progress bar and six tabs
// of lists (addresses, hot requests, crawler health, referrers, status
// codes, search results) with the search controls. Dropping files starts
// an analysis run; a double-click (Enter) on a row lists the records of
// its key or opens the address's detail window; "搜寻" searches the
// records. Each run, search, key listing and detail load works on a worker
// thread, one at a time: while one is under way a search is refused with
// "正在搜寻中..请稍后操作...", a key listing or detail load with
// "正在查询中,请稍后操作!", and dropping is off.
//
// Life: construct -> Open (the window shows; paths from the command line
// may then be dropped) -> events -> Shutdown (stops and joins the work)
// -> destruction. UI thread only.
#ifndef ORYX_TOOLS_LOGSIFT_ANALYSIS_WINDOW_H_
#define ORYX_TOOLS_LOGSIFT_ANALYSIS_WINDOW_H_

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "tools/common/ui/controls.h"
#include "tools/common/ui/report_list.h"
#include "tools/common/ui/tabs.h"
#include "tools/common/ui/ui.h"
#include "tools/common/spawn.h"
#include "tools/logsift/analysis.h"
#include "tools/logsift/board_settings.h"
#include "tools/logsift/detail_window.h"

namespace oryx::logsift {

class IpLocator;

struct WindowOptions {
  std::function<int64_t()> uptime = GetUptimeMilliseconds;
  // For tests: a key listing that has shown this many rows waits until
  // "停止" is pressed (0: never).
  int32_t hold_listing_after = 0;
  // The picture boards' settings file (empty: the default addresses, no
  // file) and how a board starts xdg-open.
  std::string settings_path;
  ProgramStarter start_program = tools::StartProgram;
};

// The search field of the radio buttons.
enum class SearchField { kNone, kIp, kReferrer, kRequest, kStatus, kUserAgent };

class AnalysisWindow {
 public:
  AnalysisWindow(ui::Ui& ui, IpLocator& locator, WindowOptions options = WindowOptions());
  ~AnalysisWindow();
  AnalysisWindow(const AnalysisWindow&) = delete;
  AnalysisWindow& operator=(const AnalysisWindow&) = delete;

  // Creates and shows the main window.
  void Open();
  ui::Window* window() const { return window_; }
  DetailWindow& detail() { return detail_; }
  const AnalysisState& state() const { return state_; }
  // Stops what runs and waits for it.
  void Shutdown();

  // The handlers, as the window's events call them.
  void OnLogFilesDropped(const std::string& paths);
  void OnSearchClicked();
  void OnStopSearchClicked();
  void OpenDetailWindow(const std::string& key);
  void StartKeyListing(KeyIndex* index, const std::string& key);
  // A click on picture board 1 or 2: its page on the desktop, else a
  // message box with its address.
  void OnBoardClicked(int board);
  // True while a run, search, key listing or detail load is under way.
  bool busy() const { return busy_ != Busy::kNone; }

 private:
  enum class Busy { kNone, kRun, kSearch, kListing, kDetail };
  class View;

  void BuildControls();
  void BeginSearchWork(Busy what);
  // Runs on the UI thread when a search or listing has ended.
  void EndSearchWork(std::string message, bool warning);
  SearchField SelectedField() const;
  // The row of a record for the result list.
  ui::ReportList::Row RecordRow(int32_t n);
  // Waits (with a deadline) until "停止" is pressed.
  void HoldUntilStopped();
  // Workers.
  void SearchRecords(std::string text, SearchField field);
  void ShowRecordsOfKey(KeyIndex* index, std::string key);

  ui::Ui& ui_;
  IpLocator& locator_;
  WindowOptions options_;
  BoardSettings boards_;
  AnalysisState state_;
  DetailWindow detail_;
  Busy busy_ = Busy::kNone;
  std::atomic<bool> stop_requested_{false};
  std::atomic<bool> cancel_{false};
  std::mutex hold_mu_;
  std::condition_variable hold_cv_;

  ui::Window* window_ = nullptr;
  std::array<ui::Label*, 6> labels_{};  // by SummaryLabel
  ui::ProgressBar* progress_ = nullptr;
  ui::Tabs* tabs_ = nullptr;
  std::array<ui::ReportList*, 6> lists_{};  // by StatList
  std::array<ui::RadioButton*, 5> radios_{};
  ui::ComboBox* combo_ = nullptr;
  ui::Button* search_ = nullptr;
  ui::Button* stop_ = nullptr;
};

}  // namespace oryx::logsift

#endif  // ORYX_TOOLS_LOGSIFT_ANALYSIS_WINDOW_H_
