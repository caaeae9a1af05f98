#include "oryxlib/http/message/http_response.h"

#include <boost/iostreams/filter/gzip.hpp>
#include <boost/iostreams/filtering_stream.hpp>
#include <boost/iostreams/device/back_inserter.hpp>
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "oryxlib/core/list_map.h"
#include "oryxlib/core/live_objects.h"
#include "oryxlib/core/util/time_util.h"

namespace oryx {
namespace http_server {

namespace {

bool HasLineBreakOrNul(const std::string& text) {
  return text.find_first_of(std::string("\r\n\0", 3)) != std::string::npos;
}

bool HasHighByte(const std::string& text) {
  for (unsigned char c : text) {
    if (c >= 0x80) return true;
  }
  return false;
}

void PutU32(std::string* out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out->push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

uint32_t GetU32(const std::string& in, size_t at) {
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) {
    v |= static_cast<uint32_t>(static_cast<unsigned char>(in[at + i])) << (8 * i);
  }
  return v;
}

}  // namespace

std::string FormatHttpDate(int64_t unix_time) {
  // 1970 to 9999 by arithmetic (civil date from the day count), which is
  // what every Date and Last-Modified header needs; the rest through the
  // time library, which clamps to its own range.
  static const int64_t kLast = 253402300799;  // 9999-12-31 23:59:59
  if (unix_time < 0 || unix_time > kLast) {
    return FormatTime("%a, %d %b %Y %H:%M:%S GMT", FromUnixSeconds(unix_time), false);
  }
  static const char kDays[] = "ThuFriSatSunMonTueWed";  // day 0 was a Thursday
  static const char kMonths[] = "JanFebMarAprMayJunJulAugSepOctNovDec";
  const int64_t days = unix_time / 86400;
  const int64_t secs = unix_time % 86400;
  // Days to year, month, day (proleptic Gregorian, March-based years).
  const int64_t z = days + 719468;
  const int64_t era = z / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  const int day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  const int month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  const int year = static_cast<int>(yoe + era * 400 + (month <= 2 ? 1 : 0));
  const int hour = static_cast<int>(secs / 3600);
  const int minute = static_cast<int>(secs / 60 % 60);
  const int second = static_cast<int>(secs % 60);

  char out[29];  // "Thu, 01 Jan 1970 00:00:00 GMT"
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
  return std::string(out, sizeof out);
}

std::string StatusLineText(int code) {
  // The reason phrases of RFC 9110 (and RFC 6585 for 428, 429, 431 and
  // 511); 302 and 416 keep the engine's own older wording.
  struct Reason {
    int code;
    const char* text;
  };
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
  if (r != end && r->code == code) return std::to_string(code) + " " + r->text + "\r\n";
  static const char* const kClass[] = {"Status",       "Informational", "Success",
                                       "Redirection",  "Client Error",  "Server Error"};
  const int c = code / 100;
  return std::to_string(code) + " " + kClass[c <= 5 ? c : 0] + "\r\n";
}

size_t GzipCompress(const std::string& input, std::string* output, int level) {
  namespace io = boost::iostreams;
  output->clear();
  io::gzip_params params(level < 0 ? io::zlib::default_compression : level,
                         io::zlib::deflated, 15, 8, io::zlib::default_strategy);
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

IZNHTTPResponse::IZNHTTPResponse(std::streambuf* output, HttpSiteContext* site)
    : std::ostream(output), output_(output), site_(site) {
  RegisterLiveObject(this, kHostObjHttpResponse);
}

IZNHTTPResponse::~IZNHTTPResponse() { UnregisterLiveObject(this); }

bool IZNHTTPResponse::SetHeader(const std::string& name, const std::string& value) {
  if (name.empty() || HasLineBreakOrNul(name) || HasLineBreakOrNul(value)) return false;
  if (value.empty()) {
    headers_.erase(name);
    return true;
  }
  std::string v = value;
  if (site_ != nullptr && HasHighByte(v) && !site_->Encode().empty() &&
      site_->Encode() != "GBK") {
    v = site_->FromGbk(v);
    if (HasLineBreakOrNul(v)) return false;
  }
  auto& values = headers_[name];
  if (values.empty()) header_order_.push_back(name);
  values.assign(1, std::move(v));
  return true;
}

bool IZNHTTPResponse::AddHeader(const std::string& name, const std::string& value) {
  if (name.empty() || HasLineBreakOrNul(name) || HasLineBreakOrNul(value)) return false;
  if (value.empty()) return true;
  auto& values = headers_[name];
  if (values.empty()) header_order_.push_back(name);
  values.push_back(value);
  return true;
}

std::string IZNHTTPResponse::GetHeader(const std::string& name) const {
  auto it = headers_.find(name);
  return it == headers_.end() || it->second.empty() ? std::string() : it->second.front();
}

size_t IZNHTTPResponse::HeaderCount(const std::string& name) const {
  auto it = headers_.find(name);
  return it == headers_.end() ? 0 : it->second.size();
}

bool IZNHTTPResponse::SetContentTypeByExtension(const std::string& extension) {
  if (site_ == nullptr) return false;
  const std::string type = site_->GetMimeType("." + extension);
  if (type.empty()) return false;
  return SetContentType(type);
}

bool IZNHTTPResponse::SetTextContentType(const std::string& mime) {
  const std::string encode = site_ != nullptr ? site_->Encode() : std::string();
  return SetContentType(encode.empty() ? mime : mime + "; charset=" + encode);
}

void IZNHTTPResponse::SetContentLength(uint64_t n) {
  SetHeader("Content-Length", std::to_string(n));
}

void IZNHTTPResponse::SetNoCacheHeaders() {
  SetHeader("Cache-Control", "no-cache");
  SetHeader("Pragma", "no-cache");
}

void IZNHTTPResponse::SetDateHeader() {
  SetHeader("Date", FormatHttpDate(clock_->NowSeconds()));
}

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
  if (site_ == nullptr || id.empty() || HasLineBreakOrNul(id) ||
      id.find(';') != std::string::npos) {
    return false;
  }
  std::string v = site_->SessionName() + "=" + id + "; path=/; HttpOnly; SameSite=Lax";
  if (site_->IsSsl()) v += "; Secure";
  return AddHeader("Set-Cookie", v);
}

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
  const std::string converted = site_ != nullptr ? site_->FromGbk(text) : text;
  return AppendBody(converted.data(), converted.size());
}

bool IZNHTTPResponse::Write(const std::string& text) {
  return AppendBody(text.data(), text.size());
}

bool IZNHTTPResponse::WriteData(const void* bytes, size_t length) {
  if (bytes == nullptr && length != 0) return false;
  return AppendBody(static_cast<const char*>(bytes), length);
}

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

bool IZNHTTPResponse::WriteHeaders() {
  if (headers_written_) return false;
  SetDateHeader();
  std::string block;
  block.reserve(512);
  block += "HTTP/";
  block += site_ != nullptr ? site_->ProtocolVersion() : std::string("1.1");
  block += ' ';
  block += StatusLineText(status_);
  for (const std::string& name : header_order_) {
    auto it = headers_.find(name);
    if (it == headers_.end()) continue;
    for (const std::string& v : it->second) {
      block += name;
      block += ": ";
      block += v;
      block += "\r\n";
    }
  }
  block += "\r\n";
  WriteToOutput(block.data(), block.size());
  headers_.clear();
  header_order_.clear();
  return true;
}

bool IZNHTTPResponse::Send(bool gzip) {
  const std::string body = std::move(body_);
  body_.clear();
  if (body.empty()) {
    SetContentLength(0);
    WriteHeaders();
    return true;
  }
  if (gzip) {
    std::string compressed;
    const size_t n = GzipCompress(body, &compressed, site_ ? site_->GzipLevel() : -1);
    SetNoCacheHeaders();
    SetContentLength(n);
    SetGzipEncoding();
    WriteHeaders();
    WriteRaw(compressed);
  } else {
    SetContentLength(body.size());
    WriteHeaders();
    WriteRaw(body);
  }
  return true;
}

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

bool IZNHTTPResponse::FromCacheRecord(const std::string& record) {
  if (record.size() < 4) return false;
  const uint64_t n = GetU32(record, 0);
  if (record.size() - 4 < n + 4) return false;
  const uint64_t m = GetU32(record, 4 + n);
  if (record.size() - 8 - n < m) return false;
  SetContentType(record.substr(4, n));
  body_.append(record, 8 + n, m);
  return true;
}

}  // namespace http_server
}  // namespace oryx
