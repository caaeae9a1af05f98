// A site directory on disk for the site-server tests: a fresh temporary
// root with a "config.conf" of English keys, its directories, and readers
// for the site's general log.
#ifndef ORYX_TESTS_UNIT_HTTP_SITE_DIR_FIXTURE_H_
#define ORYX_TESTS_UNIT_HTTP_SITE_DIR_FIXTURE_H_

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "oryxlib/config/site_logs.h"
#include "oryxlib/core/util/charset.h"
#include "oryxlib/core/util/file_util.h"
#include "oryxlib/core/util/path.h"

namespace oryx {
namespace http_server {
namespace test {

class SiteDir {
 public:
  SiteDir() {
    char tmpl[] = "/tmp/oryx-site-test-XXXXXX";
    root_ = mkdtemp(tmpl);
  }
  ~SiteDir() {
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }
  SiteDir(const SiteDir&) = delete;
  SiteDir& operator=(const SiteDir&) = delete;

  const std::string& root() const { return root_; }
  std::string Path(const std::string& relative) const { return root_ + "/" + relative; }

  // Writes "config.conf" from `settings` (English key names), with the
  // directories web, tpl, temp, conf, log and module below the root unless
  // `settings` names them.
  void WriteConfig(std::map<std::string, std::string> settings) {
    const std::map<std::string, std::string> dirs = {
        {"web", "./web"}, {"tpl", "./tpl"}, {"temp", "./temp"},
        {"conf", "./conf"}, {"log", "./log"}, {"module", "./module"}};
    for (const auto& d : dirs) settings.emplace(d.first, d.second);
    std::string text;
    for (const auto& kv : settings) text += kv.first + ": " + kv.second + "\r\n";
    WriteFile("config.conf", text);
    for (const auto& d : dirs) {
      const std::string& v = settings[d.first];
      if (v.compare(0, 2, "./") == 0 && v.size() > 2) MakeDir(v.substr(2));
    }
  }

  void MakeDir(const std::string& relative) {
    std::filesystem::create_directories(Path(relative));
  }
  void WriteFile(const std::string& relative, const std::string& content) {
    const std::string path = Path(relative);
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << content;
  }
  std::string ReadFile(const std::string& relative) const {
    return ReadFileToString(Path(relative));
  }

  // The general and the error log of the site's log directory ("log"
  // below the root), in the engine's GBK (they are UTF-8 on disk).
  std::string GeneralLog() const { return Log(VLogs::kGeneralChannel); }
  std::string ErrorLog() const { return Log(VLogs::kErrorChannel); }
  std::string Log(const char* channel) const {
    return ConvertCharset(
        ReadFileToString(VLogs::MakeLogFileName(Path("log"), channel, "", VLogs::kExtension)), "UTF-8", "GBK");
  }

 private:
  std::string root_;
};

}  // namespace test
}  // namespace http_server
}  // namespace oryx

#endif  // ORYX_TESTS_UNIT_HTTP_SITE_DIR_FIXTURE_H_
