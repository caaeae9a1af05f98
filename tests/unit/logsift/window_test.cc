// logsift's windows on the headless backend: a drop fills the tables, the
// searches and key listings, the detail window, and the rules that keep
// one piece of work at a time.
#include <gtest/gtest.h>

#include "tests/unit/logsift/window_fixture.h"
#include "tools/common/ui/tabs.h"

namespace oryx::logsift::test {
namespace {

using Cells = std::vector<std::string>;

// Compares the raw GBK cell of column 0, so an ASCII key can be passed as it stands. A miss is
// reported with ADD_FAILURE, which does not end the test: the caller goes on with row 0, and later
// checks may then fail on the wrong row.
std::size_t RowOf(ui::ReportList* list, const std::string& first_cell) {
  for (std::size_t r = 0; r < list->RowCount(); ++r) {
    if (list->Cell(r, 0) == first_cell) return r;
  }
  ADD_FAILURE() << "no row " << first_cell;
  return 0;
}

// The totals follow from the two logs together. The line that does not parse still counts as a
// visit and gives the address table an entry with an empty address, but it stays out of the
// request and status tables.
TEST_F(WindowTest, DroppingTwoLogsFillsTheTables) {
  DropAndWait({dir_.Write("a.log", FirstLog()), dir_.Write("b.log", SecondLog())});
  // 3 lines and 5 lines, the unparsed one included.
  EXPECT_EQ(LabelText("visits"), "总访问次数:8");
  // 3331 bytes from the first log and 712 from the second make 4043, or 3.948 KB. The figure is
  // cut after two decimals, not rounded.
  EXPECT_EQ(LabelText("traffic"), "总访问流量:3.94 KB");
  // The fixture's clock moves on by 1234 ms at each reading, so two readings in a row differ by
  // exactly this much, however long the run really takes.
  EXPECT_EQ(LabelText("elapsed"), "执行总耗时:1.234秒");
  EXPECT_EQ(LabelText("address-count"), "  IP总数量:4");
  EXPECT_EQ(LabelText("crawlers"), "爬虫数量:3 - 75%");
  EXPECT_EQ(LabelText("users"), "用户数量:1 - 25%");
  EXPECT_EQ(Control<ui::ProgressBar>("progress")->position(), 100);
  EXPECT_TRUE(Main()->drop_enabled());

  EXPECT_EQ(List("addresses")->RowCount(), 4u);
  EXPECT_EQ(Row("addresses", 0), (Cells{"10.0.0.3", "纯真IP数据库[qqwry.dat]不存在！", "3", "212 字节", "5.24%", "真"}));
  EXPECT_EQ(Row("addresses", RowOf(List("addresses"), "10.0.0.2")),
            (Cells{"10.0.0.2", "纯真IP数据库[qqwry.dat]不存在！", "2", "2.44 KB", "61.83%", "假"}));
  EXPECT_EQ(Row("requests", 0), (Cells{"/index.html", "3"}));
  EXPECT_EQ(List("requests")->RowCount(), 4u);
  // Cells are the crawler, its visits, its error responses and its traffic: 1000 + 331 = 1331
  // bytes, cut to 1.29 KB. Rows are not ordered by visits, since a crawler with none stands at row
  // 1, above one with 3 at row 3.
  EXPECT_EQ(Row("health", 0), (Cells{"百度", "2", "1", "1.29 KB", "准备火化"}));
  EXPECT_EQ(Row("health", 1), (Cells{"好搜(360)", "0", "0", "0 字节", "无人问津"}));
  EXPECT_EQ(Row("health", 3), (Cells{"搜狗", "3", "2", "212 字节", "火化中.."}));
  // The 4 are the quoted dashes. The bare dash on the /logo.png line is not counted among them.
  EXPECT_EQ(Row("referrers", 0), (Cells{"-", "", "4"}));
  EXPECT_EQ(Row("referrers", RowOf(List("referrers"), "www.baidu.com")), (Cells{"www.baidu.com", "百度", "1"}));
  // Shares are of the 7 parsed lines: 4/7 is 57.14%. With the unparsed line in the total it would
  // be 50%.
  EXPECT_EQ(Row("statuses", 0), (Cells{"200", "4", "57.14%"}));
  EXPECT_EQ(Row("statuses", 1), (Cells{"404", "2", "28.57%"}));
  // 1/7 is 14.2857%, so this row would read 14.29% if shares were rounded.
  EXPECT_EQ(Row("statuses", 2), (Cells{"500", "1", "14.28%"}));
  EXPECT_EQ(List("results")->RowCount(), 0u);
  // The screen shows the first tab's list.
  EXPECT_NE(backend_.Screen().find("10.0.0.3"), std::string::npos);
}

// The second drop also holds an empty file and a path that does not exist. Neither adds a visit
// nor keeps the readable log from being counted.
TEST_F(WindowTest, ANewDropReplacesTheLastRun) {
  DropAndWait({dir_.Write("a.log", FirstLog()), dir_.Write("b.log", SecondLog())});
  DropAndWait({dir_.Write("c.log", FirstLog()), dir_.Write("empty.log", ""), "/nonexistent/x.log"});
  // 3 and not 11: the counts of the first drop are gone.
  EXPECT_EQ(LabelText("visits"), "总访问次数:3");
  EXPECT_EQ(List("addresses")->RowCount(), 2u);
  EXPECT_EQ(Row("addresses", RowOf(List("addresses"), "127.0.0.1"))[2], "2");
}

TEST_F(WindowTest, LogsWithLfLineEndsInUtf8UnderAChineseName) {
  std::string lf = SecondLog();
  // Erases just the CR of each pair. The LF stays, so the search for the next pair cannot find the
  // same place again and the loop ends.
  for (std::size_t at; (at = lf.find("\r\n")) != std::string::npos;) lf.erase(at, 1);
  const std::string utf8 =
      "1.2.3.4 - - [10/Oct/2000:10:00:00 +0800] \"GET /\xE4\xB8\xAD HTTP/1.1\" 200 1 \"-\" "
      "\"\xE6\xB5\x8F\xE8\xA7\x88\xE5\x99\xA8/1.0\"\n";  // "GET /中", "浏览器/1.0"
  // The names are given in UTF-8. DropAndWait turns the joined paths into GBK, so the second file
  // opens only if its name is converted back for the file system.
  DropAndWait({dir_.Write("lf.log", lf), dir_.Write("\xE6\x97\xA5\xE5\xBF\x97.log", utf8)});  // 日志.log
  EXPECT_EQ(LabelText("visits"), "总访问次数:6");
  EXPECT_EQ(Row("addresses", RowOf(List("addresses"), "10.0.0.3"))[2], "3");
  // Search sends the text as GBK while the log holds UTF-8 bytes, so a match shows that the log's
  // text was converted when it was read.
  Search("field5", "浏览器");
  EXPECT_EQ(WaitMessage(1), "共找到:1条记录!");
  EXPECT_EQ(Row("results", 0), (Cells{"1.2.3.4", "GET /中 HTTP/1.1", "-", "1", "200", "浏览器/1.0"}));
}

// The engine's request log (UTF-8, CR LF, a header line, local times,
// "1.1" versions) fills every table as the same requests in the combined
// format do.
TEST_F(WindowTest, TheEnginesRequestLogReadsAsItsCombinedTwin) {
  // The first line is a header with placeholders where a request has its address and session. The
  // last request has an empty session and an empty referrer, and its agent is in UTF-8.
  const std::string engine =
      "2000-10-10 10:00:00,001: [\xE7\x94\xA8\xE6\x88\xB7IP]-\"[\xE7\x94\xA8\xE6\x88\xB7SESSION]\"-\"x\"\r\n"
      "2000-10-10 10:00:00,120: 127.0.0.1-\"s1\"-\"GET /index.html 1.1\" 200 1000 \"http://www.baidu.com/s?wd=oryx\" "
      "\"Mozilla/5.0 Baiduspider\" \r\n"
      "2000-10-10 10:05:30,000: 127.0.0.1-\"s1\"-\"GET /missing 1.1\" 404 331 \"-\" \"Mozilla/5.0 Baiduspider\" \r\n"
      "2000-10-10 11:00:00,999: 10.0.0.2-\"\"-\"GET /logo.png 1.1\" 200 2000 \"\" \"\xE6\xB5\x8F\xE8\xA7\x88\xE5\x99\xA8\" \r\n";
  // The same three requests. The agent goes through G, so this file holds GBK where its twin holds
  // UTF-8, and both must end as the same text.
  const std::string combined =
      "127.0.0.1 - - [10/Oct/2000:10:00:00 +0800] \"GET /index.html HTTP/1.1\" 200 1000 "
      "\"http://www.baidu.com/s?wd=oryx\" \"Mozilla/5.0 Baiduspider\"\r\n"
      "127.0.0.1 - - [10/Oct/2000:10:05:30 +0800] \"GET /missing HTTP/1.1\" 404 331 \"-\" \"Mozilla/5.0 Baiduspider\"\r\n"
      "10.0.0.2 - - [10/Oct/2000:11:00:00 +0800] \"GET /logo.png HTTP/1.1\" 200 2000 \"\" \"" + G("浏览器") + "\"\r\n";
  // Flattens what the window shows into one list of rows that can be compared whole; a label
  // becomes a row of one cell. It starts a search of its own, so it must be called while nothing
  // runs.
  auto tables = [&] {
    std::vector<std::vector<std::string>> all;
    for (const char* list : {"addresses", "requests", "health", "referrers", "statuses"}) {
      for (std::size_t r = 0; r < List(list)->RowCount(); ++r) all.push_back(Row(list, r));
    }
    for (const char* label : {"visits", "traffic", "address-count", "crawlers", "users"})
      all.push_back({LabelText(label)});
    Search("field5", "浏览器");
    // The result rows are read only after the search has ended, or a part of them could be missed.
    WaitIdle();
    for (std::size_t r = 0; r < List("results")->RowCount(); ++r) all.push_back(Row("results", r));
    return all;
  };
  DropAndWait({dir_.Write("combined.log", combined)});
  // Taken before the second drop, which replaces the tables.
  const auto want = tables();
  DropAndWait({dir_.Write("\xE8\xAF\xB7\xE6\xB1\x82\xE6\x97\xA5\xE5\xBF\x97.log", engine)});  // 请求日志.log
  EXPECT_EQ(LabelText("visits"), "总访问次数:3");
  EXPECT_EQ(tables(), want);
  // The engine's "1.1" is shown as "HTTP/1.1", and an empty referrer stays empty and does not
  // become a dash.
  EXPECT_EQ(Row("results", 0), (Cells{"10.0.0.2", "GET /logo.png HTTP/1.1", "", "1", "200", "浏览器"}));
  // Three records for four lines: the header makes none. The session is checked on the state
  // because the combined format has no such value to compare with.
  ASSERT_EQ(app_->state().records.size(), 3u);
  EXPECT_EQ(app_->state().records[0].session, "s1");
}

// Message numbers count from the start of the test and run on through it, so each step waits for
// the next one. A step that raised an extra box would shift those after it.
TEST_F(WindowTest, SearchesByStatusAndUserAgent) {
  DropAndWait({dir_.Write("a.log", FirstLog()), dir_.Write("b.log", SecondLog())});
  Search("field4", "404");
  EXPECT_EQ(WaitMessage(1), "共找到:2条记录!");
  // The message can be up before the search has finished, so the buttons are checked after this
  // wait.
  ASSERT_TRUE(WaitIdle());
  EXPECT_EQ(List("results")->RowCount(), 2u);
  EXPECT_EQ(Row("results", 0), (Cells{"127.0.0.1", "GET /missing HTTP/1.1", "-", "2", "404", "Mozilla/5.0 Baiduspider"}));
  EXPECT_TRUE(Control<ui::Button>("search")->enabled());
  EXPECT_FALSE(Control<ui::Button>("stop")->enabled());
  // An empty text with the status lists the lines that did not parse.
  Search("field4", "");
  EXPECT_EQ(WaitMessage(2), "共找到:1条记录!");
  // The unparsed line is kept as a record with status 0 and empty texts. The 1 is the visit count
  // of the empty address.
  EXPECT_EQ(Row("results", 0), (Cells{"", "", "", "1", "0", ""}));
  // Searches are case-sensitive.
  Search("field5", "sogou");
  EXPECT_EQ(WaitMessage(3), "未找到内容!");
  // The list counts from 0, so this is the third message.
  EXPECT_EQ(backend_.messages()[2].icon, ui::MessageIcon::kWarning);
  Search("field1", "10.0.0");
  EXPECT_EQ(WaitMessage(4), "共找到:5条记录!");
  Search("field3", "POST");
  EXPECT_EQ(WaitMessage(5), "共找到:1条记录!");
  Search("field2", "baidu");
  // Two agents contain "Baidu" but one referrer contains "baidu", so this field looks at the
  // referrer.
  EXPECT_EQ(WaitMessage(6), "共找到:1条记录!");
}

TEST_F(WindowTest, KeyListingsShowTheRecordsOfARow) {
  DropAndWait({dir_.Write("a.log", FirstLog()), dir_.Write("b.log", SecondLog())});
  ui::ReportList* requests = List("requests");
  requests->DoubleClick(RowOf(requests, "/index.html"));
  // The message gives the records found and then the rows shown. They differ when a listing is
  // stopped early.
  EXPECT_EQ(WaitMessage(1), "记录数量:3\r\n显示数量:3");
  EXPECT_EQ(Main()->FindAs<ui::Tabs>("tabs")->selected(), 5u);  // the search tab shows
  EXPECT_EQ(List("results")->RowCount(), 3u);
  // A double-click while the listing still runs would be refused with a message of its own, and
  // the numbers below would be off by one.
  ASSERT_TRUE(WaitIdle());
  // A crawler's row lists its error responses only.
  List("health")->DoubleClick(3);
  EXPECT_EQ(WaitMessage(2), "记录数量:2\r\n显示数量:2");
  // Rows keep the order of the log: the 404 comes first, then the 500.
  EXPECT_EQ(Row("results", 1)[4], "500");
  ASSERT_TRUE(WaitIdle());
  // The referrer host 10.0.0.3 holds the one record it referred, not the
  // address's visits.
  ui::ReportList* refs = List("referrers");
  refs->DoubleClick(RowOf(refs, "10.0.0.3"));
  EXPECT_EQ(WaitMessage(3), "记录数量:1\r\n显示数量:1");
  ASSERT_TRUE(WaitIdle());
  // A crawler with no errors lists nothing.
  List("health")->DoubleClick(2);
  EXPECT_EQ(WaitMessage(4), "未找到内容!");
}

TEST_F(WindowTest, TheDetailWindowShowsVisitsAndTheirGaps) {
  DropAndWait({dir_.Write("a.log", FirstLog()), dir_.Write("b.log", SecondLog())});
  ui::ReportList* addresses = List("addresses");
  addresses->DoubleClick(RowOf(addresses, "10.0.0.3"));
  ASSERT_TRUE(WaitIdle());
  // List and Control search the top window, so from here until Escape they find the detail
  // window's controls and not the main window's.
  ui::Window* detail = ui_.top();
  ASSERT_NE(detail, Main());
  EXPECT_TRUE(detail->modal());
  EXPECT_EQ(U(detail->title()), "查看[10.0.0.3]详细访问!");
  ASSERT_EQ(List("detail")->RowCount(), 3u);
  EXPECT_EQ(Row("detail", 0), (Cells{"GET /missing HTTP/1.1", "-", "2000-10-11 09:00:05", "0", "404"}));
  // Visits stay in log order. This one is earlier than the row above, and its gap is shown as 0
  // and not as a negative time.
  EXPECT_EQ(Row("detail", 1), (Cells{"GET /index.html HTTP/1.1", "-", "2000-10-11 08:59:00", "0", "200"}));
  // The gap is counted from the row above, 08:59:00 on the day before. That is one day and
  // 02:01:05, and the cell leaves out the whole day.
  EXPECT_EQ(Row("detail", 2),
            (Cells{"POST /form HTTP/1.1", "http://10.0.0.3/form", "2000-10-12 11:00:05", "02:01:05", "500"}));
  EXPECT_EQ(U(Control<ui::EditBox>("agent")->text()), "Sogou web spider");
  EXPECT_EQ(U(Control<ui::EditBox>("location")->text()), "纯真IP数据库[qqwry.dat]不存在！");
  // The button doubles as the status line: once loading ends it is disabled and shows the record
  // count.
  ui::Button* button = Control<ui::Button>("stop-loading");
  EXPECT_EQ(U(button->text()), "3条记录!");
  EXPECT_FALSE(button->enabled());
  EXPECT_TRUE(detail->caption_buttons());
  ui_.HandleKey(ui::Key::Of(ui::KeyCode::kEscape));
  EXPECT_EQ(ui_.top(), Main());
  // The Part's example: visits at 10:00:00 and 10:05:30.
  addresses->DoubleClick(RowOf(addresses, "127.0.0.1"));
  ASSERT_TRUE(WaitIdle());
  EXPECT_EQ(Row("detail", 0)[3], "0");
  EXPECT_EQ(Row("detail", 1)[3], "00:05:30");
  EXPECT_EQ(U(Control<ui::Button>("stop-loading")->text()), "2条记录!");
}

TEST_F(WindowTest, TheDetailWindowFollowsTheTerminalsSize) {
  DropAndWait({dir_.Write("a.log", FirstLog())});
  ui_.SetScreenCells(120, 40);
  List("addresses")->DoubleClick(0);
  ASSERT_TRUE(WaitIdle());
  ui::Button* button = Control<ui::Button>("stop-loading");
  ui::EditBox* agent = Control<ui::EditBox>("agent");
  ui::ReportList* list = List("detail");
  // The rectangles are copied before the resize, to be compared with what the same controls report
  // after it.
  const ui::Rect b0 = button->rect(), a0 = agent->rect(), l0 = list->rect();
  ui_.SetScreenCells(140, 45);  // 20 columns and 5 rows more
  // A cell is 8 units wide and 16 high: 20 columns give 160, and 5 rows give 80. The button moves
  // by both and keeps its width.
  EXPECT_EQ(button->rect().left - b0.left, 160);
  EXPECT_EQ(button->rect().top - b0.top, 80);
  EXPECT_EQ(button->rect().width(), b0.width());
  EXPECT_EQ(agent->rect().left, a0.left);  // anchored left and right: wider
  EXPECT_EQ(agent->rect().width() - a0.width(), 160);
  EXPECT_EQ(list->rect().height() - l0.height(), 80);
  EXPECT_NE(backend_.Screen().find("[ 2条记录! ]"), std::string::npos);
  ui_.SetScreenCells(80, 24);
  EXPECT_TRUE(ui_.TooSmallFor(ui_.top()));
  EXPECT_NE(backend_.Screen().find("终端窗口太小: 需要 95 x 39, 现在 80 x 24"), std::string::npos);
}

TEST_F(WindowTest, AnEmptyFirstColumnOpensNothing) {
  DropAndWait({dir_.Write("b.log", SecondLog())});
  ui::ReportList* addresses = List("addresses");
  // The line that did not parse gives the address table a row whose first cell is empty.
  addresses->DoubleClick(RowOf(addresses, ""));
  // Lets work that is already queued run, so that a window or message opened late would be seen by
  // the checks.
  backend_.Pump();
  EXPECT_EQ(ui_.top(), Main());
  EXPECT_TRUE(backend_.messages().empty());
  EXPECT_FALSE(app_->busy());
}

// While a run is under way, searches, listings and detail loads are refused
// and dropping is off.
TEST_F(WindowTest, NothingElseRunsBesideAnAnalysis) {
  DropAndWait({dir_.Write("a.log", FirstLog())});
  // Closed after the first run has ended and before the next drop. The new run then stops at its
  // first reading of the clock, and the busy state holds for as long as the checks need.
  clock_.Close();
  // DropAndWait cannot be used here: it would wait for a run that the gate is holding.
  ASSERT_TRUE(ui_.Drop(Main(), G(dir_.Write("b.log", SecondLog()))));
  EXPECT_TRUE(app_->busy());
  Control<ui::Button>("search")->Click();
  EXPECT_EQ(WaitMessage(1), "正在搜寻中..请稍后操作...");
  // The run has emptied the lists by now: the handlers are called as a
  // double-click on a row would call them.
  KeyIndex untouched;
  app_->StartKeyListing(&untouched, "/index.html");
  EXPECT_EQ(WaitMessage(2), "正在查询中,请稍后操作!");
  app_->OpenDetailWindow("127.0.0.1");
  EXPECT_EQ(WaitMessage(3), "正在查询中,请稍后操作!");
  EXPECT_EQ(ui_.top(), Main());
  EXPECT_FALSE(ui_.Drop(Main(), G(dir_.Write("c.log", FirstLog()))));
  // Must come before the wait, or the run could not end.
  clock_.Open();
  ASSERT_TRUE(WaitIdle());
  // b.log alone: the refused drop of c.log was not queued for later, and the counts of a.log were
  // replaced.
  EXPECT_EQ(LabelText("visits"), "总访问次数:5");
}

// "停止" when nothing runs is no lasting stop request: the next search runs.
TEST_F(WindowTest, StopDoesNotLatch) {
  DropAndWait({dir_.Write("a.log", FirstLog()), dir_.Write("b.log", SecondLog())});
  // The handler is called directly because the button is disabled while nothing runs.
  app_->OnStopSearchClicked();
  Search("field4", "404");
  EXPECT_EQ(WaitMessage(1), "共找到:2条记录!");
  ASSERT_TRUE(WaitIdle());
  List("requests")->DoubleClick(0);
  EXPECT_EQ(WaitMessage(2), "记录数量:3\r\n显示数量:3");
}

class HeldListingTest : public WindowTest {
 protected:
  // Set in the constructor because SetUp copies the value into the window's options, and a later
  // change would not reach them.
  HeldListingTest() { hold_after_ = 3; }
};

TEST_F(HeldListingTest, StoppingAKeyListingAfterThreeRows) {
  std::string many;
  for (int i = 0; i < 10; ++i)
    many += "10.9.9." + std::to_string(i) + " - - [10/Oct/2000:10:00:0" + std::to_string(i) +
            " +0800] \"GET /many HTTP/1.1\" 200 1 \"-\" \"UA\"\r\n";
  DropAndWait({dir_.Write("a.log", FirstLog()), dir_.Write("many.log", many)});
  ui::ReportList* requests = List("requests");
  requests->DoubleClick(RowOf(requests, "/many"));
  // The listing pauses at three of its ten rows, so the checks below meet it while it is surely
  // still running.
  ASSERT_TRUE(backend_.PumpUntil([&] { return List("results")->RowCount() == 3; }));
  EXPECT_TRUE(Control<ui::Button>("stop")->enabled());
  EXPECT_FALSE(Control<ui::Button>("search")->enabled());
  // A listing is running: the rest waits ("搜寻" is disabled; its handler
  // refuses as well).
  app_->OnSearchClicked();
  EXPECT_EQ(WaitMessage(1), "正在搜寻中..请稍后操作...");
  List("addresses")->DoubleClick(0);
  EXPECT_EQ(WaitMessage(2), "正在查询中,请稍后操作!");
  // The file does not exist, which makes no difference: the drop is refused as a whole.
  EXPECT_FALSE(ui_.Drop(Main(), "x.log"));
  Control<ui::Button>("stop")->Click();
  // Ten records matched, three were listed before the stop.
  EXPECT_EQ(WaitMessage(3), "记录数量:10\r\n显示数量:3");
  ASSERT_TRUE(WaitIdle());
  EXPECT_EQ(List("results")->RowCount(), 3u);
  EXPECT_TRUE(Main()->drop_enabled());
}

TEST_F(HeldListingTest, StoppingTheDetailLoad) {
  std::string many;
  for (int i = 0; i < 2000; ++i)
    many += "10.9.9.9 - - [10/Oct/2000:10:00:00 +0800] \"GET /p" + std::to_string(i) + " HTTP/1.1\" 200 1 - -\r\n";
  DropAndWait({dir_.Write("many.log", many)});
  List("addresses")->DoubleClick(0);
  // The window is up before its rows are loaded, which is what leaves time to press the stop
  // button.
  ASSERT_NE(ui_.top(), Main());
  EXPECT_FALSE(ui_.top()->caption_buttons());  // loading
  Control<ui::Button>("stop-loading")->Click();
  ASSERT_TRUE(WaitIdle());
  // How many rows were in when the stop took effect depends on timing, so only the upper bound is
  // checked.
  EXPECT_LE(List("detail")->RowCount(), 2000u);
  EXPECT_EQ(U(Control<ui::Button>("stop-loading")->text()), "2000条记录!");  // the full count
  EXPECT_TRUE(ui_.top()->caption_buttons());
}

}  // namespace
}  // namespace oryx::logsift::test
