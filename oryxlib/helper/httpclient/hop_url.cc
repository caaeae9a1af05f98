/*
 * Reads and resolves URLs with libcurl's own URL parser and hands back their parts as plain
 * strings. ReadHopUrl and ResolveHopUrl load a parser handle, and Describe takes the parts from
 * it. A failure at any step gives a default HopUrl, with ok false.
 */
#include "oryxlib/helper/httpclient/hop_url.h"

#include <curl/curl.h>

#include <memory>

namespace oryx {
namespace {

using UrlPtr = std::unique_ptr<CURLU, decltype(&curl_url_cleanup)>;

std::string Lower(std::string s) {
  for (char& c : s) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return s;
}

// One part of `url`; "" when it has none.
std::string Part(CURLU* url, CURLUPart part, unsigned flags = 0) {
  char* text = nullptr;
  std::string out;
  if (curl_url_get(url, part, &text, flags) == CURLUE_OK && text != nullptr) out = text;
  // The text belongs to libcurl and must go back through curl_free, which accepts null.
  curl_free(text);
  return out;
}

HopUrl Describe(CURLU* url) {
  HopUrl hop;
  hop.full = Part(url, CURLUPART_URL);
  hop.scheme = Lower(Part(url, CURLUPART_SCHEME));
  const std::string host = Lower(Part(url, CURLUPART_HOST));
  if (hop.full.empty() || hop.scheme.empty()) return HopUrl();
  if (!host.empty()) hop.host_port = host + ":" + Part(url, CURLUPART_PORT, CURLU_DEFAULT_PORT);
  curl_url_set(url, CURLUPART_USER, nullptr, 0);
  curl_url_set(url, CURLUPART_PASSWORD, nullptr, 0);
  curl_url_set(url, CURLUPART_OPTIONS, nullptr, 0);
  curl_url_set(url, CURLUPART_FRAGMENT, nullptr, 0);
  hop.bare = Part(url, CURLUPART_URL);
  hop.ok = !hop.bare.empty();
  return hop.ok ? hop : HopUrl();
}

}  // namespace

HopUrl ReadHopUrl(const std::string& text) {
  UrlPtr url(curl_url(), curl_url_cleanup);
  // Unsupported schemes are let through here so that a caller can tell a foreign scheme from an
  // unreadable URL.
  if (!url || curl_url_set(url.get(), CURLUPART_URL, text.c_str(),
                           CURLU_GUESS_SCHEME | CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) {
    return HopUrl();
  }
  return Describe(url.get());
}

HopUrl ResolveHopUrl(const std::string& base, const std::string& ref) {
  UrlPtr url(curl_url(), curl_url_cleanup);
  if (!url ||
      curl_url_set(url.get(), CURLUPART_URL, base.c_str(), CURLU_GUESS_SCHEME | CURLU_NON_SUPPORT_SCHEME) !=
          CURLUE_OK ||
      curl_url_set(url.get(), CURLUPART_URL, ref.c_str(),
                   CURLU_URLENCODE | CURLU_ALLOW_SPACE | CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) {
    return HopUrl();
  }
  HopUrl hop = Describe(url.get());
  // Spaces are encoded in the path and query only: a target whose other
  // parts keep one is no URL libcurl would request.
  if (hop.ok && !ReadHopUrl(hop.full).ok) return HopUrl();
  return hop;
}

// The comparison is exact, so it expects the lower-case scheme that HopUrl carries.
bool IsWebScheme(const std::string& scheme) { return scheme == "http" || scheme == "https"; }

}  // namespace oryx
