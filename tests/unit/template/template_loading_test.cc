// Loading, includes, reloads and failures of the template manager.
#include <sys/stat.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "oryxlib/template/template_manager.h"
#include "tests/unit/template/template_fixture.h"

namespace oryx {
namespace test {
namespace {

using LoadingTest = TemplateTest;

TEST_F(LoadingTest, IncludesAreInlinedWhereTheirNamesLead) {
  Manager();
  Write("b.esp", "B");
  Write("c.esp", "R");
  Write("sub/c.esp", "S");
  Write("sub/a.esp", "{{>c.esp}}|{{>/c.esp}}|{{>none.esp}}|{{>../../config.conf}}");
  dir_.WriteFile("outside/o.esp", "O");
  const std::string outside = dir_.Path("outside/o.esp");
  struct Case {
    std::string file, text, processed;
  };
  const std::vector<Case> cases = {
      {"a.esp", "x{{>b.esp}}y", "x B y"},
      {"a2.esp", "x{{> b.esp }}y", "x B y"},
      {"one.esp", "x", "x"},
      {"tail.esp", "a{{>b.esp}}\n", "a B \n"},
      {"sub/a.esp", "", " S | R ||"},
      {"abs.esp", "{{>/" + outside + "}}", " O "},  // "//" + path stands as it is
      {"abs2.esp", "{{>" + tpl_ + "/b.esp}}", " B "},
  };
  for (const Case& c : cases) {
    if (!c.text.empty()) Write(c.file, c.text);
    EXPECT_EQ(LoadText(c.file, 100), c.processed) << c.file;
  }
  EXPECT_TRUE(site_->Errors().empty()) << "a missing include has no message of its own";
  EXPECT_EQ(site_->templates().FindRecord(MakeTemplateKey(dir_.Path("config.conf"))), nullptr)
      << "nothing outside tpl was loaded";
}

TEST_F(LoadingTest, FirstLoadsWriteTheLoadLineAndUnknownFilesGiveNull) {
  ZNTmplManager& m = Manager();
  bool changed = true;
  EXPECT_EQ(m.Load(site_.get(), Path("none.esp"), &changed, "GBK", nullptr, 100, false), nullptr);
  EXPECT_FALSE(changed);
  EXPECT_TRUE(site_->Info().empty() && site_->Errors().empty());
  const std::string a = Write("a.esp", "A");
  ASSERT_NE(m.Load(site_.get(), a, &changed, "GBK", nullptr, 100, false), nullptr);
  EXPECT_TRUE(changed);
  EXPECT_EQ(site_->Info(), std::vector<std::string>{kLoadLine + a});
  Write("q.esp", "Q");
  ASSERT_NE(m.Load(site_.get(), Path("q.esp"), &changed, "GBK", nullptr, 100, true), nullptr);
  EXPECT_EQ(site_->Info().size(), 1u) << "quiet";
  // Within the period nothing is looked at: not even a deleted file.
  Remove("a.esp");
  EXPECT_EQ(LoadText("a.esp", 102, &changed), "A");
  EXPECT_FALSE(changed);
  EXPECT_TRUE(site_->Errors().empty());
}

TEST_F(LoadingTest, ChangesAreSeenAfterThePeriodByTimeOrSize) {
  Manager(3);
  Write("a.esp", "one");
  EXPECT_EQ(LoadText("a.esp", 100), "one");
  struct Step {
    const char* what;
    std::string content;
    bool new_time;  // else the time it had
    int64_t now;
    std::string expect;
    bool changed;
  };
  const std::vector<Step> steps = {
      {"edited, within the period", "two", true, 102, "one", false},
      {"edited, after the period", "two", true, 103, "two", true},
      {"the same time, another size", "three", false, 200, "three", true},
      {"the same time and size", "four!", false, 300, "three", false},
  };
  int64_t kept = Mtime("a.esp");
  for (const Step& s : steps) {
    dir_.WriteFile("tpl/a.esp", s.content);
    if (s.new_time) {
      Touch("a.esp");
      kept = Mtime("a.esp");
    } else {
      SetMtime("a.esp", kept);
    }
    bool changed = !s.changed;
    EXPECT_EQ(LoadText("a.esp", s.now, &changed), s.expect) << s.what;
    EXPECT_EQ(changed, s.changed) << s.what;
  }
  EXPECT_EQ(site_->Count(kReloadLine), 2) << "one line per new read";
}

TEST_F(LoadingTest, NanosecondTimesTellTwoWritesApart) {
  Manager(0);
  Write("a.esp", "aa");
  EXPECT_EQ(LoadText("a.esp", 100), "aa");
  dir_.WriteFile("tpl/a.esp", "bb");
  struct timespec times[2];
  times[0].tv_sec = times[1].tv_sec = 1600000000 + mtime_;  // the same second
  times[0].tv_nsec = times[1].tv_nsec = 5000;              // another nanosecond
  ASSERT_EQ(::utimensat(AT_FDCWD, Path("a.esp").c_str(), times, 0), 0);
  EXPECT_EQ(LoadText("a.esp", 100), "bb");
}

TEST_F(LoadingTest, AnEditedIncludeReachesEveryIncluder) {
  Manager(3);
  Write("b.esp", "b1");
  Write("a.esp", "A{{>b.esp}}");
  Write("c.esp", "C{{>b.esp}}");
  EXPECT_EQ(LoadText("a.esp", 100), "A b1 ");
  EXPECT_EQ(LoadText("c.esp", 100), "C b1 ");

  // Through the includer's check: a is read again, c is marked stale.
  Write("b.esp", "b2");
  bool changed = false;
  EXPECT_EQ(LoadText("a.esp", 103, &changed), "A b2 ");
  EXPECT_TRUE(changed);
  EXPECT_FALSE(Record("c.esp")->up_to_date.load());
  EXPECT_TRUE(Record("a.esp")->up_to_date.load());
  EXPECT_EQ(LoadText("c.esp", 103), "C b2 ");

  // The include reloaded on its own first: its includers still follow.
  Write("b.esp", "b3");
  EXPECT_EQ(LoadText("b.esp", 106), "b3");
  EXPECT_EQ(LoadText("a.esp", 106), "A b3 ");
  EXPECT_EQ(LoadText("c.esp", 106), "C b3 ");
}

TEST_F(LoadingTest, ADeletedTemplateKeepsItsLastPageAndSaysSoOnce) {
  Manager(0);
  Write("a.esp", "<p>last</p>");
  EXPECT_EQ(Page("a.esp"), "<p>last</p>");
  Remove("a.esp");
  for (int i = 0; i < 3; ++i) EXPECT_EQ(Page("a.esp"), "<p>last</p>");
  EXPECT_EQ(site_->Count(kMissingLine), 1);
  EXPECT_EQ(site_->Errors().front(), kMissingLine + Path("a.esp"));
  Write("a.esp", "<p>back</p>");
  EXPECT_EQ(Page("a.esp"), "<p>back</p>");
  EXPECT_EQ(site_->Count(kMissingLine), 1);
  // A template that never existed is the message with its path in the
  // template directory (an outside name as given); the absolute path and
  // the request's URL go to the error log only.
  site_->ClearLines();
  const struct {
    const char* name;
    std::string shown;
    std::string logged;
  } cases[] = {
      {"none.esp", "none.esp", Path("none.esp")},
      {"sub/../none.esp", "none.esp", Path("none.esp")},
      {"../../config.conf", "../../config.conf", PathFormat(tpl_ + "/../../config.conf")},
  };
  for (const auto& c : cases) {
    const std::string page = Page(c.name);
    EXPECT_EQ(page, kMissingText + c.shown) << c.name;
    EXPECT_EQ(page.find(site_->root()), std::string::npos) << page;
    // [模板] ... URL：/page
    EXPECT_EQ(site_->Errors().back(), "[\xC4\xA3\xB0\xE5] " + kMissingText + c.logged + " URL\xA3\xBA/page");
  }
}

TEST_F(LoadingTest, IncludeCyclesEndAtTheTemplateAlreadyOnTheChain) {
  Manager(0);
  Write("self.esp", "S{{>self.esp}}s");
  EXPECT_EQ(LoadText("self.esp", 100), "Ss");
  EXPECT_EQ(site_->Errors(), std::vector<std::string>{kCycleLine + Path("self.esp")});

  Write("a.esp", "A{{>b.esp}}");
  Write("b.esp", "B{{>a.esp}}");
  EXPECT_EQ(LoadText("a.esp", 100), "A B ");
  EXPECT_EQ(site_->Count(kCycleLine + Path("a.esp")), 1);
  // Both on checks and on reads, every load ends.
  EXPECT_EQ(LoadText("b.esp", 100), "B");  // loaded inside a's load, where a was on the chain
  Write("b.esp", "B2{{>a.esp}}");
  EXPECT_EQ(LoadText("b.esp", 101), "B2 A B  ");
  EXPECT_EQ(LoadText("a.esp", 102), "A B2 A B   ");
}

TEST_F(LoadingTest, AFailedParseChangesNothingThatPagesUse) {
  Manager(0);
  Write("a.esp", "good {{v}}");
  VMap data;
  data.Upsert("v").SetStdString("1");
  EXPECT_EQ(Page("a.esp", &data), "good 1");

  Write("a.esp", "bad {{/open}} {{w}}");
  const std::string first = Page("a.esp", &data);
  ASSERT_EQ(first.compare(0, 7, "throw: "), 0) << first;
  const std::string report = first.substr(7);
  EXPECT_FALSE(report.empty());
  EXPECT_EQ(site_->Errors(), std::vector<std::string>{report});
  // The last good version keeps serving, with its labels.
  EXPECT_EQ(Page("a.esp", &data), "good 1");
  {
    tpl::EngineReaderMutexLock lock(&Record("a.esp")->lock);
    EXPECT_EQ(Record("a.esp")->content.labels, (std::set<std::string>{"v"}));
  }
  EXPECT_EQ(site_->Errors().size(), 1u);
  Write("a.esp", "fixed {{v}}");
  EXPECT_EQ(Page("a.esp", &data), "fixed 1");
  data.Clear();
}

TEST_F(LoadingTest, ATemplateThatNeverParsedThrowsAtEveryRenderUntilItChanges) {
  Manager(0);
  Write("b.esp", "{{/nothing}}");
  const std::string first = Page("b.esp");
  ASSERT_EQ(first.compare(0, 7, "throw: "), 0) << first;
  EXPECT_EQ(Page("b.esp"), first);
  EXPECT_EQ(Page("b.esp"), first);
  EXPECT_EQ(site_->Errors().size(), 1u) << "written once, thrown at every render";
  std::vector<std::string> labels;
  auto request = Request();
  EXPECT_THROW(site_->templates().GetTemplateLabels(request.get(), "b.esp", "GBK", &labels, true, true, true, true),
               std::runtime_error);
  Write("b.esp", "ok");
  EXPECT_EQ(Page("b.esp"), "ok");
}

TEST_F(LoadingTest, AnIncludeThatFailsFailsItsIncluderAndBringsItBackWhenFixed) {
  Manager(0);
  Write("b.esp", "b1");
  Write("a.esp", "A{{>b.esp}}");
  EXPECT_EQ(Page("a.esp"), "A b1 ");
  Write("b.esp", "{{/b}}");
  EXPECT_EQ(Page("a.esp").compare(0, 7, "throw: "), 0);
  EXPECT_EQ(Page("a.esp"), "A b1 ") << "the last good page";

  // An includer that never had a good version throws until the include is
  // fixed.
  Write("d.esp", "{{/d}}");
  Write("c.esp", "C{{>d.esp}}");
  const std::string failed = Page("c.esp");
  ASSERT_EQ(failed.compare(0, 7, "throw: "), 0);
  EXPECT_EQ(Page("c.esp"), failed);
  Write("d.esp", "d");
  EXPECT_EQ(Page("c.esp"), "C d ");
}

TEST_F(LoadingTest, ReportsQuoteNamesConvertedFromThePageCharset) {
  // The text is parsed in the page charset; a new detection of short GBK
  // text would name KOI8-R or the like and garble the quoted name.
  struct Case {
    std::string encode, file_bytes;
  };
  const std::vector<Case> cases = {
      {"GBK", Gbk("{{#中文}}{{/姓名}}")},
      {"UTF-8", "{{#\xE4\xB8\xAD\xE6\x96\x87}}{{/\xE5\xA7\x93\xE5\x90\x8D}}"},
  };
  for (const Case& c : cases) {
    MakeSite({{"encode", c.encode}});
    Manager();
    Write("u.esp", c.file_bytes);
    const std::string page = Page("u.esp", nullptr, c.encode);
    ASSERT_EQ(page.compare(0, 7, "throw: "), 0) << page;
    EXPECT_NE(page.find(Gbk("\"姓名\"")), std::string::npos) << c.encode << ": " << page;
    Remove("u.esp");  // the next site's start would preload it
  }
}

TEST_F(LoadingTest, KeysKeepSimilarNamesApart) {
  Manager();
  Write("a-b.esp", "dash");
  Write("a_b.esp", "underscore");
  EXPECT_EQ(LoadText("a-b.esp", 100), "dash");
  EXPECT_EQ(LoadText("a_b.esp", 100), "underscore");
  EXPECT_EQ(Page("a-b.esp"), "dash");
  EXPECT_EQ(Page("a_b.esp"), "underscore");
  EXPECT_EQ(site_->templates().TemplateCount(), 2u);
}

TEST_F(LoadingTest, ConcurrentFirstLoadsOfOneKeyMakeOneRecord) {
  ZNTmplManager& m = Manager();
  const std::string a = Write("a.esp", "A");
  std::vector<std::thread> threads;
  std::atomic<int> go{0};
  std::atomic<int> found{0};
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&] {
      while (go.load() == 0) {
      }
      bool changed = false;
      if (m.Load(site_.get(), a, &changed, "GBK", nullptr, 100, false) != nullptr) ++found;
    });
  }
  go = 1;
  for (auto& t : threads) t.join();
  EXPECT_EQ(found.load(), 8);
  EXPECT_EQ(m.TemplateCount(), 1u);
  EXPECT_EQ(site_->Count(kLoadLine), 1);
}

TEST_F(LoadingTest, InitPreloadsTheFilesOfTheTemplateExtension) {
  Write("a.esp", "A");
  Write("sub/b.esp", "B");
  Write("c.html", "C");
  site_->templates().Init(site_.get(), tpl_, 3);
  EXPECT_EQ(site_->templates().TemplateCount(), 2u);
  EXPECT_NE(Record("sub/b.esp"), nullptr);
  EXPECT_TRUE(site_->Info().empty()) << "the preload is quiet";

  MakeSite({});
  site_->Set("tpl-ext", "");  // a file cannot hold an empty value
  site_->ApplySettings();
  ASSERT_EQ(site_->typed().tpl_ext, "");
  Write("a.esp", "A");
  Write("c.html", "C");
  site_->templates().Init(site_.get(), tpl_, 3);
  EXPECT_EQ(site_->templates().TemplateCount(), 3u) << "an empty extension loads every file";
}

// What a site's error log says about a template at start: the file and
// the line, for a template that stops the start and for one whose open
// section is only a warning.
TEST_F(LoadingTest, StartReportsNameTheFileAndTheLine) {
  const std::string file_line = "[\xE4\xD6\xC8\xBE\xCE\xC4\xBC\xFE] ";       // [渲染文件]
  const std::string line_label = "\r\n           \xD0\xD0\xBA\xC5: ";  // 行号
  struct Case {
    const char* what;
    const char* text;
    bool starts;
    std::string wanted;  // in the first error line, after the file
  } cases[] = {
      {"an unended tag on line 3", "one\ntwo\nthree {{title\n", false,
       "[\xE4\xD6\xC8\xBE\xCA\xA7\xB0\xDC] No ending '}}' when parsing name starting with 'title\n'" + line_label +
           "3"},
      {"a section left open on line 2", "one\n{{#rows}}two\nthree\n", true,
       "[\xE4\xD6\xC8\xBE\xCA\xA7\xB0\xDC] \xBD\xDA\xB5\xE3\xC3\xBB\xD3\xD0\xD5\xFD\xC8\xB7\xB1\xD5\xBA\xCF: \"rows\"" +
           line_label + "2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    site_->ClearLines();
    const std::string path = Write("page.esp", c.text);
    EXPECT_EQ(site_->StartSite(), c.starts);
    const std::vector<std::string> errors = site_->Errors();
    ASSERT_FALSE(errors.empty());
    // A warning is marked "[模板] 警告：" (template, warning).
    const std::string head = c.starts ? "[\xC4\xA3\xB0\xE5] \xBE\xAF\xB8\xE6\xA3\xBA" : "";
    EXPECT_EQ(errors[0], head + file_line + path + "\r\n" + c.wanted);
    if (c.starts) site_->StopTransport();
  }
}

TEST_F(LoadingTest, ASiteWhoseTemplateDoesNotParseDoesNotStart) {
  Write("good.esp", "fine");
  Write("bad.esp", "{{/never}}");
  EXPECT_FALSE(site_->StartSite());
  const std::vector<std::string> errors = site_->Errors();
  ASSERT_EQ(errors.size(), 2u);
  EXPECT_EQ(errors[1], kStartFailed + errors[0]) << "the report, then the start line with it";
  Write("bad.esp", "mended");
  site_->ClearLines();
  EXPECT_TRUE(site_->StartSite());
  site_->StopTransport();
}

TEST_F(LoadingTest, PagesKeepTheirBytesInTheSitesCharset) {
  // A UTF-8 site: the include after «名» is inlined.
  MakeSite({{"encode", "UTF-8"}});
  Manager();
  const std::string ming = "\xE5\x90\x8D";
  Write("b.esp", "B");
  Write("a.esp", ming + "{{>b.esp}}" + ming);
  EXPECT_EQ(Page("a.esp", nullptr, "UTF-8"), ming + " B " + ming);
  // Its include names are written in UTF-8 too: «中文.esp» is the file of
  // that name (the file system's UTF-8 name of the GBK path), though its
  // six bytes would also read as three GBK characters.
  const std::string zhongwen = "\xE4\xB8\xAD\xE6\x96\x87";
  Write(zhongwen + ".esp", "N");
  Write("n.esp", "[{{>" + zhongwen + ".esp}}]");
  EXPECT_EQ(Page("n.esp", nullptr, "UTF-8"), "[ N ]");
  // A GBK site: a four-character GBK include comes out unchanged.
  MakeSite({});
  Manager();
  const std::string four = Gbk("模板名称");
  Write("g.esp", four);
  Write("h.esp", "[{{>g.esp}}]");
  EXPECT_EQ(Page("h.esp"), "[ " + four + " ]");
}

}  // namespace
}  // namespace test
}  // namespace oryx
