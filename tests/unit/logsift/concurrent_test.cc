// The work logsift hands to worker threads, for the ThreadSanitizer run:
// analysis runs, searches, key listings and detail loads one after the
// other on their workers while the UI thread takes their changes, and the
// IP location file opened once from many threads.
#include <gtest/gtest.h>

#include <thread>

#include "tests/unit/logsift/ip_file.h"
#include "tests/unit/logsift/window_fixture.h"

namespace oryx::logsift::test {
namespace {

class WindowConcurrentTest : public WindowTest {};

// The fields repeat in short cycles, so the totals can be worked out: every fifth line is a 404,
// which makes 600 in 3000 lines and 200 in 1000. The minutes run from 10 to 59 and so always have
// two digits.
std::string BusyLog(int lines) {
  std::string log;
  for (int i = 0; i < lines; ++i) {
    const int address = i % 7;
    log += "10.1.0." + std::to_string(address) + " - - [10/Oct/2000:10:" + std::to_string(10 + i % 50) +
           ":00 +0800] \"GET /page" + std::to_string(i % 13) + (i % 3 ? ".png" : ".html") + " HTTP/1.1\" " +
           (i % 5 ? "200" : "404") + " " + std::to_string(i) + " \"http://www.baidu.com/s?wd=" + std::to_string(i % 4) +
           "\" \"Mozilla Baiduspider " + std::to_string(i % 3) + "\"\r\n";
  }
  return log;
}

TEST_F(WindowConcurrentTest, RunsSearchesListingsAndDetailLoadsOnWorkers) {
  const std::string a = dir_.Write("a.log", BusyLog(3000));
  const std::string b = dir_.Write("b.log", BusyLog(1000));
  // Round 0 drops the same file twice and counts it twice: 6000 visits and 2 * 600 = 1200 hits.
  // Round 1 takes both files, 4000 visits and 600 + 200 = 800 hits, so nothing may remain from
  // round 0.
  for (int round = 0; round < 2; ++round) {
    // Messages pile up over the rounds, so each wait asks for one more than before.
    std::size_t seen = backend_.messages().size();
    DropAndWait({a, round ? b : a});
    EXPECT_EQ(LabelText("visits"), round ? "总访问次数:4000" : "总访问次数:6000");
    Search("field4", "404");
    WaitMessage(++seen);
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(backend_.messages().back().text, round ? "共找到:800条记录!" : "共找到:1200条记录!");
    List("requests")->DoubleClick(0);
    WaitMessage(++seen);
    ASSERT_TRUE(WaitIdle());
    List("addresses")->DoubleClick(0);
    ASSERT_TRUE(WaitIdle());
    ASSERT_NE(ui_.top(), Main());
    // The detail window has to close, because the next round starts from the main window.
    ui_.HandleKey(ui::Key::Of(ui::KeyCode::kEscape));
    EXPECT_EQ(ui_.top(), Main());
  }
}

TEST(IpLocatorConcurrent, OpensTheFileOnceForManyThreads) {
  char tmpl[] = "/tmp/logsift-ipc-XXXXXX";
  const std::string dir = mkdtemp(tmpl);
  const std::string path = dir + "/qqwry.dat";
  std::ofstream(path, std::ios::binary) << BuildIpFile({{Ip(1, 0, 0, 0), Ip(1, 255, 255, 255), "CN", "A"},
                                                        {Ip(2, 0, 0, 0), Ip(2, 255, 255, 255), "US", "B"}});
  // Nothing is looked up before the threads start, so their first lookups compete to open the
  // file.
  IpLocator locator({path});
  std::vector<std::thread> threads;
  // The threads only count mismatches; the check follows after all of them are joined.
  std::atomic<int> wrong{0};
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 200; ++i) {
        // Threads with neighbouring numbers ask for different addresses at the same step, so an
        // answer mixed up between threads would show.
        const bool first = (i + t) % 2 == 0;
        if (locator.LookupIpLocation(first ? "1.2.3.4" : "2.3.4.5") != (first ? "CN|A" : "US|B")) ++wrong;
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(wrong, 0);
  std::remove(path.c_str());
  rmdir(dir.c_str());
}

}  // namespace
}  // namespace oryx::logsift::test
