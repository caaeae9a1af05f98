// The analysis state that logsift's tables, searches and detail window
// share, the view they report to, and the analysis run: every line of the
// dropped files parsed into the record array, then the statistics tables
// built from it.
//
// Thread safety: a run fills the state on its worker thread; nothing else
// may touch the state until it ends (the window keeps searches, listings
// and detail loads away while a run is under way, and runs away while they
// are). The view is called on the thread doing the work.
#ifndef ORYX_TOOLS_LOGSIFT_ANALYSIS_H_
#define ORYX_TOOLS_LOGSIFT_ANALYSIS_H_

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tools/logsift/access_log_record.h"
#include "tools/logsift/engine.h"
#include "tools/logsift/key_index.h"

namespace oryx::logsift {

class IpLocator;

// The six result lists of the window, and its summary labels.
enum class StatList { kAddresses, kHotRequests, kHealth, kReferrers, kStatus, kResults };
enum class SummaryLabel { kVisits, kElapsed, kCrawlers, kAddressCount, kTraffic, kUsers };

class AnalysisView {
 public:
  virtual ~AnalysisView() = default;
  virtual void ClearList(StatList list) = 0;
  virtual void AddRow(StatList list, std::vector<std::string> cells) = 0;
  virtual void SetLabel(SummaryLabel label, std::string text) = 0;
  virtual void SetProgress(int32_t percent) = 0;
};

struct AnalysisState {
  // Record n (from 1, in file then line order) is records[n - 1].
  std::vector<AccessLogRecord> records;
  int64_t traffic = 0;  // sum of the records' bytes
  // Each table keys its own records.
  KeyIndex crawlers;
  KeyIndex referrers;
  KeyIndex paths;
  KeyIndex addresses;
  // Client address -> whether it is a crawler; cleared by every run.
  EngineMap crawler_cache;

  const AccessLogRecord& Record(int32_t n) const { return records[static_cast<std::size_t>(n - 1)]; }
  int32_t RecordCount() const { return static_cast<int32_t>(records.size()); }
};

// Milliseconds from CLOCK_MONOTONIC.
int64_t GetUptimeMilliseconds();

struct RunOptions {
  std::function<int64_t()> uptime = GetUptimeMilliseconds;
  // Set to abandon the run between two lines (the program is ending).
  const std::atomic<bool>* cancel = nullptr;
};

// The run over CR LF separated paths (GBK): empties the six lists and the
// indexes, loads the files, builds the tables (crawler health, referrers,
// status codes, hot requests, addresses) and sets the elapsed-time label.
void RunAnalysis(const std::string& paths, AnalysisState& state, AnalysisView& view, IpLocator& locator,
                 const RunOptions& options = RunOptions());

// Replaces the records with those of the files and sets the visits and
// traffic labels.
void LoadLogFiles(const std::string& paths, AnalysisState& state, AnalysisView& view,
                  const std::atomic<bool>* cancel = nullptr);
// Appends one file's lines as records (a line that does not parse becomes
// a fresh record), moving the progress bar as the percentage changes.
void LoadLogFile(const std::string& path, AnalysisState& state, AnalysisView& view,
                 const std::atomic<bool>* cancel = nullptr);

}  // namespace oryx::logsift

#endif  // ORYX_TOOLS_LOGSIFT_ANALYSIS_H_
