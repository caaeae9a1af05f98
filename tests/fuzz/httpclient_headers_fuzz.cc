// Fuzz target for the HTTP client's answer side without a network: the
// header blocks of the answers (status lines, header lines, Set-Cookie and
// Location values, trailers) fed through the client's header callback the
// way libcurl hands them over, one line at a time, into a cookie store
// with a fixed clock. The first control byte chooses the request URL and
// whether redirects are followed.
//
// Invariants: the same lines fed into a fresh client and store give the
// same answer state, redirect target and cookies; no header name or value
// holds a line end; the store's Cookie texts hold no CR, LF or NUL, and
// each non-empty one ends in ";"; a redirect target (only when following)
// is a URL libcurl reads, its bare form without user information.
#include <cstdint>
#include <string>
#include <vector>

#include "oryxlib/core/util/clock.h"
#include "oryxlib/helper/httpclient/cookie_jar.h"
#include "oryxlib/helper/httpclient/hop_url.h"
#include "oryxlib/helper/httpclient/http_client.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

using namespace oryx;
using oryx::fuzz::Check;

const char* const kUrls[] = {
    "http://a.example.com/dir/page?q=1",
    "https://shop.example.org/",
    "http://127.0.0.1:8080/x/y",
    "http://user:pw@b.example.co.uk/",
};

class FixedClock : public Clock {
 public:
  int64_t NowMicros() const override { return int64_t{1767000000} * 1000000; }
};

struct Outcome {
  int status = 0;
  std::string reason, version, charset, target, url;
  HttpClient::ResponseHeaderMap headers;
  std::vector<std::string> cookies;
  bool operator==(const Outcome& o) const {
    return status == o.status && reason == o.reason && version == o.version && charset == o.charset &&
           target == o.target && url == o.url && headers == o.headers && cookies == o.cookies;
  }
};

// Every line of `text` (line ends kept) through the header callback.
Outcome Feed(const std::string& url, bool follow, const std::string& text) {
  static const FixedClock clock;
  HttpCookieJar jar(clock);
  HttpClient client;
  client.set_cookie_jar(&jar);
  client.set_follow_redirects(follow);
  std::string start = url;
  Check(client.PrepareRequest(start) == HttpClient::PrepareResult::kReady, "a request is prepared");
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find('\n', at);
    end = end == std::string::npos ? text.size() : end + 1;
    std::string line = text.substr(at, end - at);
    Check(HttpClient::HeaderCallback(line.data(), 1, line.size(), &client) == line.size(), "never refuses");
    at = end;
  }
  Outcome out;
  out.status = client.status_code();
  out.reason = client.reason();
  out.version = client.version();
  out.charset = client.declared_charset();
  out.target = client.redirect_target();
  out.url = client.url_state().GetText();
  out.headers = client.response_headers();
  for (const char* probe : kUrls) out.cookies.push_back(jar.GetCookieHeader(probe));
  out.cookies.push_back(jar.GetCookieHeader(out.url));
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Input in(data, size);
  const uint8_t control = in.Byte();
  const std::string url = kUrls[control % 4];
  const bool follow = (control & 4) == 0;
  const std::string text = in.Rest();
  const Outcome first = Feed(url, follow, text);
  Check(first == Feed(url, follow, text), "the same lines give the same outcome");
  for (const auto& [name, values] : first.headers) {
    Check(name.find('\n') == std::string::npos, "no line end in a header name");
    for (const std::string& value : values) Check(value.find('\n') == std::string::npos, "no line end in a value");
  }
  for (const std::string& cookie : first.cookies) {
    Check(cookie.find_first_of(std::string("\r\n\0", 3)) == std::string::npos, "no CR, LF or NUL in a Cookie text");
    Check(cookie.empty() || cookie.back() == ';', "cookies end in ';'");
  }
  if (!first.target.empty()) {
    const HopUrl hop = ReadHopUrl(first.target);
    Check(follow && hop.ok && !hop.scheme.empty(), "a redirect target, when following, is a URL libcurl reads");
    Check(hop.bare.find('@') == std::string::npos || hop.bare.find('@') > hop.bare.find('/', hop.scheme.size() + 3),
          "the target's bare form carries no user information");
  }
  return 0;
}
