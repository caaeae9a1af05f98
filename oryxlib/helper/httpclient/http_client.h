// HttpClient: blocking HTTP and HTTPS GET and POST requests over libcurl's
// easy interface. The answer body comes back converted to GBK together
// with a success flag and an error text.
//
// Life: construct → settings (user agent, redirects, proxy, cookie store,
// CA file, time-outs; all kept across requests) → any number of Get and
// Post calls one after another → destruction. Every request makes its own
// easy handle and frees it after the transfer, so nothing else carries
// over: each request resolves, connects and handshakes anew.
//
// Success means that libcurl completed the transfer; the HTTP status is not
// looked at, so a 404 or 500 answer comes back as a body with ok true.
// Every request:
// - speaks HTTP/1.1 (also over TLS), offers every encoding libcurl decodes;
// - verifies a TLS peer's certificate and host name against the system's
//   store, or against the CA file when one is set;
// - gives up connecting after the connect time-out (10 s) and ends a
//   transfer that receives nothing for the stall time-out (60 s) with
//   "Error: Operation timedout";
// - never sends a header name or value, user agent or proxy credential
//   that holds CR, LF or NUL: the request then fails before any transfer
//   with "Error: bad header " + the header's name;
// - sends bodies and uploaded files byte for byte;
// - uses no proxy from the environment; only the one set here;
// - speaks http and https only: any other scheme, of the URL or of a
//   redirect target, fails with "Error: Unsupported protoco" before a
//   connection is opened for it;
// - keeps at most the body size limit of decoded body bytes (256 MiB by
//   default): a longer body ends the transfer with "Error: Filesize
//   exceeded".
// Redirects are followed by the client itself, one transfer per hop (at
// most 10 hops; the 11th redirect fails with "Error: Too many
// redirects"), so that every hop's Set-Cookie values are judged, and its
// Cookie line is built, for the URL of that hop as libcurl reads it. A hop
// after 301, 302 or 303 is a GET; after the other codes it repeats the
// method and the body. Each hop sends the previous URL as its Referer.
// Request header lists, the parse of the answer's header blocks and
// redirects: see BuildRequestHeaders and OnHeaderLine.
//
// Thread safety: one client is used by one thread at a time; different
// threads use different clients. The cookie store is not locked.
#ifndef ORYX_HELPER_HTTPCLIENT_HTTP_CLIENT_H_
#define ORYX_HELPER_HTTPCLIENT_HTTP_CLIENT_H_

#include <cstddef>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "oryxlib/core/util/url_parts.h"
#include "oryxlib/helper/httpclient/body_buffer.h"
#include "oryxlib/helper/httpclient/cookie_jar.h"
#include "oryxlib/helper/httpclient/curl_base.h"

namespace oryx {

// Orders header names without regard to ASCII case.
struct HeaderNameLess {
  bool operator()(const std::string& a, const std::string& b) const;
};

class HttpClient : public ZNCurlBase {
 public:
  using HeaderMap = std::map<std::string, std::string, HeaderNameLess>;
  using ResponseHeaderMap = std::map<std::string, std::vector<std::string>, HeaderNameLess>;

  enum class PrepareResult { kReady, kEmptyUrl, kBadHeader };

  HttpClient() = default;
  // Frees the header list and the handle. The cookie store is left alone.
  ~HttpClient() override;

  // ---- settings ------------------------------------------------------------

  // The request header map. Its entries are sent with the next request
  // only and then removed, except "User-Agent", which goes with every
  // request of the client. A "Cookies" entry is also put in front of the
  // Cookie line. Names match without case: "content-type" and
  // "Content-Type" are one entry.
  void SetHeader(const std::string& name, const std::string& value) { request_headers_[name] = value; }
  void SetContentType(const std::string& type) { SetHeader("Content-Type", type); }
  HeaderMap& request_headers() { return request_headers_; }

  // The User-Agent line (CURLOPT_USERAGENT); "" (the default) sends none.
  void set_user_agent(const std::string& agent) { user_agent_ = agent; }
  // Whether the client follows redirects (see above); on by default.
  // Off: a 3xx answer is the final answer.
  void set_follow_redirects(bool follow) { follow_redirects_ = follow; }
  // The most decoded body bytes an answer may bring, redirect answers
  // included; 0: no limit. The default is kDefaultMaxBodySize.
  static constexpr std::size_t kDefaultMaxBodySize = std::size_t{256} << 20;
  void set_max_body_size(std::size_t bytes) { max_body_size_ = bytes; }
  // The proxy: type "socket4", "socket4a" or "socket5" (SOCKS5 with names
  // resolved by the proxy); any other type, "none" included, an HTTP
  // proxy. Used only while enabled and the host is not empty.
  void SetProxy(const std::string& type, const std::string& host) {
    proxy_type_ = type;
    proxy_host_ = host;
  }
  // Credentials for the proxy, sent when the user is not empty (the
  // password may be empty).
  void SetProxyAuth(const std::string& user, const std::string& password) {
    proxy_user_ = user;
    proxy_password_ = password;
  }
  void set_proxy_enabled(bool enabled) { proxy_enabled_ = enabled; }
  // The store that takes the answers' Set-Cookie headers and gives each
  // request its Cookie line; null (the default) for none. Not owned; it
  // must outlive the requests made with it.
  void set_cookie_jar(HttpCookieJar* jar) { cookie_jar_ = jar; }
  // A file of trusted CA certificates (PEM) used instead of the system's
  // store; "" for the system's store. An engine (GBK) path.
  void set_ca_file(const std::string& path) { ca_file_ = path; }
  // Seconds; 0 turns the limit off (connecting then falls back to
  // libcurl's own 300 s).
  void set_connect_timeout(long seconds) { connect_timeout_ = seconds; }
  void set_stall_timeout(long seconds) { stall_timeout_ = seconds; }

  // ---- requests ------------------------------------------------------------

  // GET of `url`, which the call replaces with its normalised form (blanks
  // trimmed, "\" before the query turned into "/", "http://" put in front
  // when it has no scheme, "/" after a bare host). Returns the body as GBK;
  // *ok (when given) true. On failure returns "", *ok false, and appends a
  // message to *error (when given; never cleared):
  //   "Error url path: " + url      the URL is empty (nothing else changes)
  //   "Error: bad header " + name   a header would carry CR, LF or NUL
  //   "Error: " + CurlCodeText      the transfer failed (DNS, connect, TLS,
  //                                 time-out, too many redirects, a scheme
  //                                 other than http and https, a body over
  //                                 the limit, ...)
  std::string Get(std::string& url, bool* ok = nullptr, std::string* error = nullptr);

  // POST of `body` (bytes, already in the charset the server expects) to
  // `url`, normalised as by Get. Without a file path the body is sent as
  // it is ("Content-Length: 0" when it is empty). With one, the body's
  // "name=value&..." pairs become form parts, followed by the file as the
  // part named `file_field` (multipart/form-data). Results as by Get, and:
  //   "未找到要上传的文件: " + path   no file exists at the path (no request)
  //   "错误的URL: " + url           the URL is empty
  std::string Post(std::string& url, const std::string& body, const std::string& file_path,
                   const std::string& file_field, bool* ok = nullptr, std::string* error = nullptr);

  // ---- the last answer (its last header block) -----------------------------

  int status_code() const { return status_code_; }
  const std::string& version() const { return version_; }
  const std::string& reason() const { return reason_; }
  // The charset named by the last Content-Type header; "" when none.
  const std::string& declared_charset() const { return declared_charset_; }
  // Header name → values in arrival order.
  const ResponseHeaderMap& response_headers() const { return response_headers_; }
  // The request URL, moved to each redirect target that was followed.
  const VUrlParts& url_state() const { return url_state_; }

  // ---- the steps of one request ------------------------------------------
  // PrepareRequest, the POST options, Perform, ResetRequest, then
  // GetResponseText on success. Public so that tests can drive them.

  // Normalises `url` (in place), makes the handle, resets the answer
  // state, builds the header list and sets every option. kEmptyUrl
  // touches nothing; kBadHeader (the name is in bad_header()) makes no
  // handle and leaves the answer state, but uses up the map's one-shot
  // entries as a sent request would.
  PrepareResult PrepareRequest(std::string& url);
  const std::string& bad_header() const { return bad_header_; }

  using WriteFn = size_t (*)(char* data, size_t size, size_t count, void* target);
  // Sets the body and header callbacks and runs one transfer (one hop).
  CURLcode Perform(WriteFn write, void* target);
  // Runs the transfer and the hops of the redirects it meets (see above),
  // the body going to the bounded body buffer; on CURLE_OK the last
  // answer's body is the response text's.
  CURLcode PerformHops();
  // Frees the header list and the handle.
  void ResetRequest();
  // Appends the bytes to the std::string at `target`; never refuses.
  static size_t WriteCallback(char* data, size_t size, size_t count, void* target);
  // The body converted to GBK (ConvertToCharset: a UTF-8 byte-order mark
  // dropped, the charset detected; the declared charset plays no part).
  std::string GetResponseText() const;

  // Builds the request header list for the URL state and sets it on the
  // handle; the list it replaces is freed afterwards. The lines: the
  // entries kept in the map ("User-Agent"), then, when
  // `with_one_shot`, the one-shot entries taken out of the map for this
  // request, then "Cookie: " + the "Cookies" entries' values (with
  // `with_one_shot`) + the cookie store's text for the URL state, when
  // that is not empty. No line: no custom header at all.
  void BuildRequestHeaders(bool with_one_shot);
  const curl_slist* request_header_list() const { return header_list_; }

  // CURLOPT_HEADERFUNCTION: appends the line to the header buffer; at the
  // blank line that ends a block (CR LF, or LF alone) parses the block
  // with OnHeaderLine and, when that moved the URL state to a redirect
  // target, rebuilds the header list for the next hop: for 307, 308 and
  // the other codes whose follow-up repeats the method and body, with the
  // one-shot entries again (but for "Authorization", "Cookie" and
  // "Cookies" entries when the hop goes to another host or port); for 301,
  // 302 and 303 (followed with a GET) without them. The cookie line is
  // always the new URL's. `client` is the HttpClient. Never refuses data.
  static size_t HeaderCallback(char* data, size_t size, size_t count, void* client);

  // Parses the header block in the header buffer and empties the buffer.
  // A block that opens with a status line ("HTTP/...") replaces the answer
  // state: version, status code and reason of its first line, each further
  // "Name: value" line into the response header map; a block with a line
  // that has nothing before its ":" records nothing. A block without a
  // status line (chunked trailers) only adds its lines to the map.
  // "Set-Cookie" values go to the cookie store, judged by the URL of the
  // request this block answers; "Content-Type" names the declared charset.
  // With following on, a 3xx block with a Location moves the URL state to
  // that target, resolved against the URL state the way libcurl resolves
  // it and without user information, after the whole block: then the
  // result is true and redirect_target() names the next hop's URL (its
  // scheme not yet checked). A Location libcurl cannot read leaves the URL
  // state and makes the target "" with redirect_unreadable() true.
  bool OnHeaderLine();
  const std::string& redirect_target() const { return redirect_target_; }
  bool redirect_unreadable() const { return redirect_unreadable_; }

 private:
  // The first header (name) that would carry CR, LF or NUL; "" when none.
  std::string FindBadHeader() const;
  // Moves every map entry but "User-Agent" to one_shot_.
  void TakeOneShotHeaders();
  void SetRequestOptions();
  void ResetAnswerState();
  // PrepareRequest; a failure is reported (`empty_url` + url for an empty
  // URL) and gives false.
  bool Prepare(std::string& url, const char* empty_url, bool* ok, std::string* error);
  std::string Finish(CURLcode code, bool* ok, std::string* error);
  // The body callback of PerformHops: into body_buffer_, refused past the
  // limit.
  static size_t BodyCallback(char* data, size_t size, size_t count, void* client);
  // Whether a one-shot entry goes to the URL state's host.
  bool SendsOneShot(const std::string& name) const;

  // Answer.
  std::string body_;
  BodyBuffer body_buffer_;
  std::string redirect_target_;  // the next hop's URL, "" for none
  bool redirect_unreadable_ = false;
  std::string header_buffer_;
  std::string version_;
  std::string reason_;
  std::string declared_charset_;
  int status_code_ = 0;
  ResponseHeaderMap response_headers_;

  // Request.
  VUrlParts url_state_;
  HeaderMap request_headers_;
  std::vector<std::pair<std::string, std::string>> one_shot_;  // taken from the map for this request
  curl_slist* header_list_ = nullptr;
  std::string bad_header_;
  std::string first_host_;  // host and port of the request's first hop

  // Settings.
  std::string user_agent_;
  HttpCookieJar* cookie_jar_ = nullptr;
  bool follow_redirects_ = true;
  std::size_t max_body_size_ = kDefaultMaxBodySize;
  std::string proxy_host_;
  std::string proxy_user_;
  std::string proxy_password_;
  std::string proxy_type_ = "none";
  bool proxy_enabled_ = false;
  std::string ca_file_;
  long connect_timeout_ = 10;
  long stall_timeout_ = 60;
};

}  // namespace oryx

#endif  // ORYX_HELPER_HTTPCLIENT_HTTP_CLIENT_H_
