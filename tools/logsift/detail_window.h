// The detail window: one client address's visits, one row per record with
// the gap since the visit before, its user agent and location, loaded on
// a worker thread into a modal dialog whose controls follow its size
// (ControlLayout). "停止加载" ends the load early. The list, as the search
// results, keeps a detail line at its bottom with the selected row's fields
// whole.
//
// Life: Open(key) -> created (controls anchored, caption buttons off, the
// load starts) -> loaded or stopped (caption buttons on, the button shows
// the record count) -> closed (its place kept for the next opening).
// UI thread only, apart from the load itself.
#ifndef ORYX_TOOLS_LOGSIFT_DETAIL_WINDOW_H_
#define ORYX_TOOLS_LOGSIFT_DETAIL_WINDOW_H_

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "tools/common/control_layout.h"
#include "tools/common/ui/controls.h"
#include "tools/common/ui/report_list.h"
#include "tools/common/ui/ui.h"
#include "tools/logsift/analysis.h"

namespace oryx::logsift {

class IpLocator;

// The rows the detail window's list and the result list keep for their
// detail line (a rule and five lines of text).
inline constexpr int32_t kDetailLineRows = 6;

class DetailWindow {
 public:
  // `loaded` runs on the UI thread when a load has ended (or was refused).
  DetailWindow(ui::Ui& ui, AnalysisState& state, IpLocator& locator, std::function<void()> loaded);

  // Destroys an open detail window; for a non-empty key, loads a new one
  // for it as a modal dialog. True when a load started.
  bool Open(const std::string& key);
  // The open window, or null.
  ui::Window* window() const;
  // Asks a running load to stop (the program is ending).
  void Stop() { stop_ = true; }

 private:
  void OnDetailWindowCreated();
  bool OnDetailWindowClosing();
  void OnDetailWindowResized();
  void OnStopLoadingClicked();
  // The load, on its worker thread; it hands every change of `w` (and of
  // `list`, in it) to the UI thread.
  void FillDetailWindow(const std::string& key, ui::Window* w, ui::ReportList* list);

  ui::Ui& ui_;
  AnalysisState& state_;
  IpLocator& locator_;
  std::function<void()> loaded_;
  tools::ControlLayout layout_;
  ui::Rect kept_;  // height 0: none kept
  std::string key_;
  std::atomic<bool> stop_{false};

  uint64_t window_id_ = 0;
  ui::Window* window_ = nullptr;
  ui::ReportList* list_ = nullptr;
  ui::Label* agent_label_ = nullptr;
  ui::Label* location_label_ = nullptr;
  ui::EditBox* agent_ = nullptr;
  ui::EditBox* location_ = nullptr;
  ui::Button* stop_button_ = nullptr;
};

}  // namespace oryx::logsift

#endif  // ORYX_TOOLS_LOGSIFT_DETAIL_WINDOW_H_
