/*
 * Builds the result tables of a log analysis from the parsed records. Each Build function walks
 * the records from 1 to RecordCount, gathers its counts and hands finished rows to the view. All
 * but the status table also register record numbers in an index inside the state, which outlives
 * the call. Nothing here clears those indexes or the crawler cache, so a new run has to start with
 * them empty. The address table also sorts addresses into crawlers and users, which works only
 * once its own index is filled.
 */
#include "tools/logsift/statistics.h"

#include <algorithm>
#include <cctype>

#include "tools/logsift/format.h"
#include "tools/logsift/ip_location.h"

namespace oryx::logsift {

// The name is both the first cell of the table row and the key in state.crawlers; the marker is
// what is looked for in the user agent.
const Crawler kCrawlers[4] = {
    {"\xB0\xD9\xB6\xC8", "Baiduspider"},      // "百度"
    {"\xBA\xC3\xCB\xD1(360)", "360Spider"},   // "好搜(360)"
    {"\xB9\xC8\xB8\xE8", "Googlebot"},        // "谷歌"
    {"\xCB\xD1\xB9\xB7", "Sogou"},            // "搜狗"
};

namespace {

std::string Number(int64_t n) { return std::to_string(n); }

}  // namespace

// ---- crawler health ------------------------------------------------------------------

std::string HealthGrade(int32_t visits, int32_t errors) {
  // Also keeps the division below from running with zero visits.
  if (visits == 0) return "\xCE\xDE\xC8\xCB\xCE\xCA\xBD\xF2";  // "无人问津"
  constexpr double kTolerance = 1e-7;
  // The tolerance puts a rate that sits on a limit into the worse band despite floating-point
  // error: 5 errors in 100 visits is 5%, which is not below 4.9999999, so it falls in the band
  // from 5 to 10.
  const double rate = static_cast<double>(errors) * 100 / visits;
  if (rate <= kTolerance) return "\xD5\xFD\xB3\xA3";                        // "正常"
  if (rate < 5 - kTolerance) return "\xD7\xA2\xD2\xE2";                     // "注意"
  if (rate < 10 - kTolerance) return "\xBE\xAF\xB8\xE6";                    // "警告"
  if (rate < 20 - kTolerance) return "\xC9\xFA\xB2\xA1";                    // "生病"
  if (rate < 40 - kTolerance) return "\xBF\xEC\xCB\xC0\xC1\xCB";            // "快死了"
  if (rate < 60 - kTolerance) return "\xD7\xBC\xB1\xB8\xBB\xF0\xBB\xAF";    // "准备火化"
  return "\xBB\xF0\xBB\xAF\xD6\xD0..";                                      // "火化中.."
}

void BuildCrawlerHealthTable(AnalysisState& state, AnalysisView& view) {
  // One full pass per crawler, so a user agent carrying two markers counts in both rows.
  for (const Crawler& c : kCrawlers) {
    int32_t visits = 0, errors = 0;
    int64_t traffic = 0;
    for (int32_t n = 1; n <= state.RecordCount(); ++n) {
      const AccessLogRecord& r = state.Record(n);
      if (!ContainsText(r.userAgent, c.marker)) continue;
      ++visits;
      // Only failures enter the index, so a crawler's list holds its error records and not all its
      // visits. Status 403 and lower is no error here.
      if (r.status > 403) {
        ++errors;
        state.crawlers.AddRecordToKey(c.name, n);
      }
      traffic += r.bytes;
    }
    view.AddRow(StatList::kHealth,
                {c.name, Number(visits), Number(errors), FormatByteSize(traffic), HealthGrade(visits, errors)});
  }
}

// ---- referrers -----------------------------------------------------------------------

std::string ExtractUrlHost(std::string_view url) {
  const std::size_t slash = url.size() > 8 ? url.find('/', 8) : std::string_view::npos;
  const std::size_t scheme = url.find("://");
  if (scheme != std::string_view::npos) {
    const std::size_t from = scheme + 3;
    if (slash == std::string_view::npos) return std::string(url.substr(from));
    // When "://" appears only after the first slash, as in an address passed as a parameter, from
    // lies beyond slash; the test keeps the unsigned subtraction from wrapping and gives an empty
    // host.
    return slash > from ? std::string(url.substr(from, slash - from)) : std::string();
  }
  return std::string(slash == std::string_view::npos ? url : url.substr(0, slash));
}

std::string ClassifyReferrerHost(std::string_view host) {
  struct Row {
    std::string_view host;
    const char* label;
  };
  static constexpr Row kRows[] = {
      {"www.baidu.com", "\xB0\xD9\xB6\xC8"},                                  // "百度"
      {"snapshot.sogoucdn.com", "\xCB\xD1\xB9\xB7\xBF\xEC\xD5\xD5"},          // "搜狗快照"
      {"cache.baiducontent.com", "\xB0\xD9\xB6\xC8\xBF\xEC\xD5\xD5"},         // "百度快照"
      {"www.google.", "\xB9\xC8\xB8\xE8"},                                    // "谷歌" (any country domain)
      {"www.easou.com", "\xD2\xCB\xCB\xD1"},                                  // "宜搜"
      {"m.sm.cn", "UC\xC9\xF1\xC2\xED"},                                      // "UC神马"
      {"m.baidu.com", "\xB0\xD9\xB6\xC8"},                                    // "百度"
      {"www.so.com", "\xBA\xC3\xCB\xD1"},                                     // "好搜"
      {"m.so.com", "\xBA\xC3\xCB\xD1"},                                       // "好搜"
      {"www.sogou.com", "\xCB\xD1\xB9\xB7"},                                  // "搜狗"
      {"m.sogou.com", "\xCB\xD1\xB9\xB7"},                                    // "搜狗"
      {"c.360webcache.com", "\xBA\xC3\xCB\xD1\xBF\xEC\xD5\xD5"},              // "好搜快照"
      {"127.0.0.1", "\xB1\xBE\xBB\xFAIP"},                                    // "本机IP"
      {"translate.baiducontent.com", "\xB0\xD9\xB6\xC8\xB7\xAD\xD2\xEB"},     // "百度翻译"
      {"webtrans.yodao.com", "\xD3\xD0\xB5\xC0\xB7\xAD\xD2\xEB"},             // "有道翻译"
      {"translate.google.cn", "\xB9\xC8\xB8\xE8\xB7\xAD\xD2\xEB"},            // "谷歌翻译"
      {"cn.bing.com", "\xB1\xD8\xD3\xA6"},                                    // "必应"
      {"fanyi.baidu.com", "\xB0\xD9\xB6\xC8\xB7\xAD\xD2\xEB"},                // "百度翻译"
      {"image.baidu.com", "\xB0\xD9\xB6\xC8\xCD\xBC\xC6\xAC"},                // "百度图片"
      {"webscan.360.cn", "--\xD7\xA2\xD2\xE2" "360\xE4\xAF\xC0\xC0\xC6\xF7\xC0\xB9\xBD\xD8--"},  // "--注意360浏览器拦截--"
      {"safe.baidu.com", "--\xD7\xA2\xD2\xE2\xB0\xD9\xB6\xC8\xC0\xB9\xBD\xD8--"},               // "--注意百度拦截--"
      {"webcache.googleusercontent.com", "\xB9\xC8\xB8\xE8\xBF\xEC\xD5\xD5"},                    // "谷歌快照"
  };
  for (const Row& r : kRows) {
    const bool prefix = r.host.back() == '.';  // the row that takes any country domain
    if (prefix ? host.substr(0, r.host.size()) == r.host : host == r.host) return r.label;
  }
  return std::string();
}

// Highest count first. The sort is stable, so keys with equal counts keep the order in which the
// map handed them out.
std::vector<std::string> SortKeysByCount(EngineMap& counts) {
  std::vector<std::pair<int32_t, std::string>> keyed;
  for (std::string& k : counts.Keys()) {
    // Must be read before the key is moved away on the next line.
    const int32_t c = counts.GetInt(k);
    keyed.emplace_back(c, std::move(k));
  }
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  std::vector<std::string> keys;
  keys.reserve(keyed.size());
  for (auto& k : keyed) keys.push_back(std::move(k.second));
  return keys;
}

void BuildReferrerTable(AnalysisState& state, AnalysisView& view) {
  EngineMap counts;
  for (int32_t n = 1; n <= state.RecordCount(); ++n) {
    const AccessLogRecord& r = state.Record(n);
    if (r.referrer.empty()) continue;
    const std::string host = ExtractUrlHost(r.referrer);
    if (host.empty()) continue;
    // An absent key reads as 0, so the first visit stores 1. These counts order the rows and live
    // only for this call, while state.referrers keeps the record numbers for later listings.
    counts.SetInt(host, counts.GetInt(host) + 1);
    state.referrers.AddRecordToKey(host, n);
  }
  for (const std::string& host : SortKeysByCount(counts))
    view.AddRow(StatList::kReferrers, {host, ClassifyReferrerHost(host), Number(counts.GetInt(host))});
}

// ---- status codes --------------------------------------------------------------------

void BuildStatusTable(AnalysisState& state, AnalysisView& view) {
  // One slot per code, indexed by the code itself; slot 0 stays unused.
  std::vector<int64_t> counts(1001, 0);
  for (int32_t n = 1; n <= state.RecordCount(); ++n) {
    const int32_t s = state.Record(n).status;
    // Codes outside this range get no row and are left out of the total, so the percentages refer
    // to the counted records only. Three codes with one record each show 33.33% each, as the
    // digits are cut.
    if (s >= 1 && s <= 1000) ++counts[static_cast<std::size_t>(s)];
  }
  int64_t total = 0;
  for (int64_t c : counts) total += c;
  for (int32_t s = 1; s <= 1000; ++s) {
    const int64_t c = counts[static_cast<std::size_t>(s)];
    if (c > 0)
      view.AddRow(StatList::kStatus,
                  {Number(s), Number(c), FormatPercent(PercentOf(static_cast<double>(c), static_cast<double>(total)))});
  }
}

// ---- hot requests --------------------------------------------------------------------

std::string TextBetween(std::string_view text, std::string_view left, std::string_view right) {
  // The right mark is searched only behind the left one, so both may be the same text: "GET
  // /a.html HTTP/1.1" between two spaces gives "/a.html". If either is absent the result is empty.
  const std::size_t l = FindText(text, left);
  if (l == std::string_view::npos) return std::string();
  const std::string_view after = text.substr(l + left.size());
  const std::size_t r = FindText(after, right);
  return r == std::string_view::npos ? std::string() : std::string(after.substr(0, r));
}

void BuildHotRequestTable(AnalysisState& state, AnalysisView& view) {
  EngineMap counts;
  for (int32_t n = 1; n <= state.RecordCount(); ++n) {
    const std::string path = TextBetween(state.Record(n).request, " ", " ");
    // A request line without two spaces has no path and is skipped. The query string belongs to
    // the path, so "/a?x=1" and "/a?x=2" get separate rows.
    if (path.empty()) continue;
    state.paths.AddRecordToKey(path, n);
    counts.SetInt(path, counts.GetInt(path) + 1);
  }
  for (const std::string& path : SortKeysByCount(counts))
    view.AddRow(StatList::kHotRequests, {path, Number(counts.GetInt(path))});
}

// ---- addresses -----------------------------------------------------------------------

bool IsStaticResourceRequest(int32_t status, std::string_view request) {
  // Not modified: counted as a static resource whatever the request line says.
  if (status == 304) return true;
  if (request.substr(0, 3) != "GET") return false;
  // The last space ends the address. Searching for the dot backwards from there passes over the
  // one in "HTTP/1.1". With end at 0 there is nothing before it, and end - 1 would wrap.
  const std::size_t end = request.rfind(' ');
  if (end == std::string_view::npos || end == 0) return false;
  const std::size_t dot = request.rfind('.', end - 1);
  if (dot == std::string_view::npos) return false;
  std::string ext(request.substr(dot + 1, end - dot - 1));
  for (char& ch : ext) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  // "GET /js/app.js?v=3 HTTP/1.1" arrives here as "js?v=3" and leaves as "js".
  if (const std::size_t q = ext.find('?'); q != std::string::npos) ext.erase(q);
  if (ext.empty()) return false;
  for (const char* known : {"ico", "js", "css", "png", "gif", "jpeg", "swf", "jpg", "bmp"}) {
    if (ext == known) return true;
  }
  return false;
}

// Judges an address by how few static resources it fetches, since a browser loads the images,
// scripts and styles of a page. The answer is cached at the first call, so state.addresses must be
// complete by then; records added later would not change it.
bool IsCrawlerIp(AnalysisState& state, const std::string& address) {
  if (state.crawler_cache.Exists(address)) return state.crawler_cache.GetBool(address);
  const int32_t list = state.addresses.KeyListNumber(address);
  // A sample of the first 50 records bounds the work for busy addresses.
  const int32_t examined = std::min(50, state.addresses.ListRecordCount(list));
  int32_t statics = 0;
  for (int32_t i = 1; i <= examined; ++i) {
    const int32_t n = state.addresses.KeyRecordAt(list, i);
    if (n < 1 || n > state.RecordCount()) continue;
    const AccessLogRecord& r = state.Record(n);
    if (IsStaticResourceRequest(r.status, r.request)) ++statics;
  }
  // Whole percent, rounded down: 10 of 50 gives 20 and counts as a crawler, 11 of 50 gives 22 and
  // does not. An address without records gets 0 and so also counts as a crawler.
  const int32_t share = examined > 0 ? statics * 100 / examined : 0;
  const bool crawler = share <= 20;
  state.crawler_cache.SetBool(address, crawler);
  return crawler;
}

// Everyone not judged a crawler is a user, so the two counts add up to the number of addresses.
// The percentages are cut separately and may not reach 100: 1 and 2 of 3 show 33.33% and 66.66%.
// An empty list shows 0% twice.
void UpdateCrawlerUserCounts(AnalysisState& state, AnalysisView& view, const std::vector<std::string>& addresses) {
  int64_t crawlers = 0;
  for (const std::string& a : addresses) crawlers += IsCrawlerIp(state, a) ? 1 : 0;
  const int64_t n = static_cast<int64_t>(addresses.size());
  const int64_t users = n - crawlers;
  // "爬虫数量:" and "用户数量:"
  view.SetLabel(SummaryLabel::kCrawlers, "\xC5\xC0\xB3\xE6\xCA\xFD\xC1\xBF:" + Number(crawlers) + " - " +
                                             FormatPercent(PercentOf(static_cast<double>(crawlers), static_cast<double>(n))));
  view.SetLabel(SummaryLabel::kUsers, "\xD3\xC3\xBB\xA7\xCA\xFD\xC1\xBF:" + Number(users) + " - " +
                                          FormatPercent(PercentOf(static_cast<double>(users), static_cast<double>(n))));
}

// Reads state.traffic as the total for the share column and does not compute it, so it has to be
// set before the call.
void BuildIpTable(AnalysisState& state, AnalysisView& view, IpLocator& locator) {
  EngineMap visits, traffic;
  for (int32_t n = 1; n <= state.RecordCount(); ++n) {
    const AccessLogRecord& r = state.Record(n);
    state.addresses.AddRecordToKey(r.ip, n);
    visits.SetInt(r.ip, visits.GetInt(r.ip) + 1);
    // Byte sums are kept as 64-bit values, as one address can pass the int32 range.
    traffic.SetLong(r.ip, traffic.GetLong(r.ip) + r.bytes);
  }
  const std::vector<std::string> addresses = SortKeysByCount(visits);
  // Has to follow the loop above, which fills the index the crawler test samples. It also leaves
  // every address in the cache, so the test in the rows below is a plain cache read.
  UpdateCrawlerUserCounts(state, view, addresses);
  // "  IP总数量:"
  view.SetLabel(SummaryLabel::kAddressCount, "  IP\xD7\xDC\xCA\xFD\xC1\xBF:" + Number(static_cast<int64_t>(addresses.size())));
  for (const std::string& a : addresses) {
    const int64_t bytes = traffic.GetLong(a);
    view.AddRow(StatList::kAddresses,
                {a, locator.LookupIpLocation(a), Number(visits.GetInt(a)), FormatByteSize(bytes),
                 FormatPercent(PercentOf(static_cast<double>(bytes), static_cast<double>(state.traffic))),
                 IsCrawlerIp(state, a) ? "\xD5\xE6" : "\xBC\xD9"});  // "真" / "假"
  }
}

}  // namespace oryx::logsift
