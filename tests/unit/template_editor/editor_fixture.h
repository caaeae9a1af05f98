// A site in edit mode with the template editor mounted, driven without
// sockets: requests go to ZNHttpServer::Dispatch as the transport hands
// them over (tests/unit/http/site_server_fixture.h).
#ifndef ORYX_TESTS_UNIT_TEMPLATE_EDITOR_EDITOR_FIXTURE_H_
#define ORYX_TESTS_UNIT_TEMPLATE_EDITOR_EDITOR_FIXTURE_H_

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "oryxlib/http/site/editor/editor_server.h"
#include "tests/unit/http/site_server_fixture.h"

namespace oryx {
namespace test {

using http_server::test::Answer;
using http_server::test::RequestSpec;

// "模板编辑器" as the file system names it.
inline const char kEditorDirOnDisk[] = "\xE6\xA8\xA1\xE6\x9D\xBF\xE7\xBC\x96\xE8\xBE\x91\xE5\x99\xA8";

// A form-encoded query of the pairs (UTF-8, as a browser on a UTF-8 page).
inline std::string FormQuery(const std::vector<std::pair<std::string, std::string>>& pairs) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const auto& p : pairs) {
    out += out.empty() ? "?" : "&";
    out += p.first + "=";
    for (unsigned char c : p.second) {
      if (isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
        out += static_cast<char>(c);
      } else {
        out += '%';
        out += kHex[c >> 4];
        out += kHex[c & 15];
      }
    }
  }
  return out;
}

class EditorSiteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::map<std::string, std::string> settings = {{"encode", "UTF-8"}, {"name", "Test"}};
    AddSettings(&settings);
    dir_.WriteConfig(std::move(settings));
    dir_.WriteFile("tpl/a.esp", "<html><body>A</body></html>");
    dir_.WriteFile(std::string(kEditorDirOnDisk) + "/oryx-editor.js", "var editor = 1;\n");
    site_ = std::make_unique<http_server::ZNHttpServer>();
    site_->AddRef();
    ASSERT_TRUE(site_->Load(dir_.root().c_str(), nullptr, false));
    site_->SetEditMode(true);
    BeforeStart();
    // The start mounts the editor and draws its token.
    ASSERT_TRUE(site_->StartSite());
    editor_ = ZNEditorServer::From(site_->templates().GetEditorServer());
    ASSERT_NE(editor_, nullptr);
  }
  void TearDown() override {
    editor_ = nullptr;
    site_.reset();
  }

  // Site keys a test adds to the configuration.
  virtual void AddSettings(std::map<std::string, std::string>* /*settings*/) {}
  // Views and files a test needs before the site starts.
  virtual void BeforeStart() {}

  std::string EditorDir() const { return dir_.root() + "/" + kEditorDirName; }
  std::string Tpl(const std::string& name) const { return dir_.root() + "/tpl/" + name; }

  // A request to the site from `client` with Host 127.0.0.1:8080 unless
  // the headers name another.
  Answer Send(const std::string& method, const std::string& target,
              std::vector<std::pair<std::string, std::string>> headers = {},
              const std::string& client = "127.0.0.1", const std::string& peer = "") {
    RequestSpec spec;
    spec.peer = peer;
    spec.method = method;
    spec.target = target;
    spec.client = client;
    bool has_host = false;
    for (const auto& h : headers) has_host = has_host || h.first == "Host";
    if (!has_host) headers.emplace_back("Host", "127.0.0.1:8080");
    spec.headers = std::move(headers);
    return http_server::test::Serve(*site_, spec);
  }
  Answer Post(const std::string& target, std::vector<std::pair<std::string, std::string>> headers = {},
              const std::string& client = "127.0.0.1") {
    return Send("POST", target, std::move(headers), client);
  }

  http_server::test::SiteDir dir_;
  std::unique_ptr<http_server::ZNHttpServer> site_;
  ZNEditorServer* editor_ = nullptr;  // the site's
};

}  // namespace test
}  // namespace oryx

#endif  // ORYX_TESTS_UNIT_TEMPLATE_EDITOR_EDITOR_FIXTURE_H_
