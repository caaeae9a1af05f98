/*
 * Turns dropped log files into one record array and has the statistics tables built from it.
 * RunAnalysis empties the lists and indexes, LoadLogFiles replaces the records and calls
 * LoadLogFile for one path after another, and the table builders then read the shared state.
 * Results reach the window through the view alone. A cancelled run returns before the tables and
 * the elapsed-time label.
 */
#include "tools/logsift/analysis.h"

#include <cmath>
#include <ctime>

#include "tools/logsift/format.h"
#include "tools/logsift/ip_location.h"
#include "tools/logsift/statistics.h"
#include "tools/logsift/text_lines.h"

namespace oryx::logsift {
namespace {

bool Cancelled(const std::atomic<bool>* cancel) { return cancel && cancel->load(std::memory_order_relaxed); }

}  // namespace

int64_t GetUptimeMilliseconds() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

void LoadLogFile(const std::string& path, AnalysisState& state, AnalysisView& view,
                 const std::atomic<bool>* cancel) {
  TextLines lines;
  const int32_t n = lines.LoadBytes(EngineReadTextFile(path));
  std::size_t kept = state.records.size();
  // Makes room for a record per line at once; header lines use no slot, so the resize at the end
  // cuts the surplus.
  state.records.resize(kept + static_cast<std::size_t>(n));
  int32_t last_percent = -1;
  for (int32_t i = 1; i <= n; ++i) {
    if (Cancelled(cancel)) {
      state.records.resize(kept);
      return;
    }
    const std::string_view line = lines.GetLine(i);
    if (!IsAccessLogHeader(line)) {
      AccessLogRecord& r = state.records[kept++];
      // A failed parse may have filled some fields, so the record is reset. It still counts as a
      // visit, with 0 bytes.
      if (!ParseAccessLogLine(line, &r)) r = AccessLogRecord();
      state.traffic += r.bytes;
    }
    const int32_t percent = static_cast<int32_t>(std::lround(static_cast<double>(i) * 100 / n));
    // Reports whole percentages once: 1000 lines give 101 calls, from 0 to 100.
    if (percent != last_percent) {
      last_percent = percent;
      view.SetProgress(percent);
    }
  }
  state.records.resize(kept);
}

void LoadLogFiles(const std::string& paths, AnalysisState& state, AnalysisView& view,
                  const std::atomic<bool>* cancel) {
  state.records.clear();
  state.records.shrink_to_fit();
  state.traffic = 0;
  std::size_t at = 0;
  while (at <= paths.size()) {
    const std::size_t end = paths.find("\r\n", at);
    LoadLogFile(paths.substr(at, end == std::string::npos ? std::string::npos : end - at), state, view, cancel);
    if (end == std::string::npos) break;
    at = end + 2;
  }
  // "总访问次数:" and "总访问流量:"
  view.SetLabel(SummaryLabel::kVisits, "\xD7\xDC\xB7\xC3\xCE\xCA\xB4\xCE\xCA\xFD:" + std::to_string(state.records.size()));
  view.SetLabel(SummaryLabel::kTraffic, "\xD7\xDC\xB7\xC3\xCE\xCA\xC1\xF7\xC1\xBF:" + FormatByteSize(state.traffic));
}

void RunAnalysis(const std::string& paths, AnalysisState& state, AnalysisView& view, IpLocator& locator,
                 const RunOptions& options) {
  for (StatList l : {StatList::kAddresses, StatList::kHotRequests, StatList::kHealth, StatList::kReferrers,
                     StatList::kStatus, StatList::kResults})
    view.ClearList(l);
  state.crawler_cache.Clear();
  // The indexes refer to records by number, and the load below gives those numbers to other
  // records.
  for (KeyIndex* index : {&state.crawlers, &state.referrers, &state.paths, &state.addresses}) index->ClearKeyIndex();
  const int64_t start = options.uptime();
  LoadLogFiles(paths, state, view, options.cancel);
  if (Cancelled(options.cancel)) return;
  BuildCrawlerHealthTable(state, view);
  BuildReferrerTable(state, view);
  BuildStatusTable(state, view);
  BuildHotRequestTable(state, view);
  BuildIpTable(state, view, locator);
  view.SetLabel(SummaryLabel::kElapsed, FormatElapsed(options.uptime() - start));
}

}  // namespace oryx::logsift
