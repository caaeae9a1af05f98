// HopUrl: a URL the way libcurl reads it, for the hops of a request the
// client follows itself. The client judges cookies, schemes and hosts by
// these parts, so that what it files and sends matches the host libcurl
// actually contacts (a Location of "http://a.example\@b.example/" names
// the host b.example).
//
// Thread safety: plain functions over their arguments.
#ifndef ORYX_HELPER_HTTPCLIENT_HOP_URL_H_
#define ORYX_HELPER_HTTPCLIENT_HOP_URL_H_

#include <string>

namespace oryx {

struct HopUrl {
  // False when libcurl cannot read the URL; every other field is then "".
  bool ok = false;
  // The URL for CURLOPT_URL.
  std::string full;
  // The URL without user information and fragment: what the cookie store
  // judges, what the Referer of the next hop names.
  std::string bare;
  // The scheme in lower case ("http", "ftp", ...).
  std::string scheme;
  // The host in lower case, ":" and the port (the scheme's default when
  // the URL names none); "" for a URL without a host ("file:///x").
  std::string host_port;
};

// An absolute URL (a URL without a scheme is read as http).
HopUrl ReadHopUrl(const std::string& text);

// `ref` (a Location value) resolved against the absolute URL `base`; not
// ok when the result is no URL libcurl reads (a space outside the path and
// query, say).
HopUrl ResolveHopUrl(const std::string& base, const std::string& ref);

// True for "http" and "https", the only schemes a request or hop may use.
bool IsWebScheme(const std::string& scheme);

// Redirect codes whose hop is a GET (301, 302, 303); after the others the
// hop repeats the method and the body.
inline bool RedirectsWithGet(int status) { return status == 301 || status == 302 || status == 303; }

}  // namespace oryx

#endif  // ORYX_HELPER_HTTPCLIENT_HOP_URL_H_
