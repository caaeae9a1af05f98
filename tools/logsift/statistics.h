// The statistics tables of an analysis run: crawler health, referrer
// hosts, status codes, hot request paths and client addresses, each built
// from the record array into its list while it registers the records
// under their keys; and the tests and texts the tables use.
//
// The builders run on the analysis worker, in the order RunAnalysis calls
// them. The pure functions may run on any thread.
#ifndef ORYX_TOOLS_LOGSIFT_STATISTICS_H_
#define ORYX_TOOLS_LOGSIFT_STATISTICS_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tools/logsift/analysis.h"

namespace oryx::logsift {

struct Crawler {
  const char* name;    // the row text and the key (GBK)
  const char* marker;  // sought in the user agent
};
// "百度" Baiduspider, "好搜(360)" 360Spider, "谷歌" Googlebot, "搜狗" Sogou.
extern const Crawler kCrawlers[4];

void BuildCrawlerHealthTable(AnalysisState& state, AnalysisView& view);
void BuildReferrerTable(AnalysisState& state, AnalysisView& view);
void BuildStatusTable(AnalysisState& state, AnalysisView& view);
void BuildHotRequestTable(AnalysisState& state, AnalysisView& view);
void BuildIpTable(AnalysisState& state, AnalysisView& view, IpLocator& locator);

// "无人问津" for no visits, else the grade of errors * 100 / visits:
// "正常", "注意", "警告", "生病", "快死了", "准备火化", "火化中..".
std::string HealthGrade(int32_t visits, int32_t errors);
// The host (with its port) of a referrer URL; the whole text when it has
// neither "://" nor a "/" from its ninth byte on.
std::string ExtractUrlHost(std::string_view url);
// The label of a search engine's, translator's or blocker's host; empty
// for any other.
std::string ClassifyReferrerHost(std::string_view host);
// The text between the first `left` and the next `right` after it; empty
// when either is missing.
std::string TextBetween(std::string_view text, std::string_view left, std::string_view right);
// The map's keys by their int count, largest first; equal counts keep the
// order the map hands out its keys.
std::vector<std::string> SortKeysByCount(EngineMap& counts);
// The crawler and user labels for the addresses.
void UpdateCrawlerUserCounts(AnalysisState& state, AnalysisView& view, const std::vector<std::string>& addresses);
// An address whose first (up to) 50 requests hold 20 percent or less of
// static resources is a crawler; cached per run.
bool IsCrawlerIp(AnalysisState& state, const std::string& address);
// A 304, or a GET of a file whose extension is ico, js, css, png, gif,
// jpeg, swf, jpg or bmp (any letter case, a query after it ignored).
bool IsStaticResourceRequest(int32_t status, std::string_view request);

}  // namespace oryx::logsift

#endif  // ORYX_TOOLS_LOGSIFT_STATISTICS_H_
