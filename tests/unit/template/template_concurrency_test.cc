// Many threads render while another rewrites the templates.
#include <fcntl.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <future>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "oryxlib/core/util/file_util.h"
#include "oryxlib/template/template_manager.h"
#include "tests/unit/template/template_fixture.h"

namespace oryx {
namespace test {
namespace {

// Sixteen threads render four templates for up to ten seconds while one thread replaces three of
// them and both includes, and each page must be one whole version of its file. Replace gives every
// write its own time, by which the manager notices the change. The stop flag ends both kinds of
// loop, the join has a time limit, and after it single renders have to show the last includes
// written.
class ConcurrentRenderTest : public TemplateTest {
 protected:
  // Replaces the file whole (readers see the old or the new bytes) and
  // gives it a modification time of its own.
  void Replace(const std::string& relative, const std::string& content) {
    ASSERT_TRUE(WriteFileAtomic(Path(relative), content).ok());
    struct timespec times[2];
    const int64_t n = ++stamp_;
    // Write 1234 gets 1600000001 s and 234000 ns. Versions such as <b1:1:1> and <b1:2:2> have the
    // same size, so only the time tells them apart.
    times[0].tv_sec = times[1].tv_sec = 1600000000 + n / 1000;
    times[0].tv_nsec = times[1].tv_nsec = (n % 1000) * 1000;
    ASSERT_EQ(::utimensat(AT_FDCWD, Path(relative).c_str(), times, 0), 0);
  }
  std::atomic<int64_t> stamp_{0};
};

TEST_F(ConcurrentRenderTest, ConcurrentRendersWhileTemplatesAreRewritten) {
  Manager(0);  // every render looks at the files
  Replace("b1.esp", "<b1:0:0>");
  Replace("b2.esp", "<b2:0:0>");
  Replace("p1.esp", "[P1|{{>b1.esp}}|{{>b2.esp}}|P1]");
  Replace("p2.esp", "[P2|{{>b1.esp}}|{{>b2.esp}}|P2]");
  Replace("self.esp", "S ok");
  Replace("flip.esp", "G{{v}}G");

  // The back-references want the same number twice in an include, so <b1:5:6> would be a torn
  // read, but b1 and b2 may be of different versions. The spaces are those that inlining puts
  // around an include.
  const std::regex includer(R"(\[(P[12])\| <b1:(\d+):\2> \| <b2:(\d+):\3> \|\1\])");
  std::atomic<bool> stop{false};
  std::atomic<int64_t> renders{0};
  std::atomic<int64_t> thrown{0};
  std::atomic<int> bad_pages{0};
  std::string first_bad;
  std::mutex bad_mu;
  auto bad = [&](const std::string& what) {
    if (bad_pages.fetch_add(1) == 0) {
      std::lock_guard<std::mutex> lock(bad_mu);
      first_bad = what;
    }
  };

  auto reader = [&](int id) {
    const char* files[] = {"p1.esp", "p2.esp", "self.esp", "flip.esp"};
    int i = id;
    while (!stop.load()) {
      const std::string file = files[i++ % 4];
      VMap data;
      data.Upsert("v").SetStdString("x");
      auto request = Request();
      try {
        const std::string page = site_->templates().RenderToString(request.get(), file, &data, "GBK");
        bool ok = false;
        if (file[0] == 'p') {
          std::smatch m;
          ok = std::regex_match(page, m, includer) && m[1] == (file == "p1.esp" ? "P1" : "P2");
        } else if (file == "self.esp") {
          // A self-include is cut off at the cycle and adds nothing, which leaves the bare S.
          ok = page == "S ok" || page == "S";
        } else {
          ok = page == "GxG";
        }
        if (!ok) bad(file + ": [" + page + "]");
      } catch (const std::exception& e) {
        // A throw is expected when a render meets a broken version; only a report without text is
        // bad.
        ++thrown;
        if (std::string(e.what()).empty()) bad(file + ": an empty report");
      }
      data.Clear();
      ++renders;
    }
  };

  auto writer = [&] {
    for (int n = 1; !stop.load(); ++n) {
      Replace("b1.esp", "<b1:" + std::to_string(n) + ":" + std::to_string(n) + ">");
      Replace("b2.esp", "<b2:" + std::to_string(n) + ":" + std::to_string(n) + ">");
      // The rounds start at 1, so the broken texts of case 0 first come in round 4 and are mended
      // in round 5. p2.esp is not replaced, so it changes only through its includes.
      switch (n % 4) {
        case 0:
          Replace("flip.esp", "{{/broken}}");
          Replace("p1.esp", "[P1|{{>b1.esp}}|{{/x}}");
          break;
        case 1:
          Replace("flip.esp", "G{{v}}G");
          Replace("p1.esp", "[P1|{{>b1.esp}}|{{>b2.esp}}|P1]");
          break;
        case 2:
          Replace("self.esp", "S{{>self.esp}}");
          break;
        case 3:
          Replace("self.esp", "S ok");
          break;
      }
      std::this_thread::yield();
    }
  };

  std::vector<std::thread> threads;
  for (int i = 0; i < 16; ++i) threads.emplace_back(reader, i);
  std::thread rewriting(writer);
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < end && bad_pages.load() == 0) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  stop = true;
  // A hang shows as threads that do not end.
  auto joined = std::async(std::launch::async, [&] {
    for (auto& t : threads) t.join();
    rewriting.join();
  });
  if (joined.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
    ADD_FAILURE() << "the renders did not end";
    // Returning would hang as well, since the future of std::async waits in its destructor for the
    // joins.
    std::abort();
  }
  EXPECT_EQ(bad_pages.load(), 0) << first_bad;
  EXPECT_GT(renders.load(), 1000);
  EXPECT_GT(site_->Count(kReloadLine), 10) << "the templates were reloaded meanwhile";
  // After the storm the last versions are served.
  Replace("p1.esp", "[P1|{{>b1.esp}}|{{>b2.esp}}|P1]");
  // p1.esp was put back first because the writer may have stopped on its broken text.
  Replace("b1.esp", "<b1:final:final>");
  Replace("b2.esp", "<b2:final:final>");
  EXPECT_EQ(Page("p1.esp"), "[P1| <b1:final:final> | <b2:final:final> |P1]");
  EXPECT_EQ(Page("p2.esp"), "[P2| <b1:final:final> | <b2:final:final> |P2]");
}

}  // namespace
}  // namespace test
}  // namespace oryx
