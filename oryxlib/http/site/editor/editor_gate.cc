/*
 * Decides whether a request may use the editor and whether it was sent from the page's own origin.
 * AdmitEditorRequest takes the token from the editor server and hands it to CheckEditorAccess,
 * which tries the tests for this machine first and the token second. FromOwnOrigin is a separate
 * test that AdmitEditorRequest does not call, so a route that needs both must ask both. Host
 * values and origins go through the same parser, SplitAuthority, and a text it rejects counts as
 * neither a loopback host nor an own origin.
 */
#include "oryxlib/http/site/editor/editor_gate.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <cstdint>

#include "oryxlib/http/message/http_request.h"
#include "oryxlib/http/message/http_response.h"
#include "oryxlib/http/site/editor/editor_server.h"
#include "oryxlib/http/site/firewall.h"
#include "oryxlib/http/site/site_server.h"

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

// A Host value or URL authority split as "name[:port]" or "[v6][:port]":
// false for anything else (user information, a path, a port that is not
// digits), so that "localhost:1@evil.example" names no host.
bool SplitAuthority(const std::string& authority, std::string* host, std::string* port) {
  size_t host_end = 0;
  if (!authority.empty() && authority[0] == '[') {
    // For "[::1]:8080" the bracket is found at 4, the host becomes "::1" and host_end moves to 5,
    // where the port test below expects the ":".
    host_end = authority.find(']');
    if (host_end == std::string::npos) return false;
    *host = authority.substr(1, host_end - 1);
    ++host_end;
  } else {
    // find gives npos when there is no ":", and min turns that into the full length, so the whole
    // text is the host. An IPv6 literal without brackets fails: "::1" splits at 0 and leaves ":1"
    // as its port.
    host_end = std::min(authority.find(':'), authority.size());
    *host = authority.substr(0, host_end);
    if (host->find_first_of("@/\\?#[] \t") != std::string::npos) return false;
  }
  port->clear();
  if (host_end < authority.size()) {
    if (authority[host_end] != ':') return false;
    *port = authority.substr(host_end + 1);
    // A ":" must be followed by one to five digits, so "localhost:" is refused and is not read as
    // a host without a port.
    if (port->empty() || port->size() > 5 || port->find_first_not_of("0123456789") != std::string::npos) {
      return false;
    }
  }
  return !host->empty();
}

// An origin as compared: scheme, host (lower case) and port, the scheme's
// default port filled in.
struct Origin {
  std::string scheme;
  std::string host;
  std::string port;
  bool operator==(const Origin& o) const { return scheme == o.scheme && host == o.host && port == o.port; }
};

bool MakeOrigin(const std::string& scheme, const std::string& authority, Origin* origin) {
  std::string host;
  std::string port;
  if (!SplitAuthority(authority, &host, &port)) return false;
  origin->scheme = LowerAscii(scheme);
  origin->host = LowerAscii(host);
  // The scheme must be lower-cased before this line, or "HTTPS" would miss its default port. Any
  // scheme other than http and https keeps an empty port.
  if (port.empty()) port = origin->scheme == "https" ? "443" : origin->scheme == "http" ? "80" : "";
  origin->port = port;
  return true;
}

// The origin of "scheme://authority[/...]"; false for anything else.
bool OriginOfUrl(const std::string& url, Origin* origin) {
  const size_t scheme_end = url.find("://");
  if (scheme_end == std::string::npos || scheme_end == 0) return false;
  const size_t start = scheme_end + 3;
  const size_t end = url.find_first_of("/?#", start);
  const std::string authority = url.substr(start, end == std::string::npos ? std::string::npos : end - start);
  return MakeOrigin(url.substr(0, scheme_end), authority, origin);
}

// Without a real-IP header the answer is true; with one (the site names
// it and the request carries it) every entry must be a loopback address,
// so that no hop of the chain was another machine.
bool RealIpChainIsLoopback(const http_server::IZNHTTPRequest& request) {
  http_server::ZNHttpServer* site = http_server::ZNHttpServer::FromContext(request.site());
  if (site == nullptr) return true;
  const http_server::VHTTPServerSettings& top = site->TopSite()->typed();
  if (!top.real_ip_header_set) return true;
  const std::string value = request.GetHeaderValues(top.real_ip_header);
  for (size_t start = 0; start < value.size();) {
    // The last entry has no comma, so it ends at the text's length; start then lies beyond that
    // length and the loop stops.
    const size_t comma = std::min(value.find(',', start), value.size());
    std::string entry = value.substr(start, comma - start);
    start = comma + 1;
    const size_t first = entry.find_first_not_of(" \t");
    // Blank entries between commas are passed over, and an empty header value gives true without
    // one turn of the loop.
    if (first == std::string::npos) continue;
    entry = entry.substr(first, entry.find_last_not_of(" \t") - first + 1);
    if (!IsLoopbackAddress(http_server::FirewallAddressKey(entry))) return false;
  }
  return true;
}

}  // namespace

bool IsLoopbackAddress(const std::string& address) {
  in_addr v4;
  if (inet_pton(AF_INET, address.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  in6_addr v6;
  // A name such as "localhost" parses as neither family and ends here; only IsLoopbackHost accepts
  // that name.
  if (inet_pton(AF_INET6, address.c_str(), &v6) != 1) return false;
  if (IN6_IS_ADDR_LOOPBACK(&v6)) return true;
  // In a mapped address the IPv4 octets are bytes 12 to 15, so byte 12 is the one that must be
  // 127.
  return IN6_IS_ADDR_V4MAPPED(&v6) && v6.s6_addr[12] == 127;
}

bool IsLoopbackHost(const std::string& host) {
  std::string name;
  std::string port;
  if (!SplitAuthority(host, &name, &port)) return false;
  return LowerAscii(name) == "localhost" || IsLoopbackAddress(name);
}

bool SameToken(const std::string& a, const std::string& b) {
  if (a.empty() || a.size() != b.size()) return false;
  unsigned char diff = 0;
  // Differences are gathered over the full length with no early exit, so the time does not show
  // where the first wrong byte is.
  for (size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

EditorAccess CheckEditorAccess(const http_server::IZNHTTPRequest& request, const std::string& token) {
  if (IsLoopbackAddress(request.peer_address()) && IsLoopbackAddress(request.client_address()) &&
      IsLoopbackHost(request.GetHeader("Host")) && RealIpChainIsLoopback(request)) {
    return EditorAccess::kLocal;
  }
  if (token.empty()) return EditorAccess::kRefused;
  // The parameter is tried before the cookie, so an outdated cookie does not hinder a request with
  // the current token, and the answer replaces that cookie.
  if (SameToken(request.GetParamText(kEditorTokenParam), token)) return EditorAccess::kTokenParam;
  if (SameToken(request.GetCookie(kEditorTokenCookie), token)) return EditorAccess::kTokenCookie;
  return EditorAccess::kRefused;
}

bool AdmitEditorRequest(const http_server::IZNHTTPRequest& request, const ZNEditorServer* editor,
                        http_server::IZNHTTPResponse* response) {
  // Without an editor the token is empty, which leaves local access as the one way in.
  const std::string token = editor != nullptr ? editor->token() : std::string();
  const EditorAccess access = CheckEditorAccess(request, token);
  // A null response asks for the decision alone, as AppendEditorHook does.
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
  Origin named_origin;
  // A header that is present but names no origin refuses the request; there is no falling back
  // from a bad Origin to the Referer.
  if (!OriginOfUrl(named, &named_origin)) return false;
  const std::string host = request.GetHeader("Host");
  const bool tls = request.site() != nullptr && request.site()->IsSsl();
  Origin own;
  return !host.empty() && MakeOrigin(tls ? "https" : "http", host, &own) && named_origin == own;
}

}  // namespace oryx
