// The template manager tests' fixture: a site directory on disk with a
// "tpl" directory, a site whose log lines are kept in memory, template
// files written with modification times the test chooses, and requests
// built as the transport builds them.
#ifndef ORYX_TESTS_UNIT_TEMPLATE_TEMPLATE_FIXTURE_H_
#define ORYX_TESTS_UNIT_TEMPLATE_TEMPLATE_FIXTURE_H_

#include <fcntl.h>
#include <sys/stat.h>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "oryxlib/core/list_map.h"
#include "oryxlib/http/message/http_request.h"
#include "oryxlib/http/site/site_server.h"
#include "oryxlib/template/template_manager.h"
#include "tests/unit/http/request_test_site.h"
#include "tests/unit/http/site_dir_fixture.h"

namespace oryx {
namespace test {

using http_server::test::Iconv;

inline std::string Gbk(const std::string& utf8) { return Iconv(utf8, "GBK", "UTF-8"); }
inline std::string Utf8(const std::string& gbk) { return Iconv(gbk, "UTF-8", "GBK"); }

// A site that keeps its information and error lines (GBK) in memory.
class RecordingSite : public http_server::ZNHttpServer {
 public:
  bool WriteInfo(const std::string& text) override {
    std::lock_guard<std::mutex> lock(mu_);
    info_.push_back(text);
    return true;
  }
  bool WriteError(const std::string& text) override {
    std::lock_guard<std::mutex> lock(mu_);
    errors_.push_back(text);
    return true;
  }
  std::vector<std::string> Info() const {
    std::lock_guard<std::mutex> lock(mu_);
    return info_;
  }
  std::vector<std::string> Errors() const {
    std::lock_guard<std::mutex> lock(mu_);
    return errors_;
  }
  // Lines of either log that start with `prefix` (GBK).
  int Count(const std::string& prefix) const {
    std::lock_guard<std::mutex> lock(mu_);
    int n = 0;
    for (const auto* lines : {&info_, &errors_}) {
      for (const std::string& l : *lines) n += l.compare(0, prefix.size(), prefix) == 0 ? 1 : 0;
    }
    return n;
  }
  void ClearLines() {
    std::lock_guard<std::mutex> lock(mu_);
    info_.clear();
    errors_.clear();
  }

 private:
  mutable std::mutex mu_;
  std::vector<std::string> info_;
  std::vector<std::string> errors_;
};

// GBK log and page texts.
inline const std::string kLoadLine = "[\xC4\xA3\xB0\xE5] \xBC\xD3\xD4\xD8\xC4\xA3\xB0\xE5\xA3\xBA";
inline const std::string kReloadLine = "[\xC4\xA3\xB0\xE5] \xD6\xD8\xD4\xD8\xC4\xA3\xB0\xE5\xA3\xBA";
inline const std::string kMissingLine = "!\xC4\xA3\xB0\xE5\xB2\xBB\xB4\xE6\xD4\xDA\xA3\xBA";
inline const std::string kCycleLine = "[\xC4\xA3\xB0\xE5] \xD1\xAD\xBB\xB7\xB0\xFC\xBA\xAC\xA3\xBA";
inline const std::string kMissingText =
    "\xC4\xA3\xB0\xE5\xCE\xC4\xBC\xFE\xB2\xBB\xB4\xE6\xD4\xDA! \xC2\xB7\xBE\xB6\xA3\xBA";
inline const std::string kStartFailed =
    "\xB7\xFE\xCE\xF1\xC6\xF7\xC6\xF4\xB6\xAF\xCA\xA7\xB0\xDC\xA1\xA3\xD4\xAD\xD2\xF2\xA3\xBA";

class TemplateTest : public ::testing::Test {
 protected:
  // A site with English settings below a fresh directory (tpl in "./tpl").
  void SetUp() override { MakeSite({}); }

  void MakeSite(std::map<std::string, std::string> settings) {
    settings.emplace("encode", "GBK");
    settings.emplace("name", "Tarnix Server 1.0");
    dir_.WriteConfig(std::move(settings));
    site_ = std::make_unique<RecordingSite>();
    site_->AddRef();
    ASSERT_TRUE(site_->Load(dir_.root().c_str(), nullptr, false));
    tpl_ = site_->typed().tpl_dir;
  }
  // The site's manager, started on its (still empty) tpl directory, so
  // that nothing is preloaded; the tests load by hand.
  ZNTmplManager& Manager(int32_t period = 3) {
    site_->templates().Init(site_.get(), tpl_, period);
    return site_->templates();
  }

  // Writes a template file (GBK bytes as given) below tpl and gives it a
  // modification time of its own, one second after the previous file's.
  std::string Write(const std::string& relative, const std::string& content) {
    dir_.WriteFile("tpl/" + relative, content);
    Touch(relative);
    return Path(relative);
  }
  void Touch(const std::string& relative) {
    struct timespec times[2];
    times[0].tv_sec = times[1].tv_sec = 1600000000 + (++mtime_);
    times[0].tv_nsec = times[1].tv_nsec = 0;
    ASSERT_EQ(::utimensat(AT_FDCWD, Path(relative).c_str(), times, 0), 0) << relative;
  }
  // Sets the file's modification time to an earlier one it had (the same
  // time, new content).
  void SetMtime(const std::string& relative, int64_t seconds) {
    struct timespec times[2];
    times[0].tv_sec = times[1].tv_sec = seconds;
    times[0].tv_nsec = times[1].tv_nsec = 0;
    ASSERT_EQ(::utimensat(AT_FDCWD, Path(relative).c_str(), times, 0), 0) << relative;
  }
  int64_t Mtime(const std::string& relative) {
    struct stat st;
    return ::stat(Path(relative).c_str(), &st) == 0 ? st.st_mtim.tv_sec : -1;
  }
  void Remove(const std::string& relative) { ::unlink(Path(relative).c_str()); }
  std::string Path(const std::string& relative) const { return tpl_ + "/" + relative; }

  // A request for the site with a query and a Cookie header.
  std::unique_ptr<http_server::IZNHTTPRequest> Request(const std::string& query = "",
                                                        const std::string& cookies = "") {
    auto r = std::make_unique<http_server::IZNHTTPRequest>(site_.get(), "127.0.0.1", 40000);
    r->set_method("GET");
    EXPECT_TRUE(r->SetPath("/page" + (query.empty() ? "" : "?" + query)));
    r->ParseForm(r->query(), true);
    if (!cookies.empty()) r->ParseCookies(cookies);
    return r;
  }

  // The page of `relative` for a plain request, or "throw: " + report.
  std::string Page(const std::string& relative, VMap* data = nullptr, const std::string& charset = "GBK") {
    auto request = Request();
    VMap local;
    try {
      std::string page = site_->templates().RenderToString(request.get(), relative, data ? data : &local, charset);
      local.Clear();
      return page;
    } catch (const std::exception& e) {
      local.Clear();
      return std::string("throw: ") + e.what();
    }
  }

  // Loads `relative` at `now` (seconds); the record's processed text, or
  // "null" / "throw: " + report.
  std::string LoadText(const std::string& relative, int64_t now, bool* changed = nullptr,
                       const std::string& charset = "GBK") {
    bool ch = false;
    try {
      TemplateRecord* r = site_->templates().Load(site_.get(), Path(relative), &ch, charset, nullptr, now, false);
      if (changed) *changed = ch;
      if (r == nullptr) return "null";
      tpl::EngineReaderMutexLock lock(&r->lock);
      return r->content.processed_text;
    } catch (const std::exception& e) {
      if (changed) *changed = ch;
      return std::string("throw: ") + e.what();
    }
  }

  TemplateRecord* Record(const std::string& relative) {
    return site_->templates().FindRecord(MakeTemplateKey(Path(relative)));
  }

  http_server::test::SiteDir dir_;
  std::unique_ptr<RecordingSite> site_;
  std::string tpl_;
  int64_t mtime_ = 0;
};

}  // namespace test
}  // namespace oryx

#endif  // ORYX_TESTS_UNIT_TEMPLATE_TEMPLATE_FIXTURE_H_
