// The key index, the engine's time and file commands, and the statistics
// builders over records, through the core the binding unpacks.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <memory>

#include "binding/binding.h"
#include "tests/unit/logsift/engine_fixture.h"
#include "tests/unit/logsift/local_zone.h"
#include "tools/common/ui/text_cells.h"
#include "tools/logsift/analysis.h"
#include "tools/logsift/ip_location.h"
#include "tools/logsift/statistics.h"

namespace oryx::logsift {
namespace {

// Hand-made records go into an AnalysisState, the statistics builders run over them, and the rows
// and labels they report are compared with readable text. The program's texts are GBK, so Recorder
// passes what it is given through U to match the UTF-8 literals here. Builders also leave record
// numbers in the state's key indexes, and the crawler check reads the address index, which has to
// be filled first. The state lives between the engine's set-up and tear-down. Other tests call the
// key index, the engine commands and the binding directly.
std::string U(const std::string& gbk) { return ui::GbkToUtf8(gbk); }

// What the builders report, by list.
class Recorder : public AnalysisView {
 public:
  // Empties the rows of an earlier run, so a builder that clears its list first can run twice
  // without doubling them.
  void ClearList(StatList l) override { rows[l].clear(); }
  // The cells arrive by value, so they can be converted in place and then moved into the list.
  void AddRow(StatList l, std::vector<std::string> cells) override {
    for (std::string& c : cells) c = U(c);
    rows[l].push_back(std::move(cells));
  }
  void SetLabel(SummaryLabel l, std::string text) override { labels[l] = U(text); }
  void SetProgress(int32_t percent) override { progress.push_back(percent); }

  // Reading a list that was not reported creates an empty one, so tests assert the size before
  // they index into it.
  std::map<StatList, std::vector<std::vector<std::string>>> rows;
  std::map<SummaryLabel, std::string> labels;
  std::vector<int32_t> progress;
};

class TablesTest : public test::EngineTest {
 protected:
  // The state's maps and lists go back to the engine before the ledger is
  // checked.
  void SetUp() override {
    // The engine must be up before the state is built, because the state's maps and lists come
    // from it.
    EngineTest::SetUp();
    state_ = std::make_unique<AnalysisState>();
  }
  void TearDown() override {
    state_.reset();
    EngineTest::TearDown();
  }

  // Appends one record as if a line had been parsed. Records are numbered from 1 in the order of
  // these calls, and the indexes store those numbers. The returned reference is to the stored
  // record, not to the local one.
  AccessLogRecord& Add(const std::string& ip, const std::string& request, int16_t status, int64_t bytes,
                       const std::string& referrer = "", const std::string& agent = "") {
    AccessLogRecord r;
    r.ip = ip;
    r.request = request;
    r.status = status;
    r.bytes = bytes;
    r.referrer = referrer;
    r.userAgent = agent;
    state_->records.push_back(r);
    // The total has to grow with the records: the address table divides by it to get each
    // address's share.
    state_->traffic += bytes;
    return state_->records.back();
  }
  // Fills the address index alone, for tests that ask IsCrawlerIp without building the address
  // table first.
  void IndexAddresses() {
    for (int32_t n = 1; n <= state_->RecordCount(); ++n) state_->addresses.AddRecordToKey(state_->Record(n).ip, n);
  }

  // Held by pointer so that TearDown can end its life while the engine still runs; a plain member
  // would outlive the engine's tear-down.
  std::unique_ptr<AnalysisState> state_;
  Recorder view_;
};

TEST_F(TablesTest, KeyIndexKeepsListsInOrder) {
  KeyIndex index;
  index.AddRecordToKey("b", 4);
  index.AddRecordToKey("a", 1);
  index.AddRecordToKey("b", 9);
  index.AddRecordToKey("", 2);  // the empty key is a key too
  // Lists are numbered from 1 by the first appearance of their key, not by sorting: "b" came
  // first. An unknown key gives 0.
  EXPECT_EQ(index.KeyListNumber("b"), 1);
  EXPECT_EQ(index.KeyListNumber("a"), 2);
  EXPECT_EQ(index.KeyListNumber("zz"), 0);
  EXPECT_EQ(index.KeyRecordCount("b"), 2);
  EXPECT_EQ(index.KeyRecordCount(""), 1);
  EXPECT_EQ(index.KeyRecordCount("zz"), 0);
  // The arguments are the list number and the position in that list, both from 1; records keep the
  // order in which they were added.
  EXPECT_EQ(index.KeyRecordAt(1, 1), 4);
  EXPECT_EQ(index.KeyRecordAt(1, 2), 9);
  EXPECT_EQ(index.KeyRecordAt(1, 3), 0);
  // List 0 holds nothing, so the result of KeyListNumber can be passed on without a check for an
  // unknown key.
  EXPECT_EQ(index.KeyRecordAt(0, 1), 0);
  EXPECT_EQ(index.KeyRecordAt(5, 1), 0);
  index.ClearKeyIndex();
  EXPECT_EQ(index.KeyRecordCount("b"), 0);
  index.AddRecordToKey("a", 7);
  // Clearing also restarts the numbering: "a" was list 2 and is now list 1, so list numbers must
  // not be kept across a clear.
  EXPECT_EQ(index.KeyListNumber("a"), 1);
}

TEST_F(TablesTest, EqualCountsKeepTheMapsKeyOrder) {
  EngineMap counts;
  const char* const keys[] = {"k1", "k2", "k3", "k4", "k5", "k6", "k7", "k8"};
  // Even-numbered keys get 5 and odd-numbered ones 3, which leaves two groups of four ties.
  for (int i = 0; i < 8; ++i) counts.SetInt(keys[i], i % 2 ? 5 : 3);
  // The expected order is taken from the map itself, since the order in which it hands out keys
  // need not be the order of insertion.
  std::vector<std::string> handed_out = counts.Keys();
  std::vector<std::string> fives, threes;
  for (const std::string& k : handed_out) (counts.GetInt(k) == 5 ? fives : threes).push_back(k);
  // The larger count comes first, and within a count nothing is reordered, so the sort must be
  // stable.
  std::vector<std::string> want = fives;
  want.insert(want.end(), threes.begin(), threes.end());
  EXPECT_EQ(SortKeysByCount(counts), want);
}

TEST_F(TablesTest, TheEngineFormatsLocalTimesAndReadsFiles) {
  const int64_t t = 971157336;  // 2000-10-10 05:55:36 UTC
  // The instant is turned into a local date before it is formatted: 05:55:36 UTC plus eight hours.
  EXPECT_EQ(EngineTimeToString(LocalOleDate(t), "%Y-%m-%d %T"), "2000-10-10 13:55:36");
  // mkdtemp writes the chosen name over the X's, so this must be a writable array and not a
  // pointer to a literal.
  char dir[] = "/tmp/logsift-file-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string path = std::string(dir) + "/u.log";
  std::ofstream(path, std::ios::binary) << "\xEF\xBB\xBF" "a \xE6\xB5\x8F\xE8\xA7\x88\xE5\x99\xA8\n";  // BOM, "a 浏览器"
  // The engine drops the BOM and returns GBK; U brings the text back to UTF-8 for the comparison.
  EXPECT_EQ(U(EngineReadTextFile(path)), "a 浏览器\n");
  // A missing file reads as empty text, so a caller cannot tell it from an empty file by the
  // result.
  EXPECT_EQ(EngineReadTextFile(std::string(dir) + "/missing.log"), "");
  // rmdir removes an empty directory, so the file has to go first.
  std::remove(path.c_str());
  rmdir(dir);
}

// logsift carries the 638-command revision of the binding: a number of the
// later commands reaches nothing and leaves the result as it was.
TEST_F(TablesTest, TheBindingIsTheEarlierRevision) {
  EXPECT_EQ(binding::CommandCount(), 638);
  EXPECT_TRUE(binding::CoreBound());
  EXPECT_NE(binding::Command(kReadStringFile), nullptr);
  EXPECT_EQ(binding::Command(657), nullptr);  // oryx_httpserverGetPointAddr in the later revision
  HostArg result{};
  // A marker value: a call that wrote anything at all, even a zero, would change it.
  result.value.i32 = 77;
  CallEngine(657, &result, 0, nullptr);
  EXPECT_EQ(result.value.i32, 77);
}

TEST_F(TablesTest, CrawlerTestLooksAtFiftyRequests) {
  // An address counts as a crawler when static files make up at most 20 percent of its first 50
  // requests. The second row pins the limit of 50: 11 of 50 is 22 percent, a user, while 11 of all
  // 60 would be 18 percent, a crawler.
  struct Case {
    const char* ip;
    int requests, statics;
    bool crawler;
  } cases[] = {
      {"1.1.1.1", 60, 10, true},   // 10 of the first 50: 20 percent
      {"2.2.2.2", 60, 11, false},  // 22 percent
      {"3.3.3.3", 4, 1, false},    // 25 percent
      {"4.4.4.4", 3, 0, true},
  };
  for (const Case& c : cases) {
    // The static requests are added first, so that they all fall within the first 50.
    for (int i = 0; i < c.requests; ++i)
      Add(c.ip, i < c.statics ? "GET /p" + std::to_string(i) + ".png HTTP/1.1" : "GET /page HTTP/1.1", 200, 1);
  }
  IndexAddresses();
  for (const Case& c : cases) EXPECT_EQ(IsCrawlerIp(*state_, c.ip), c.crawler) << c.ip;
  // The answer is kept for the run.
  for (AccessLogRecord& r : state_->records) r.request = "GET /x.css HTTP/1.1";
  // A new count would now find 100 percent static files and answer false. The loop above had to
  // ask first, for there to be an answer to keep.
  EXPECT_TRUE(IsCrawlerIp(*state_, "1.1.1.1"));
}

TEST_F(TablesTest, HealthCountsErrorsAbove403AndRegistersThem) {
  Add("1.1.1.1", "GET / HTTP/1.1", 200, 100, "", "Mozilla Baiduspider/2.0");
  Add("1.1.1.1", "GET /f HTTP/1.1", 403, 100, "", "Baiduspider");
  Add("1.1.1.1", "GET /g HTTP/1.1", 404, 100, "", "Baiduspider");
  Add("1.1.1.1", "GET /h HTTP/1.1", 500, 2000, "", "Baiduspider");
  Add("2.2.2.2", "GET / HTTP/1.1", 200, 1, "", "Googlebot");
  Add("3.3.3.3", "GET / HTTP/1.1", 404, 1, "", "baiduspider");  // other letter case: no crawler
  BuildCrawlerHealthTable(*state_, view_);
  const auto& rows = view_.rows[StatList::kHealth];
  ASSERT_EQ(rows.size(), 4u);
  // Four visits, of which 404 and 500 are errors and 403 is not. The traffic is 2300 bytes, or
  // 2.246 KB, and is cut to 2.24 rather than rounded.
  EXPECT_EQ(rows[0], (std::vector<std::string>{"百度", "4", "2", "2.24 KB", "准备火化"}));
  // A crawler without visits still gets its row, with its own verdict.
  EXPECT_EQ(rows[1], (std::vector<std::string>{"好搜(360)", "0", "0", "0 字节", "无人问津"}));
  EXPECT_EQ(rows[2], (std::vector<std::string>{"谷歌", "1", "0", "1 字节", "正常"}));
  EXPECT_EQ(rows[3][0], "搜狗");
  // Index keys stay in GBK, since Recorder converts what it is shown and not the state; hence the
  // raw bytes here.
  const std::string baidu = "\xB0\xD9\xB6\xC8";
  // The index takes the error records and not all four visits; the first of them is record 3, the
  // 404.
  EXPECT_EQ(state_->crawlers.KeyRecordCount(baidu), 2);
  EXPECT_EQ(state_->crawlers.KeyRecordAt(state_->crawlers.KeyListNumber(baidu), 1), 3);
}

TEST_F(TablesTest, ReferrerHostsStatusCodesAndPaths) {
  Add("1.1.1.1", "GET /a HTTP/1.1", 200, 1, "http://www.baidu.com/s?wd=1");
  Add("1.1.1.1", "GET /a HTTP/1.1", 404, 1, "http://www.baidu.com/s?wd=2");
  Add("1.1.1.1", "GET /b HTTP/1.1", 200, 1, "-");
  Add("1.1.1.1", "GET /c", 0, 1, "");  // an empty referrer, a one-space request, status 0
  Add("1.1.1.1", "GET /a HTTP/1.1", 1001, 1, "http://h:8080/x");
  BuildReferrerTable(*state_, view_);
  BuildStatusTable(*state_, view_);
  BuildHotRequestTable(*state_, view_);
  const auto& refs = view_.rows[StatList::kReferrers];
  // Five records give three hosts: two share one, the dash is a host of its own, and the empty
  // referrer is left out.
  ASSERT_EQ(refs.size(), 3u);
  EXPECT_EQ(refs[0], (std::vector<std::string>{"www.baidu.com", "百度", "2"}));
  // Two hosts tie at one visit, and ties follow the engine map's order, so they are looked up by
  // name and not by position.
  std::map<std::string, std::vector<std::string>> by_host;
  for (const auto& r : refs) by_host[r[0]] = r;
  EXPECT_EQ(by_host["-"], (std::vector<std::string>{"-", "", "1"}));
  // The port stays part of the host.
  EXPECT_EQ(by_host["h:8080"], (std::vector<std::string>{"h:8080", "", "1"}));
  // Status 0 and 1001 are not counted; percentages of what is.
  EXPECT_EQ(view_.rows[StatList::kStatus],
            (std::vector<std::vector<std::string>>{{"200", "2", "66.66%"}, {"404", "1", "33.33%"}}));
  const auto& paths = view_.rows[StatList::kHotRequests];
  // "GET /c" has no second space to end its path, so it is not counted.
  ASSERT_EQ(paths.size(), 2u);
  // Status plays no part here: the 200, the 404 and the 1001 for this path all count.
  EXPECT_EQ(paths[0], (std::vector<std::string>{"/a", "3"}));
  EXPECT_EQ(paths[1], (std::vector<std::string>{"/b", "1"}));
  EXPECT_EQ(state_->paths.KeyRecordCount("/a"), 3);
  EXPECT_EQ(state_->referrers.KeyRecordCount("www.baidu.com"), 2);
}

// Each table keys its own records: an address that is also a referrer
// host (or a path) keeps only its own visits.
TEST_F(TablesTest, AnAddressThatIsAlsoAReferrerHostCountsItsOwnVisits) {
  Add("127.0.0.1", "GET /a.png HTTP/1.1", 200, 10, "http://127.0.0.1/start");
  Add("10.0.0.1", "GET /b HTTP/1.1", 200, 10, "http://127.0.0.1/start");
  Add("10.0.0.1", "GET /c HTTP/1.1", 200, 10, "http://127.0.0.1/x");
  // No database exists at this path, so the result does not depend on what is installed on the
  // machine.
  IpLocator locator({"/nonexistent/qqwry.dat"});
  BuildCrawlerHealthTable(*state_, view_);
  BuildReferrerTable(*state_, view_);
  BuildStatusTable(*state_, view_);
  BuildHotRequestTable(*state_, view_);
  // This also fills the address index that IsCrawlerIp reads below, so no call to IndexAddresses
  // is needed.
  BuildIpTable(*state_, view_, locator);
  // With one index for all tables, the three referrer entries and the single visit would land in
  // the same list.
  EXPECT_EQ(state_->referrers.KeyRecordCount("127.0.0.1"), 3);
  EXPECT_EQ(state_->addresses.KeyRecordCount("127.0.0.1"), 1);
  EXPECT_EQ(state_->addresses.KeyRecordAt(state_->addresses.KeyListNumber("127.0.0.1"), 1), 1);
  // Its one request is a picture: 100 percent static, a user.
  EXPECT_FALSE(IsCrawlerIp(*state_, "127.0.0.1"));
  EXPECT_EQ(view_.rows[StatList::kReferrers][0], (std::vector<std::string>{"127.0.0.1", "本机IP", "3"}));
}

TEST_F(TablesTest, AddressTableWithLocationsSharesAndCrawlers) {
  Add("1.1.1.1", "GET / HTTP/1.1", 200, 300);
  Add("1.1.1.1", "GET /x.css HTTP/1.1", 200, 100);
  Add("", "", 0, 0);  // a line that did not parse
  Add("2.2.2.2", "GET / HTTP/1.1", 200, 200);
  IpLocator locator({"/nonexistent/qqwry.dat"});
  BuildIpTable(*state_, view_, locator);
  const auto& rows = view_.rows[StatList::kAddresses];
  ASSERT_EQ(rows.size(), 3u);
  const std::string missing = U(kIpDatabaseMissing);
  // The share is of traffic, not of requests: 400 of 600 bytes, cut to 66.66, where 2 of 4
  // requests would be 50. One stylesheet in two requests is 50 percent static, so this is no
  // crawler.
  EXPECT_EQ(rows[0], (std::vector<std::string>{"1.1.1.1", missing, "2", "400 字节", "66.66%", "假"}));
  std::map<std::string, std::vector<std::string>> by_ip;
  for (const auto& r : rows) by_ip[r[0]] = r;
  // The unparsed line keeps its row under the empty address. Its empty request is no static file,
  // so it passes as a crawler.
  EXPECT_EQ(by_ip[""], (std::vector<std::string>{"", missing, "1", "0 字节", "0%", "真"}));
  EXPECT_EQ(by_ip["2.2.2.2"], (std::vector<std::string>{"2.2.2.2", missing, "1", "200 字节", "33.33%", "真"}));
  EXPECT_EQ(view_.labels[SummaryLabel::kAddressCount], "  IP总数量:3");
  // Here the percentage is of addresses, unlike the rows: two of three, the empty one included.
  EXPECT_EQ(view_.labels[SummaryLabel::kCrawlers], "爬虫数量:2 - 66.66%");
  EXPECT_EQ(view_.labels[SummaryLabel::kUsers], "用户数量:1 - 33.33%");
}

TEST_F(TablesTest, NoAddressesGiveZeroPercent) {
  IpLocator locator({"/nonexistent/qqwry.dat"});
  BuildIpTable(*state_, view_, locator);
  // Without addresses the divisor is 0, and the labels must still show a plain 0%.
  EXPECT_EQ(view_.labels[SummaryLabel::kCrawlers], "爬虫数量:0 - 0%");
  EXPECT_EQ(view_.labels[SummaryLabel::kUsers], "用户数量:0 - 0%");
}

}  // namespace
}  // namespace oryx::logsift
