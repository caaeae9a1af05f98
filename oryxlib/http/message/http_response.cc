/*
 * Builds one HTTP answer and sends it to a stream buffer. Setters collect header lines and writers
 * collect body bytes, until Send or WriteHeaders turns the status and lines into one block; after
 * that, body bytes go straight to the output. Two flags steer this: headers_written_ switches from
 * collecting to passing through, and closed_ makes the body writers refuse more. Content-Length
 * and every other header must be set before WriteHeaders, which empties the list. Line slots and
 * buffers are kept by Reset so that the next answer can reuse them.
 */
#include "oryxlib/http/message/http_response.h"

#include <boost/iostreams/filter/gzip.hpp>
#include <boost/iostreams/filtering_stream.hpp>
#include <boost/iostreams/device/back_inserter.hpp>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <vector>

#include "oryxlib/core/list_map.h"
#include "oryxlib/core/live_objects.h"
#include "oryxlib/core/util/byte_scan.h"
#include "oryxlib/core/util/civil_date.h"
#include "oryxlib/core/util/time_util.h"

namespace oryx {
namespace http_server {

namespace {

// Lowest byte first, whatever the machine's own byte order: 258 is stored as 02 01 00 00. GetU32
// reads the same order, so the two must change together.
void PutU32(std::string* out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out->push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// The caller must have checked that four bytes exist at `at`; nothing is checked here.
uint32_t GetU32(const std::string& in, size_t at) {
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) {
    // The step through unsigned char keeps a byte of 0x80 or more from being sign-extended, which
    // would set all the higher bits of the result.
    v |= static_cast<uint32_t>(static_cast<unsigned char>(in[at + i])) << (8 * i);
  }
  return v;
}

}  // namespace

std::string FormatHttpDate(int64_t unix_time) {
  std::string out;
  FormatHttpDate(unix_time, &out);
  return out;
}

void FormatHttpDate(int64_t unix_time, std::string* result) {
  // 1970 to 9999 by arithmetic (civil date from the day count), which is
  // what every Date and Last-Modified header needs; the rest through the
  // time library, which clamps to its own range.
  static const int64_t kLast = 253402300799;  // 9999-12-31 23:59:59
  if (unix_time < 0 || unix_time > kLast) {
    *result = FormatTime("%a, %d %b %Y %H:%M:%S GMT", FromUnixSeconds(unix_time), false);
    return;
  }
  static const char kDays[] = "ThuFriSatSunMonTueWed";  // day 0 was a Thursday
  static const char kMonths[] = "JanFebMarAprMayJunJulAugSepOctNovDec";
  // For 784111777, days is 9075 and secs is 31777. 9075 % 7 is 3, the fourth name in kDays, "Sun";
  // 31777 seconds are 08:49:37, so the text is "Sun, 06 Nov 1994 08:49:37 GMT".
  const int64_t days = unix_time / 86400;
  const int64_t secs = unix_time % 86400;
  const CivilDate civil = CivilFromDays(days);
  const int day = civil.day;
  const int month = civil.month;
  const int year = static_cast<int>(civil.year);
  const int hour = static_cast<int>(secs / 3600);
  const int minute = static_cast<int>(secs / 60 % 60);
  const int second = static_cast<int>(secs % 60);

  // Exactly the 29 characters with no closing NUL, which is why the result is assigned with an
  // explicit length.
  char out[29];  // "Thu, 01 Jan 1970 00:00:00 GMT"
  // Writes exactly two digits, so v must be 0 to 99; the year is therefore written as two halves,
  // 1994 as 19 and 94.
  auto two = [](char* at, int v) {
    at[0] = static_cast<char>('0' + v / 10);
    at[1] = static_cast<char>('0' + v % 10);
  };
  std::memcpy(out, kDays + 3 * (days % 7), 3);
  out[3] = ',';
  out[4] = ' ';
  two(out + 5, day);
  out[7] = ' ';
  std::memcpy(out + 8, kMonths + 3 * (month - 1), 3);
  out[11] = ' ';
  two(out + 12, year / 100);
  two(out + 14, year % 100);
  out[16] = ' ';
  two(out + 17, hour);
  out[19] = ':';
  two(out + 20, minute);
  out[22] = ':';
  two(out + 23, second);
  std::memcpy(out + 25, " GMT", 4);
  result->assign(out, sizeof out);
}

// Gives the code, a space, the phrase and the line's CR LF; WriteHeaders relies on that line end
// and adds none of its own. A code outside 100 to 999 gives the 500 line.
std::string StatusLineText(int code) {
  // The reason phrases of RFC 9110 (and RFC 6585 for 428, 429, 431 and
  // 511); 302 and 416 keep the engine's own older wording.
  struct Reason {
    int code;
    const char* text;
  };
  // Must stay in ascending order of code, because the lookup is a binary search. An entry out of
  // place could make its own code or others fall back to the general class text.
  static const Reason kReasons[] = {
      {100, "Continue"},
      {101, "Switching Protocols"},
      {200, "OK"},
      {201, "Created"},
      {202, "Accepted"},
      {203, "Non-Authoritative Information"},
      {204, "No Content"},
      {205, "Reset Content"},
      {206, "Partial Content"},
      {300, "Multiple Choices"},
      {301, "Moved Permanently"},
      {302, "Moved Temporarily"},
      {303, "See Other"},
      {304, "Not Modified"},
      {305, "Use Proxy"},
      {307, "Temporary Redirect"},
      {308, "Permanent Redirect"},
      {400, "Bad Request"},
      {401, "Unauthorized"},
      {402, "Payment Required"},
      {403, "Forbidden"},
      {404, "Not Found"},
      {405, "Method Not Allowed"},
      {406, "Not Acceptable"},
      {407, "Proxy Authentication Required"},
      {408, "Request Timeout"},
      {409, "Conflict"},
      {410, "Gone"},
      {411, "Length Required"},
      {412, "Precondition Failed"},
      {413, "Payload Too Large"},
      {414, "URI Too Long"},
      {415, "Unsupported Media Type"},
      {416, "Requested Range Not Satisfiable"},
      {417, "Expectation Failed"},
      {421, "Misdirected Request"},
      {422, "Unprocessable Content"},
      {426, "Upgrade Required"},
      {428, "Precondition Required"},
      {429, "Too Many Requests"},
      {431, "Request Header Fields Too Large"},
      {500, "Internal Server Error"},
      {501, "Not Implemented"},
      {502, "Bad Gateway"},
      {503, "Service Unavailable"},
      {504, "Gateway Timeout"},
      {505, "HTTP Version Not Supported"},
      {511, "Network Authentication Required"},
  };
  if (code < 100 || code > 999) return "500 Internal Server Error\r\n";
  const Reason* end = kReasons + sizeof kReasons / sizeof kReasons[0];
  const Reason* r = std::lower_bound(kReasons, end, code, [](const Reason& a, int c) { return a.code < c; });
  if (r != end && r->code == code) {
    // Every answer needs one: the lines are made once.
    static const std::vector<std::string> kLines = [end] {
      std::vector<std::string> lines;
      for (const Reason* each = kReasons; each != end; ++each) {
        lines.push_back(std::to_string(each->code) + " " + each->text + "\r\n");
      }
      return lines;
    }();
    return kLines[static_cast<size_t>(r - kReasons)];
  }
  // Codes without a row are named by their first digit: 418 gives "418 Client Error", and 600 and
  // above use entry 0, as in "700 Status".
  static const char* const kClass[] = {"Status",       "Informational", "Success",
                                       "Redirection",  "Client Error",  "Server Error"};
  const int c = code / 100;
  return std::to_string(code) + " " + kClass[c <= 5 ? c : 0] + "\r\n";
}

// The output is cleared before the input is read, so the two must be different strings. A negative
// level selects zlib's default.
size_t GzipCompress(const std::string& input, std::string* output, int level) {
  namespace io = boost::iostreams;
  output->clear();
  io::gzip_params params(level < 0 ? io::zlib::default_compression : level,
                         io::zlib::deflated, 15, 8, io::zlib::default_strategy);
  // With no file name or comment and a zero time in the gzip header, the result does not depend on
  // when it was made.
  params.file_name = "";
  params.comment = "";
  params.mtime = 0;
  {
    io::filtering_ostream out;
    out.push(io::gzip_compressor(params, 4096), 4096);
    out.push(io::back_inserter(*output), 4096);
    out.write(input.data(), static_cast<std::streamsize>(input.size()));
  }
  return output->size();
}

// Working byte by byte does not split GBK characters: the second byte of a GBK pair is 0x40 or
// above, while the five replaced characters all lie below that.
std::string HtmlEscape(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '&': out += "&amp;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out.push_back(c);
    }
  }
  return out;
}

// Registration comes last, when the members are already set up, so that a handle never names a
// half-built response.
IZNHTTPResponse::IZNHTTPResponse(std::streambuf* output, HttpSiteContext* site)
    : IZNHTTPResponse(output, site, kDeferRegistration) {
  Expose();
}

IZNHTTPResponse::IZNHTTPResponse(std::streambuf* output, HttpSiteContext* site, DeferRegistration)
    : std::ostream(output), output_(output), site_(site) {}

IZNHTTPResponse::~IZNHTTPResponse() {
  if (exposed_) UnregisterLiveObject(this);
}

// The flag records that this object is registered, so repeated calls register once, and the
// destructor and Reset unregister only what was registered.
void IZNHTTPResponse::Expose() {
  if (exposed_) return;
  RegisterLiveObject(this, kHostObjHttpResponse);
  exposed_ = true;
}

// Ends the live object first, so a handle kept from the earlier answer no longer names this one.
// Expose must be called again before module code gets the response.
void IZNHTTPResponse::Reset(std::streambuf* output, HttpSiteContext* site) {
  if (exposed_) {
    UnregisterLiveObject(this);
    exposed_ = false;
  }
  rdbuf(output);
  clear();
  output_ = output;
  // Only the count goes to zero; the line slots stay in header_lines_ with their strings'
  // capacity.
  header_count_ = 0;
  status_ = 200;
  closed_ = false;
  headers_written_ = false;
  bytes_written_ = 0;
  site_ = site;
  body_.clear();
  request_ = nullptr;
  subscription_ = nullptr;
  head_only_ = false;
  clock_ = &SystemClock();
}

// Names are compared byte for byte, so "content-type" does not find "Content-Type". The result is
// header_count_ when there is no such line, and callers test for that value.
size_t IZNHTTPResponse::FindHeader(std::string_view name) const {
  for (size_t i = 0; i < header_count_; ++i) {
    if (header_lines_[i].name == name) return i;
  }
  return header_count_;
}

// The remaining lines keep their order: erasing index 0 of A, B, C leaves B, C in use and A as the
// spare slot. The index must be below header_count_.
void IZNHTTPResponse::EraseHeaderLine(size_t i) {
  // The line moves behind the used ones, keeping its capacity.
  for (size_t j = i; j + 1 < header_count_; ++j) std::swap(header_lines_[j], header_lines_[j + 1]);
  --header_count_;
}

// Takes the spare slot just past the used lines and grows the vector only when there is none.
// Growing can move the lines, so name and value must not be views into header_lines_.
void IZNHTTPResponse::AppendHeaderLine(std::string_view name, std::string_view value) {
  if (header_count_ == header_lines_.size()) header_lines_.emplace_back();
  HeaderLine& line = header_lines_[header_count_];
  AssignBytes(&line.name, name);
  AssignBytes(&line.value, value);
  ++header_count_;
}

// Sets the one value of a name; an empty value removes the name altogether. On false, the existing
// lines are unchanged.
bool IZNHTTPResponse::SetHeader(std::string_view name, std::string_view value) {
  if (name.empty() || HasLineBreakOrNul(name) || HasLineBreakOrNul(value)) return false;
  if (value.empty()) {
    // The search is repeated after each erase because the later lines have moved down by one.
    for (size_t i = FindHeader(name); i < header_count_; i = FindHeader(name)) EraseHeaderLine(i);
    return true;
  }
  std::string converted;
  std::string_view v = value;
  // Only values with non-ASCII bytes need converting, and only when the site names a charset other
  // than GBK.
  if (site_ != nullptr && HasHighBit(value) && !site_->Encode().empty() &&
      site_->Encode() != "GBK") {
    converted = site_->FromGbk(std::string(value));
    // The check at the top saw the GBK bytes only; the converted bytes are what goes on the wire,
    // so they are checked as well.
    if (HasLineBreakOrNul(converted)) return false;
    v = converted;
  }
  const size_t first = FindHeader(name);
  if (first == header_count_) {
    AppendHeaderLine(name, v);
    return true;
  }
  // The value replaces every value of the name, at the place of the first.
  AssignBytes(&header_lines_[first].value, v);
  // Goes from the last line down to first + 1. An erase shifts only lines behind i, which have
  // already been looked at, so none is skipped.
  for (size_t i = header_count_; i-- > first + 1;) {
    if (header_lines_[i].name == name) EraseHeaderLine(i);
  }
  return true;
}

// Adds a line beside those of the same name, as repeated Set-Cookie lines need. The value is
// stored without the charset conversion of SetHeader, and an empty value counts as success but
// stores nothing.
bool IZNHTTPResponse::AddHeader(std::string_view name, std::string_view value) {
  if (name.empty() || HasLineBreakOrNul(name) || HasLineBreakOrNul(value)) return false;
  if (value.empty()) return true;
  AppendHeaderLine(name, value);
  return true;
}

std::string IZNHTTPResponse::GetHeader(std::string_view name) const {
  const size_t i = FindHeader(name);
  return i == header_count_ ? std::string() : header_lines_[i].value;
}

bool IZNHTTPResponse::SetDateHeader(std::string_view name, int64_t unix_time) {
  // scratch_ is shared with SetTextContentType and SetSessionCookie; its text is of use only until
  // the next of these calls.
  FormatHttpDate(unix_time, &scratch_);
  return SetHeader(name, scratch_);
}

size_t IZNHTTPResponse::HeaderCount(std::string_view name) const {
  size_t n = 0;
  for (size_t i = 0; i < header_count_; ++i) n += header_lines_[i].name == name ? 1 : 0;
  return n;
}

// The extension comes without its dot, "html" being looked up as ".html". When the site knows no
// type for it, the present Content-Type stays.
bool IZNHTTPResponse::SetContentTypeByExtension(const std::string& extension) {
  if (site_ == nullptr) return false;
  const std::string type = site_->GetMimeType("." + extension);
  if (type.empty()) return false;
  return SetContentType(type);
}

// With a site charset of GBK, "text/html" becomes "text/html; charset=GBK"; without a site or a
// charset the type is sent bare.
bool IZNHTTPResponse::SetTextContentType(const std::string& mime) {
  const std::string encode = site_ != nullptr ? site_->Encode() : std::string();
  if (encode.empty()) return SetContentType(mime);
  std::string& type = scratch_;
  type.assign(mime);
  type += "; charset=";
  type += encode;
  return SetContentType(type);
}

void IZNHTTPResponse::SetContentLength(uint64_t n) {
  SetHeader("Content-Length", std::to_string(n));
}

void IZNHTTPResponse::SetNoCacheHeaders() {
  SetHeader("Cache-Control", "no-cache");
  SetHeader("Pragma", "no-cache");
}

void IZNHTTPResponse::SetDateHeader() { SetDateHeader("Date", clock_->NowSeconds()); }

// The cookie text must already be a "name=value" pair. All parts are checked before any is joined,
// so a refused cookie adds no line. "a=1" with path "/" and secure gives "a=1; path=/; secure".
bool IZNHTTPResponse::AddCookie(const std::string& cookie, const std::string& path,
                                const std::string& domain, const std::string& expires,
                                bool secure) {
  if (cookie.empty() || cookie.find('=') == std::string::npos) return false;
  for (const std::string* part : {&cookie, &path, &domain, &expires}) {
    if (HasLineBreakOrNul(*part)) return false;
  }
  std::string v = cookie;
  if (!path.empty()) v += "; path=" + path;
  if (!domain.empty()) v += "; domain=" + domain;
  if (!expires.empty()) v += "; expires=" + expires;
  if (secure) v += "; secure";
  return AddHeader("Set-Cookie", v);
}

// A refused entry does not stop the others; the result counts only the cookies added.
int IZNHTTPResponse::AddCookies(const VMap& cookies, const std::string& path,
                                const std::string& domain, const std::string& expires,
                                bool secure) {
  int n = 0;
  for (const auto& entry : cookies) {
    if (entry.first.empty()) continue;
    if (AddCookie(entry.first + "=" + entry.second.ToString(), path, domain, expires,
                  secure)) {
      ++n;
    }
  }
  return n;
}

bool IZNHTTPResponse::SetSessionCookie(const std::string& id) {
  // A ";" in the id would end the cookie's value and turn the rest into attributes.
  if (site_ == nullptr || id.empty() || HasLineBreakOrNul(id) ||
      id.find(';') != std::string::npos) {
    return false;
  }
  std::string& v = scratch_;
  v.assign(site_->SessionName());
  v += '=';
  v += id;
  v += "; path=/; HttpOnly; SameSite=Lax";
  if (site_->IsSsl()) v += "; Secure";
  return AddHeader("Set-Cookie", v);
}

// Sets only the Location and closes the body; the status stays as the caller set it. With
// below_mount and a mount path of "/app", "/list" becomes "/app/list", while a url not starting
// with "/" is left alone.
bool IZNHTTPResponse::Redirect(const std::string& url, bool below_mount) {
  if (HasLineBreakOrNul(url)) return false;
  std::string location = url;
  if (below_mount && site_ != nullptr && !url.empty() && url[0] == '/') {
    location = site_->MountPath() + url;
  }
  if (!SetHeader("Location", location)) return false;
  SetClosed();
  return true;
}

// The common end of all the body writers, and the place where closed_ is enforced. Before the
// headers are out the bytes wait in body_, so that Send can still compute their length.
bool IZNHTTPResponse::AppendBody(const char* data, size_t length) {
  if (closed_) return false;
  if (headers_written_) {
    WriteToOutput(data, length);
  } else {
    body_.append(data, length);
  }
  return true;
}

bool IZNHTTPResponse::WriteText(const std::string& text) {
  if (closed_) return false;
  // ASCII without a NUL is the same text in every charset the site can use.
  if (site_ == nullptr || (!HasHighBit(text) && std::memchr(text.data(), '\0', text.size()) == nullptr)) {
    return AppendBody(text.data(), text.size());
  }
  const std::string converted = site_->FromGbk(text);
  return AppendBody(converted.data(), converted.size());
}

bool IZNHTTPResponse::Write(const std::string& text) {
  return AppendBody(text.data(), text.size());
}

bool IZNHTTPResponse::WriteData(const void* bytes, size_t length) {
  // A null pointer is accepted only together with a zero length.
  if (bytes == nullptr && length != 0) return false;
  return AppendBody(static_cast<const char*>(bytes), length);
}

// The text is escaped for the page but handed to the site as it came. On a closed response the
// page text is refused, yet the status, the type and the site's report still happen.
bool IZNHTTPResponse::WriteError(const std::string& text) {
  SetStatus(500);
  SetTextContentType("text/html");
  const bool ok = WriteText("<pre>" + HtmlEscape(text) + "</pre>");
  if (site_ != nullptr) site_->WriteError(text);
  return ok;
}

bool IZNHTTPResponse::WriteToOutput(const void* bytes, size_t length) {
  // A HEAD answer writes its header block only.
  if (length > 0 && !(head_only_ && headers_written_)) {
    output_->sputn(static_cast<const char*>(bytes), static_cast<std::streamsize>(length));
  }
  bytes_written_ += length;
  headers_written_ = true;
  return true;
}

// Ignores closed_, unlike AppendBody, so Send can still deliver a body collected before the
// response was closed.
void IZNHTTPResponse::WriteRaw(const std::string& text) {
  if (head_only_ && headers_written_) {
    bytes_written_ += text.size();
    return;
  }
  output_->sputn(text.data(), static_cast<std::streamsize>(text.size()));
  bytes_written_ += text.size();
}

bool IZNHTTPResponse::SetClosed() {
  closed_ = true;
  return true;
}

// Works once; later calls return false and write nothing. The Date is set here, replacing one set
// earlier.
bool IZNHTTPResponse::WriteHeaders() {
  if (headers_written_) return false;
  SetDateHeader();
  const std::string version = site_ != nullptr ? site_->ProtocolVersion() : std::string("1.1");
  const std::string status = StatusLineText(status_);
  // Lines in the order of each name's first line, a name's lines together;
  // sized first, then copied once into the block.
  order_.clear();
  // "HTTP/", the version, a space, the status with its line end, and the final empty line: 19
  // bytes for version 1.1 and "200 OK" without headers. The copying below checks no bounds, so
  // this sum must match the put calls exactly.
  size_t size = 5 + version.size() + 1 + status.size() + 2;
  for (size_t i = 0; i < header_count_; ++i) {
    const std::string& name = header_lines_[i].name;
    bool seen = false;
    for (size_t j = 0; j < i && !seen; ++j) seen = header_lines_[j].name == name;
    if (seen) continue;  // written with the name's first line
    // Lines named A, B, A are ordered 0, 2, 1, which brings the two A lines together.
    for (size_t j = i; j < header_count_; ++j) {
      if (j != i && header_lines_[j].name != name) continue;
      order_.push_back(j);
      size += name.size() + 2 + header_lines_[j].value.size() + 2;
    }
  }
  std::string& block = block_;  // its capacity stays for the next answer
  block.resize(size);
  char* at = &block[0];
  auto put = [&at](const char* bytes, size_t n) {
    std::memcpy(at, bytes, n);
    at += n;
  };
  put("HTTP/", 5);
  put(version.data(), version.size());
  put(" ", 1);
  put(status.data(), status.size());
  for (const size_t j : order_) {
    const HeaderLine& line = header_lines_[j];
    put(line.name.data(), line.name.size());
    put(": ", 2);
    put(line.value.data(), line.value.size());
    put("\r\n", 2);
  }
  put("\r\n", 2);
  // From here GetHeader finds nothing, and headers set later are not sent with this answer.
  header_count_ = 0;
  WriteToOutput(block.data(), block.size());
  return true;
}

bool IZNHTTPResponse::CanSendFileRange() const {
  // Whether file ranges can be sent depends on the output buffer's actual type; a plain stream
  // buffer gives false.
  auto* sink = dynamic_cast<FileRangeSink*>(output_);
  return sink != nullptr && sink->CanSendFileRange();
}

FileRangeSink::Result IZNHTTPResponse::SendFileRange(int fd, uint64_t offset, uint64_t count) {
  // For HEAD the range is only counted and reported as sent, without using fd.
  if (head_only_ && headers_written_) {
    bytes_written_ += count;
    return FileRangeSink::Result::kSent;
  }
  auto* sink = dynamic_cast<FileRangeSink*>(output_);
  if (sink == nullptr) return FileRangeSink::Result::kUnsupported;
  const FileRangeSink::Result r = sink->SendFileRange(fd, offset, count);
  // Any other result leaves the counters alone, so the caller can still send the same range by
  // other means.
  if (r == FileRangeSink::Result::kSent) {
    bytes_written_ += count;
    headers_written_ = true;
  }
  return r;
}

// The length must be set before WriteHeaders and the body written after it. For HEAD,
// Content-Length still gives the full size while WriteRaw drops the bytes. An empty body is sent
// with length 0 and never gzipped.
bool IZNHTTPResponse::Send(bool gzip) {
  if (body_.empty()) {
    SetContentLength(0);
    WriteHeaders();
    return true;
  }
  if (gzip) {
    std::string compressed;
    const size_t n = GzipCompress(body_, &compressed, site_ ? site_->GzipLevel() : -1);
    body_.clear();
    SetNoCacheHeaders();
    // The length is that of the compressed bytes, since those are what the client receives.
    SetContentLength(n);
    SetGzipEncoding();
    WriteHeaders();
    WriteRaw(compressed);
  } else {
    SetContentLength(body_.size());
    WriteHeaders();
    WriteRaw(body_);
    body_.clear();  // its capacity stays for the next answer
  }
  return true;
}

// Type length, type, body length, body: "text/html" with a 5-byte body takes 4 + 9 + 4 + 5 = 22
// bytes. It must be taken before Send, which empties body_.
std::string IZNHTTPResponse::ToCacheRecord() const {
  const std::string type = GetContentType();
  std::string out;
  out.reserve(type.size() + body_.size() + 8);
  PutU32(&out, static_cast<uint32_t>(type.size()));
  out += type;
  PutU32(&out, static_cast<uint32_t>(body_.size()));
  out += body_;
  return out;
}

// All lengths are checked before anything changes, so a record cut short leaves the response as it
// was. The body is added behind what body_ already holds.
bool IZNHTTPResponse::FromCacheRecord(const std::string& record) {
  if (record.size() < 4) return false;
  const uint64_t n = GetU32(record, 0);
  // n is 64 bits wide so that n + 4 cannot wrap, and each subtraction relies on the check before
  // it. For the 22-byte record n is 9, the second length is read at 13, and 22 - 8 - 9 leaves
  // exactly the 5 body bytes from 17 on.
  if (record.size() - 4 < n + 4) return false;
  const uint64_t m = GetU32(record, 4 + n);
  if (record.size() - 8 - n < m) return false;
  SetContentType(record.substr(4, n));
  body_.append(record, 8 + n, m);
  return true;
}

}  // namespace http_server
}  // namespace oryx
