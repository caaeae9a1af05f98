// A site on disk driven without sockets: requests are built as the
// transport would build them, handed to ZNHttpServer::Dispatch, and the
// bytes written to the output buffer are split into status, headers and
// body.
#ifndef ORYX_TESTS_UNIT_HTTP_SITE_SERVER_FIXTURE_H_
#define ORYX_TESTS_UNIT_HTTP_SITE_SERVER_FIXTURE_H_

#include <cstdlib>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "oryxlib/http/message/http_request.h"
#include "oryxlib/http/message/http_response.h"
#include "oryxlib/http/site/site_server.h"
#include "tests/unit/http/site_dir_fixture.h"

namespace oryx {
namespace http_server {
namespace test {

// One answer as it left the site.
struct Answer {
  int status = 0;
  std::multimap<std::string, std::string> headers;
  std::string body;
  std::string raw;
  bool closed = false;

  std::string Header(const std::string& name) const {
    auto it = headers.find(name);
    return it == headers.end() ? std::string() : it->second;
  }
  bool HasHeader(const std::string& name) const { return headers.count(name) != 0; }
};

inline Answer ParseAnswer(const std::string& raw) {
  Answer a;
  a.raw = raw;
  const size_t end = raw.find("\r\n\r\n");
  if (end == std::string::npos) return a;
  std::istringstream head(raw.substr(0, end + 2));
  std::string line;
  std::getline(head, line);
  if (line.size() > 12) a.status = std::atoi(line.c_str() + 9);
  while (std::getline(head, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const size_t colon = line.find(": ");
    if (colon != std::string::npos) a.headers.emplace(line.substr(0, colon), line.substr(colon + 2));
  }
  a.body = raw.substr(end + 4);
  return a;
}

// Builds a request for `site` as the transport does.
struct RequestSpec {
  std::string method = "GET";
  std::string target = "/";
  std::vector<std::pair<std::string, std::string>> headers;
  bool keep_alive = true;
  bool gzip = false;
  std::string client = "127.0.0.1";  // the checked client address
  std::string peer;                  // the socket's peer; "" = the client address
};

inline Answer Serve(ZNHttpServer& site, const RequestSpec& spec) {
  std::stringbuf out;
  auto request = std::make_shared<IZNHTTPRequest>(&site, spec.peer.empty() ? spec.client : spec.peer, 40000);
  request->set_client_address(spec.client);
  request->set_method(spec.method);
  request->set_version("HTTP/1.1");
  EXPECT_TRUE(request->SetPath(spec.target));
  request->ParseForm(request->query(), true);
  for (const auto& h : spec.headers) {
    request->AddHeader(h.first, h.second);
    if (h.first == "Cookie") request->ParseCookies(h.second);
  }
  request->set_keep_alive(spec.keep_alive);
  request->set_accepts_gzip(spec.gzip);
  IZNHTTPResponse response(&out, &site);
  response.set_request(request.get());
  site.Dispatch(response, request);
  response.flush();
  Answer a = ParseAnswer(out.str());
  a.closed = response.closed();
  return a;
}

inline Answer Get(ZNHttpServer& site, const std::string& target) {
  RequestSpec spec;
  spec.target = target;
  return Serve(site, spec);
}

// A loaded site in a fresh directory.
class SiteTest : public ::testing::Test {
 protected:
  void LoadSite(std::map<std::string, std::string> settings) {
    dir_.WriteConfig(std::move(settings));
    site_ = std::make_unique<ZNHttpServer>();
    site_->AddRef();
    ASSERT_TRUE(site_->Load(dir_.root().c_str(), nullptr, false));
  }
  void Start() { ASSERT_TRUE(site_->StartSite()); }

  SiteDir dir_;
  std::unique_ptr<ZNHttpServer> site_;
};

}  // namespace test
}  // namespace http_server
}  // namespace oryx

#endif  // ORYX_TESTS_UNIT_HTTP_SITE_SERVER_FIXTURE_H_
