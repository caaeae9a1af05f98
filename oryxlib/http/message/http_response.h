// The response object: collects the status, the headers and the body of
// one HTTP response and writes them into the connection's output buffer,
// which the pipeline then sends.
//
// Texts handed in are GBK. WriteText converts body text to the site's
// charset; SetHeader converts a value only when it has bytes of 0x80 and
// above. Header names and values that carry CR, LF or NUL are refused.
//
// As for requests, a response made with kDeferRegistration becomes a live
// object at Expose and stops being one at Reset.
//
// Thread safety: none; a response belongs to one request's coroutine.
#ifndef ORYX_HTTP_HTTP_RESPONSE_H_
#define ORYX_HTTP_HTTP_RESPONSE_H_

#include <cstdint>
#include <ctime>
#include <ostream>
#include <streambuf>
#include <string>
#include <string_view>
#include <vector>

#include "oryxlib/core/util/clock.h"
#include "oryxlib/http/site/site_context.h"

namespace oryx {

class VMap;

namespace http_server {

class IZNHTTPRequest;
struct HTTPFuncSubcribe;

// "%a, %d %b %Y %H:%M:%S GMT" in English whatever the locale.
std::string FormatHttpDate(int64_t unix_time);
// The same into *out (its capacity reused).
void FormatHttpDate(int64_t unix_time, std::string* out);

// The status line text after "HTTP/1.1 ": "404 Not Found\r\n". A code the
// table does not know keeps its number with a generic reason phrase of its
// class ("418 Client Error\r\n"); a code outside 100..999 is written as 500.
std::string StatusLineText(int code);

// Compresses `input` into the gzip format (RFC 1952: deflate, window bits
// 15, memory level 8, no name, no comment, time 0) at zlib `level` (-1 =
// zlib's default). Returns the compressed length; *output holds the bytes.
size_t GzipCompress(const std::string& input, std::string* output, int level = -1);

// "<" ">" "&" and quotation marks as HTML entities.
std::string HtmlEscape(const std::string& text);

// Library type number of a response handed to modules: every response is
// a live object of this type while it exists.
constexpr uint32_t kHostObjHttpResponse = 0x7103;

// An output that puts a file's bytes on its connection itself (the kernel
// copies them): a plain connection's.
class FileRangeSink {
 public:
  enum class Result {
    kSent,         // all `count` bytes went out
    kUnsupported,  // this output cannot: copy the bytes instead
    kFileShort,    // the file gave fewer bytes (or none could be read)
    kFailed,       // the connection failed
  };
  // Whether SendFileRange can send at all (else it answers kUnsupported).
  virtual bool CanSendFileRange() const = 0;
  // Sends what is buffered, then `count` bytes of `fd` from `offset`.
  virtual Result SendFileRange(int fd, uint64_t offset, uint64_t count) = 0;

 protected:
  ~FileRangeSink() = default;
};

class IZNHTTPResponse : public std::ostream {
 public:
  enum DeferRegistration { kDeferRegistration };

  // `output` (the connection's output buffer) and `site` are borrowed and
  // must outlive the response; the site may be attached later. The
  // response is a live object from here on.
  explicit IZNHTTPResponse(std::streambuf* output, HttpSiteContext* site = nullptr);
  // A response that becomes a live object at Expose only.
  IZNHTTPResponse(std::streambuf* output, HttpSiteContext* site, DeferRegistration);
  IZNHTTPResponse(const IZNHTTPResponse&) = delete;
  IZNHTTPResponse& operator=(const IZNHTTPResponse&) = delete;
  ~IZNHTTPResponse() override;

  // Makes the response a live object (no effect when it is one): called
  // before its handle is given to module code.
  void Expose();
  // A new response's state over `output` for the next request; stops being
  // a live object until exposed again.
  void Reset(std::streambuf* output, HttpSiteContext* site);

  void set_site(HttpSiteContext* site) { site_ = site; }
  HttpSiteContext* site() const { return site_; }
  void set_request(IZNHTTPRequest* request) { request_ = request; }
  IZNHTTPRequest* request() const { return request_; }
  // The view subscription the response answers for (null outside a view);
  // owned by the site's view registry.
  const HTTPFuncSubcribe* subscription() const { return subscription_; }
  void set_subscription(const HTTPFuncSubcribe* s) { subscription_ = s; }
  // An answer to HEAD: the header block is written as for GET, the body
  // bytes after it are counted but not written.
  void set_head_only(bool on) { head_only_ = on; }
  bool head_only() const { return head_only_; }
  // The clock of the Date header (the system clock by default); borrowed,
  // must outlive the response.
  void set_clock(const Clock* clock) { clock_ = clock; }

  // --- Status and headers --------------------------------------------
  void SetStatus(int code) { status_ = static_cast<uint16_t>(code); }
  uint16_t status() const { return status_; }
  // An empty value removes every value of the name; otherwise the value
  // (converted to the site's charset when it has bytes >= 0x80 and the
  // charset is not "GBK") replaces them. False, nothing changed, for an
  // empty name or CR, LF or NUL in name or value.
  bool SetHeader(std::string_view name, std::string_view value);
  // Appends a value unconverted; an empty value is ignored (true). False
  // as for SetHeader.
  bool AddHeader(std::string_view name, std::string_view value);
  // The first value; "" when none.
  std::string GetHeader(std::string_view name) const;
  size_t HeaderCount(std::string_view name) const;
  // SetHeader with an HTTP date (FormatHttpDate of `unix_time`).
  bool SetDateHeader(std::string_view name, int64_t unix_time);

  bool SetContentType(const std::string& type) { return SetHeader("Content-Type", type); }
  std::string GetContentType() const { return GetHeader("Content-Type"); }
  // The site's MIME type of "." + extension; false (nothing set) when the
  // site knows none.
  bool SetContentTypeByExtension(const std::string& extension);
  // `mime` ("text/html") with "; charset=" and the site's `encode` (the
  // mime alone without a site): the type of a text the engine writes.
  bool SetTextContentType(const std::string& mime);
  void SetContentLength(uint64_t n);
  void SetNoCacheHeaders();
  bool SetContentEncoding(const std::string& text) { return SetHeader("Content-Encoding", text); }
  void SetGzipEncoding() { SetContentEncoding("gzip"); }
  void SetDateHeader();

  // --- Cookies and redirection -----------------------------------------
  // Adds one Set-Cookie line: cookie ("name=value"), then "; path=",
  // "; domain=", "; expires=" parts for the non-empty ones and "; secure".
  // False for an empty cookie, one without "=", or CR, LF or NUL in any
  // part.
  bool AddCookie(const std::string& cookie, const std::string& path,
                 const std::string& domain, const std::string& expires, bool secure);
  // One Set-Cookie line per entry of the map (name "=" text form of the
  // value). The number of lines added.
  int AddCookies(const VMap& cookies, const std::string& path,
                 const std::string& domain, const std::string& expires, bool secure);
  // The session cookie: session-name=id; path=/; HttpOnly; SameSite=Lax,
  // and "; Secure" on a TLS site. False for a refused id.
  bool SetSessionCookie(const std::string& id);
  // Sets Location to `url` (below a mount and starting with "/": the
  // site's mount path followed by the url), then closes the response. The
  // caller sets the status. False, nothing changed, for CR, LF or NUL.
  bool Redirect(const std::string& url, bool below_mount);

  // --- Body ----------------------------------------------------------
  // Every writer returns false, changing nothing, once the response is
  // closed. Before the header block is written, bytes collect in the body;
  // afterwards they go straight to the output.
  bool WriteText(const std::string& text);  // converted from GBK
  bool Write(const std::string& text);
  bool WriteData(const void* bytes, size_t length);
  // Status 500, Content-Type text/html in the site charset and "<pre>" +
  // the HTML-escaped text + "</pre>"; the plain text goes to the site's
  // error log. The WriteText result.
  bool WriteError(const std::string& text);
  bool HeadersWritten() const { return headers_written_; }
  // Writes into the output buffer, counts the bytes, marks the headers
  // written. True.
  bool WriteToOutput(const void* bytes, size_t length);
  // Puts `count` bytes of the open file `fd` from `offset` on the output
  // after the header block, without copying them through memory when the
  // output is a FileRangeSink (kUnsupported otherwise: the caller copies).
  // A HEAD answer counts them only.
  FileRangeSink::Result SendFileRange(int fd, uint64_t offset, uint64_t count);
  // Whether the output sends file ranges itself.
  bool CanSendFileRange() const;
  void WriteRaw(const std::string& text);
  const std::string& body() const { return body_; }
  // Drops the body collected so far (before the header block is written).
  void ClearBody() { body_.clear(); }
  uint64_t bytes_written() const { return bytes_written_; }

  // No more body writes; the connection is not kept alive. True.
  virtual bool SetClosed();
  bool closed() const { return closed_; }

  // --- Finishing ---------------------------------------------------------
  // Writes the header block once (Date, status line, every header line,
  // an empty line) and empties the header map; false when written before.
  bool WriteHeaders();
  // Finishes the response: Content-Length (replacing any earlier one) and
  // the body, gzip-compressed with no-cache headers when `gzip` is set and
  // there is a body. True.
  bool Send(bool gzip);

  // The page-cache record: uint32 LE length, Content-Type bytes, uint32 LE
  // length, body bytes.
  std::string ToCacheRecord() const;
  // Applies a record: its content type and its body appended. False,
  // nothing applied, for a record shorter than its lengths say.
  bool FromCacheRecord(const std::string& record);

 private:
  struct HeaderLine {
    std::string name;
    std::string value;
  };

  bool AppendBody(const char* data, size_t length);
  // The line of the first value of `name`; header_count_ when none.
  size_t FindHeader(std::string_view name) const;
  void EraseHeaderLine(size_t i);
  void AppendHeaderLine(std::string_view name, std::string_view value);

  std::streambuf* output_;
  // Header lines in the order added; the first header_count_ are this
  // response's (the rest keep their capacity for the next one). The block
  // writes each name at the place of its first line with all its values.
  std::vector<HeaderLine> header_lines_;
  size_t header_count_ = 0;
  std::string block_;    // the header block being written
  std::vector<size_t> order_;  // the header lines in the order they are written
  std::string scratch_;  // a header value being made
  uint16_t status_ = 200;
  bool closed_ = false;
  bool headers_written_ = false;
  uint64_t bytes_written_ = 0;
  HttpSiteContext* site_;
  std::string body_;
  IZNHTTPRequest* request_ = nullptr;
  const HTTPFuncSubcribe* subscription_ = nullptr;
  bool head_only_ = false;
  const Clock* clock_ = &SystemClock();
  bool exposed_ = false;
};

}  // namespace http_server
}  // namespace oryx

#endif  // ORYX_HTTP_HTTP_RESPONSE_H_
