#include "oryxlib/http/site/editor/editor_gate.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstdint>

#include "oryxlib/http/message/http_request.h"
#include "oryxlib/http/message/http_response.h"
#include "oryxlib/http/site/editor/editor_server.h"

namespace oryx {

const char kEditorTokenParam[] = "__EDITOR_TOKEN";
const char kEditorTokenCookie[] = "__ORYX_EDITOR_TOKEN";

namespace {

std::string LowerAscii(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

// The host of a Host value or URL authority: "[v6]:port" -> "v6",
// "name:port" -> "name".
std::string HostOf(const std::string& authority) {
  if (!authority.empty() && authority[0] == '[') {
    const size_t close = authority.find(']');
    return close == std::string::npos ? std::string() : authority.substr(1, close - 1);
  }
  return authority.substr(0, authority.find(':'));
}

// An authority as origins are compared: lower case, without a default port.
std::string ComparableAuthority(const std::string& authority) {
  std::string a = LowerAscii(authority);
  for (const char* port : {":80", ":443"}) {
    const size_t n = std::char_traits<char>::length(port);
    if (a.size() > n && a.compare(a.size() - n, n, port) == 0) {
      a.resize(a.size() - n);
      break;
    }
  }
  return a;
}

// The authority of "scheme://authority[/...]"; false for anything else.
bool AuthorityOfUrl(const std::string& url, std::string* authority) {
  const size_t scheme_end = url.find("://");
  if (scheme_end == std::string::npos || scheme_end == 0) return false;
  const size_t start = scheme_end + 3;
  const size_t end = url.find_first_of("/?#", start);
  *authority = url.substr(start, end == std::string::npos ? std::string::npos : end - start);
  return !authority->empty() && authority->find('@') == std::string::npos;
}

}  // namespace

bool IsLoopbackAddress(const std::string& address) {
  in_addr v4;
  if (inet_pton(AF_INET, address.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  in6_addr v6;
  if (inet_pton(AF_INET6, address.c_str(), &v6) != 1) return false;
  if (IN6_IS_ADDR_LOOPBACK(&v6)) return true;
  return IN6_IS_ADDR_V4MAPPED(&v6) && v6.s6_addr[12] == 127;
}

bool IsLoopbackHost(const std::string& host) {
  const std::string name = HostOf(host);
  if (name.empty()) return false;
  return LowerAscii(name) == "localhost" || IsLoopbackAddress(name);
}

bool SameToken(const std::string& a, const std::string& b) {
  if (a.empty() || a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

EditorAccess CheckEditorAccess(const http_server::IZNHTTPRequest& request, const std::string& token) {
  if (IsLoopbackAddress(request.client_address()) && IsLoopbackHost(request.GetHeader("Host"))) {
    return EditorAccess::kLocal;
  }
  if (token.empty()) return EditorAccess::kRefused;
  if (SameToken(request.GetParamText(kEditorTokenParam), token)) return EditorAccess::kTokenParam;
  if (SameToken(request.GetCookie(kEditorTokenCookie), token)) return EditorAccess::kTokenCookie;
  return EditorAccess::kRefused;
}

bool AdmitEditorRequest(const http_server::IZNHTTPRequest& request, const ZNEditorServer* editor,
                        http_server::IZNHTTPResponse* response) {
  const std::string token = editor != nullptr ? editor->token() : std::string();
  const EditorAccess access = CheckEditorAccess(request, token);
  if (access == EditorAccess::kTokenParam && response != nullptr) {
    std::string cookie = std::string(kEditorTokenCookie) + "=" + token + "; path=/; HttpOnly; SameSite=Strict";
    if (response->site() != nullptr && response->site()->IsSsl()) cookie += "; Secure";
    response->AddHeader("Set-Cookie", cookie);
  }
  return access != EditorAccess::kRefused;
}

bool FromOwnOrigin(const http_server::IZNHTTPRequest& request) {
  std::string named;
  if (const char* origin = request.GetHeaderPtr("Origin")) {
    named = origin;
  } else if (const char* referer = request.GetHeaderPtr("Referer")) {
    named = referer;
  } else {
    return true;
  }
  std::string authority;
  if (!AuthorityOfUrl(named, &authority)) return false;
  const std::string host = request.GetHeader("Host");
  return !host.empty() && ComparableAuthority(authority) == ComparableAuthority(host);
}

}  // namespace oryx
