/*
 * Files the cookies of Set-Cookie values in nested maps (base domain, domain or host, path, name)
 * and builds a request's cookie text from them. ParseSetCookie splits a value into attributes and
 * cookies, runs its refusal checks and touches the store last. GetCookieHeader opens the bucket of
 * the request host's last two labels, filters it by host, path and scheme, and drops expired
 * cookies it meets. Both reduce a URL to its host through the same helpers, so filing and lookup
 * agree on the key.
 */
#include "oryxlib/helper/httpclient/cookie_jar.h"

#include <arpa/inet.h>
#include <libpsl.h>

#include <cstdint>

#include "oryxlib/core/util/byte_scan.h"
#include "oryxlib/core/util/text_util.h"
#include "oryxlib/core/util/time_util.h"
#include "oryxlib/core/util/url_codec.h"
#include "oryxlib/core/util/url_parts.h"

namespace oryx {
namespace {

std::string Lower(std::string s) {
  for (char& c : s) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return s;
}

bool EqualsNoCase(const std::string& a, const char* b) { return CompareNoCase(a, b) == 0; }

// The size test comes first because the subtraction would wrap round for a tail longer than s.
bool EndsWith(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

bool StartsWith(const std::string& s, const std::string& head) { return s.compare(0, head.size(), head) == 0; }

// The host of a URL in lower case, without user information and port.
std::string HostOf(const VUrlParts& url) {
  std::string host = url.GetHost();
  // The last "@" ends the user information, so "a@b@host" still gives "host".
  std::size_t at = host.rfind('@');
  if (at != std::string::npos) host.erase(0, at + 1);
  // A bracketed IPv6 host has colons of its own, so it is cut at "]" and not at a colon:
  // "[::1]:80" gives "::1".
  if (!host.empty() && host[0] == '[') {
    std::size_t close = host.find(']');
    host = host.substr(1, close == std::string::npos ? std::string::npos : close - 1);
  } else {
    std::size_t colon = host.rfind(':');
    if (colon != std::string::npos) host.erase(colon);
  }
  return Lower(host);
}

// HostOf has already cut the port, so a ":" still present marks an IPv6 address.
bool IsIpAddress(const std::string& host) {
  unsigned char buffer[16];
  return host.find(':') != std::string::npos || inet_pton(AF_INET, host.c_str(), buffer) == 1;
}

// The host's last two labels; the whole host when it holds one "."; ""
// (none) without a ".".
std::string BaseDomain(const std::string& host) {
  std::size_t last = host.rfind('.');
  if (last == std::string::npos) return std::string();
  std::size_t second = last == 0 ? std::string::npos : host.rfind('.', last - 1);
  return second == std::string::npos ? host : host.substr(second + 1);
}

bool IsPublicSuffix(const std::string& domain) {
  // The list is loaded on the first call and kept for the life of the process; initialisation of a
  // local static is thread-safe.
  static const psl_ctx_t* const psl = [] {
    const psl_ctx_t* latest = psl_latest(nullptr);
    return latest != nullptr ? latest : psl_builtin();
  }();
  // Without any list every single label counts as a public suffix.
  if (psl == nullptr) return domain.find('.') == std::string::npos;
  return psl_is_public_suffix2(psl, domain.c_str(), PSL_TYPE_ANY) != 0;
}

// Seconds since 1970 UTC of an Expires value; false when it reads as no
// date.
bool ParseExpires(const std::string& text, int64_t* seconds) {
  std::size_t comma = text.find(',');
  // The comma's place tells the weekday forms apart: "Sun," has it at index 3 and takes %a,
  // "Sunday," at index 6 and takes %A. The RFC 1123 form is tried second.
  const char* cookie_format = comma != std::string::npos && comma > 4 ? "%A,%d-%b-%Y %H:%M:%S GMT"
                                                                      : "%a,%d-%b-%Y %H:%M:%S GMT";
  for (const char* format : {cookie_format, "%a, %d %b %Y %H:%M:%S GMT"}) {
    boost::posix_time::ptime t = ParseTime(format, text, false);
    if (!t.is_special()) {
      *seconds = ToUnixSeconds(t);
      return true;
    }
  }
  return false;
}


}  // namespace

bool HttpCookieJar::ParseSetCookie(const std::string& url, const std::string& value) {
  // Stored values are later joined into a request header line, where a line break would start a
  // new header.
  if (HasLineBreakOrNul(value)) return false;
  StringPairs pairs = ParsePairs(value, '=', ';');
  if (pairs.empty()) return false;

  // One reading of the clock serves the whole call, so Max-Age and Expires are judged against the
  // same moment.
  const int64_t now = clock_.NowSeconds();
  // Attributes named twice: the last one counts.
  bool have_expires = false, have_max_age = false;
  int64_t expires_at = 0, max_age = 0;
  std::string domain, path;
  bool domain_given = false, path_given = false, secure = false;
  // Cookies are collected before any is stored, because an attribute applies to the whole value
  // wherever it stands in it.
  std::map<std::string, std::string> cookies;  // name order; a later pair replaces
  for (auto& [name, v] : pairs) {
    if (EqualsNoCase(name, "expires")) {
      int64_t at = 0;
      if (ParseExpires(v, &at)) {
        have_expires = true;
        expires_at = at;
      }
    } else if (EqualsNoCase(name, "max-age")) {
      // Digits with an optional "-"; anything else is ignored.
      if (!v.empty() && (v[0] == '-' || (v[0] >= '0' && v[0] <= '9'))) {
        have_max_age = true;
        max_age = TextToInt64(v);
      }
    } else if (EqualsNoCase(name, "domain")) {
      domain = v;
      domain_given = true;
    } else if (EqualsNoCase(name, "path")) {
      path = v;
      path_given = true;
    } else if (EqualsNoCase(name, "secure") || name == "[secure]") {
      secure = true;
    } else if (EqualsNoCase(name, "httponly") || EqualsNoCase(name, "samesite")) {
      // Meaningful to browsers only.
    } else {
      cookies[name] = v;
    }
  }
  // The earlier of the two limits counts; one at or before now removes.
  bool expired = (have_max_age && max_age <= 0) || (have_expires && expires_at <= now);
  int64_t expiry = 0;  // none
  // The comparison is turned round so that now + max_age cannot overflow; a huge Max-Age is
  // clamped to INT64_MAX. With now 1000, Max-Age 60 gives 1060, and an Expires at 1030 then lowers
  // it to 1030.
  if (have_max_age && max_age > 0) expiry = max_age > INT64_MAX - now ? INT64_MAX : now + max_age;
  if (have_expires && (expiry == 0 || expires_at < expiry)) expiry = expires_at;

  VUrlParts parts(url);
  const std::string host = HostOf(parts);
  if (host.empty()) return false;

  // The store's key: "." + domain for a domain cookie, else the host.
  std::string key = host;
  while (!domain.empty() && domain[0] == '.') domain.erase(0, 1);
  domain = Lower(domain);
  if (domain_given && !domain.empty() && domain != host) {
    if (IsIpAddress(host)) return false;
    if (!EndsWith(host, "." + domain)) return false;
    if (IsPublicSuffix(domain)) return false;
    key = "." + domain;
  } else if (domain_given && !domain.empty() && !IsIpAddress(host) && !IsPublicSuffix(domain)) {
    key = "." + domain;  // Domain names the host itself: it and the hosts below it
  }

  if (!path_given || path.empty()) {
    path = "/";
  } else if (!StartsWith(parts.GetPath(), path)) {
    return false;
  }

  // Hosts below a shared domain of two or more labels have the same last two labels, so one bucket
  // holds what any of them may receive.
  const std::string base = BaseDomain(host);
  if (base.empty()) return false;

  // operator[] creates missing levels, so this must stay below the last refusal for a refused
  // value to change nothing.
  Cookies& stored = jar_[base][key][path];
  for (auto& [name, v] : cookies) {
    if (expired || v.empty()) {
      stored.erase(name);
    } else {
      stored[name] = HttpCookie(v, expiry, secure);
    }
  }
  return true;
}

std::string HttpCookieJar::GetCookieHeader(const std::string& url) {
  VUrlParts parts(url);
  const std::string host = HostOf(parts);
  const std::string base = BaseDomain(host);
  if (base.empty()) return std::string();
  auto found = jar_.find(base);
  if (found == jar_.end()) return std::string();

  std::string path = parts.GetPath();
  if (path.empty()) path = "/";
  const bool secure_request = parts.GetScheme() == "https";
  const int64_t now = clock_.NowSeconds();
  std::string text;
  for (auto& [key, paths] : found->second) {
    bool match = key[0] == '.' ? (host == key.substr(1) || EndsWith(host, key)) : key == host;
    if (!match) continue;
    for (auto& [cookie_path, cookies] : paths) {
      if (cookie_path.size() > path.size() || !StartsWith(path, cookie_path)) continue;
      // The loop header does not advance the iterator; each branch does, since erase invalidates
      // the current one and returns the next.
      for (auto it = cookies.begin(); it != cookies.end();) {
        const HttpCookie& c = it->second;
        // This test precedes the expiry test, so a Secure cookie stays stored after a plain http
        // request even when it has expired.
        if (c.secure && !secure_request) {
          ++it;
        } else if (c.expiry != 0 && c.expiry < now) {
          it = cookies.erase(it);
        } else {
          // The order is that of the maps, so within one domain key the cookies of a shorter path
          // come before those of a longer one that extends it.
          text += it->first + "=" + c.value + ";";
          ++it;
        }
      }
    }
  }
  return text;
}

// Levels emptied by removals stay in the maps and add 0 here.
std::size_t HttpCookieJar::Count() const {
  std::size_t n = 0;
  for (const auto& [base, domains] : jar_) {
    for (const auto& [key, paths] : domains) {
      for (const auto& [path, cookies] : paths) n += cookies.size();
    }
  }
  return n;
}

}  // namespace oryx
