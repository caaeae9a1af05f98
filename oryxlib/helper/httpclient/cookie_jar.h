// HttpCookie and HttpCookieJar: the cookies servers set through an
// HttpClient, and the cookie text to send back for a request URL.
//
// The store follows RFC 6265's rules for what a server may set and where a
// cookie goes:
// - attribute names are matched without case ("Path", "path", "PATH");
//   Expires, Max-Age, Domain, Path, Secure, HttpOnly and SameSite are
//   attributes, every other name=value pair of a Set-Cookie value is a
//   cookie of its own;
// - hosts are compared in lower case without their port; a Domain
//   attribute (a leading "." ignored) must be the host or a whole-label
//   ending of it and must not be a public suffix (libpsl), else the value
//   is refused; such a cookie then goes to that domain and every host
//   below it, a cookie without Domain to the host that set it alone; a
//   host that is an IP address takes no Domain but itself;
// - a Path attribute must begin the answering URL's path, else the value
//   is refused; a cookie goes to every path that begins with its path;
// - Max-Age of 0 or less, an Expires at or before now, or an empty value
//   remove the cookie; Max-Age and Expires together: the earlier wins;
//   an Expires that reads as neither "Wdy,DD-Mon-YYYY HH:MM:SS GMT" nor
//   RFC 1123 is ignored;
// - a value holding CR, LF or NUL is refused whole;
// - Secure cookies go to "https" URLs only.
// Hosts without a "." keep and get no cookies.
//
// Nothing is written to disk. Thread safety: none; a store shared by
// clients on several threads needs the caller's lock around both calls.
#ifndef ORYX_HELPER_HTTPCLIENT_COOKIE_JAR_H_
#define ORYX_HELPER_HTTPCLIENT_COOKIE_JAR_H_

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <utility>

#include "oryxlib/core/util/clock.h"

namespace oryx {

struct HttpCookie {
  HttpCookie() = default;
  HttpCookie(std::string v, int64_t exp, bool sec) : secure(sec), expiry(exp), value(std::move(v)) {}

  bool secure = false;
  // Seconds since 1970-01-01 UTC; 0: the cookie never expires.
  int64_t expiry = 0;
  std::string value;
};

class HttpCookieJar {
 public:
  // `clock` gives "now" for expiry; it must outlive the store.
  explicit HttpCookieJar(const Clock& clock = SystemClock()) : clock_(clock) {}

  // Takes one Set-Cookie header value that answered `url` (the text of
  // the URL the answer came from). True when the value was taken (cookies
  // stored or removed); false when it was refused, and then nothing
  // changed.
  bool ParseSetCookie(const std::string& url, const std::string& value);

  // The cookies to send to `url`, each as name "=" value ";", run
  // together ("a=1;b=2;"); "" when none. Expired cookies met on the way
  // are removed.
  std::string GetCookieHeader(const std::string& url);

  // The number of cookies held (expired ones not yet removed included).
  std::size_t Count() const;

 private:
  using Cookies = std::map<std::string, HttpCookie>;       // by name
  using Paths = std::map<std::string, Cookies>;            // by path
  // By domain: "." + domain for a domain cookie, the host for a
  // host-only one.
  using Domains = std::map<std::string, Paths>;

  const Clock& clock_;
  // By base domain (the host's last two labels).
  std::map<std::string, Domains> jar_;
};

}  // namespace oryx

#endif  // ORYX_HELPER_HTTPCLIENT_COOKIE_JAR_H_
