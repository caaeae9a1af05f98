// The header side of HttpClient: request header lists, the answer's header
// blocks, cookies and redirects.
#include <cstring>

#include "oryxlib/core/util/byte_scan.h"
#include "oryxlib/core/util/text_util.h"
#include "oryxlib/core/util/url_codec.h"
#include "oryxlib/helper/httpclient/hop_url.h"
#include "oryxlib/helper/httpclient/http_client.h"

namespace oryx {
namespace {

char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Without leading and trailing spaces and tabs.
std::string Trim(const std::string& s) {
  std::size_t first = s.find_first_not_of(" \t");
  // A string of blanks alone ends here; with first at npos, substr would throw.
  if (first == std::string::npos) return std::string();
  return s.substr(first, s.find_last_not_of(" \t") - first + 1);
}

bool SameName(const std::string& a, const char* b) { return CompareNoCase(a, b) == 0; }


// Position of "charset=" in a Content-Type value, without regard to case.
std::size_t FindCharset(const std::string& value) {
  static const char kKey[] = "charset=";
  const std::size_t n = sizeof kKey - 1;
  // The test adds n to i because size() - n is unsigned and would wrap for a value shorter than
  // the key.
  for (std::size_t i = 0; i + n <= value.size(); ++i) {
    std::size_t k = 0;
    while (k < n && LowerAscii(value[i + k]) == kKey[k]) ++k;
    if (k == n) return i;
  }
  return std::string::npos;
}

}  // namespace

// Orders names without regard to ASCII case, so names that differ in case alone count as equal.
// Bytes compare as unsigned, and a name that is the beginning of the other sorts before it.
bool HeaderNameLess::operator()(const std::string& a, const std::string& b) const {
  const std::size_t n = a.size() < b.size() ? a.size() : b.size();
  for (std::size_t i = 0; i < n; ++i) {
    unsigned char x = static_cast<unsigned char>(LowerAscii(a[i]));
    unsigned char y = static_cast<unsigned char>(LowerAscii(b[i]));
    if (x != y) return x < y;
  }
  return a.size() < b.size();
}

// Returns the name of the first header that can't go on the wire, or an empty string when all
// pass. A line break would split one header into two, and a NUL would cut the line short at
// c_str() in BuildRequestHeaders. Proxy credentials are judged only when the proxy is enabled and
// has both a host and a user.
std::string HttpClient::FindBadHeader() const {
  for (const auto& [name, value] : request_headers_) {
    if (HasLineBreakOrNul(name) || HasLineBreakOrNul(value)) return name;
  }
  if (HasLineBreakOrNul(user_agent_)) return "User-Agent";
  if (proxy_enabled_ && !proxy_host_.empty() && !proxy_user_.empty() &&
      (HasLineBreakOrNul(proxy_user_) || HasLineBreakOrNul(proxy_password_))) {
    return "Proxy-Authorization";
  }
  return std::string();
}

// Moves all request headers but User-Agent into one_shot_, dropping what an earlier call left
// there. SendsOneShot later decides, for each hop, which of them go out.
void HttpClient::TakeOneShotHeaders() {
  one_shot_.clear();
  for (auto it = request_headers_.begin(); it != request_headers_.end();) {
    if (SameName(it->first, "User-Agent")) {
      ++it;
    } else {
      one_shot_.emplace_back(it->first, it->second);
      it = request_headers_.erase(it);
    }
  }
}

void HttpClient::BuildRequestHeaders(bool with_one_shot) {
  curl_slist* list = nullptr;
  auto add = [&list](const std::string& line) {
    // curl_slist_append returns null on failure and leaves the list as it was, so a failed line is
    // dropped and the earlier ones are kept.
    if (curl_slist* longer = curl_slist_append(list, line.c_str())) list = longer;
  };
  std::string cookies;
  if (cookie_jar_ != nullptr) cookies = cookie_jar_->GetCookieHeader(url_state_.GetText());
  for (const auto& [name, value] : request_headers_) add(name + ": " + value);
  if (with_one_shot) {
    for (const auto& [name, value] : one_shot_) {
      if (!SendsOneShot(name)) continue;
      if (SameName(name, "Cookies")) cookies += value;
      add(name + ": " + value);
    }
  }
  if (!cookies.empty()) add("Cookie: " + cookies);
  // The new list is in place before the old one goes.
  curl_easy_setopt(handle_, CURLOPT_HTTPHEADER, list);
  // libcurl does not copy the list it is given, so header_list_ must keep it alive until another
  // has replaced it.
  if (header_list_ != nullptr) curl_slist_free_all(header_list_);
  header_list_ = list;
}

// Credentials and cookies set by the caller go out only while the current URL has the host and
// port of first_host_; a redirect elsewhere holds them back. Other headers pass on each hop.
bool HttpClient::SendsOneShot(const std::string& name) const {
  if (!SameName(name, "Authorization") && !SameName(name, "Cookie") && !SameName(name, "Cookies")) return true;
  return ReadHopUrl(url_state_.GetText()).host_port == first_host_;
}

size_t HttpClient::HeaderCallback(char* data, size_t size, size_t count, void* client) {
  auto* self = static_cast<HttpClient*>(client);
  const size_t n = size * count;
  self->header_buffer_.append(data, n);
  const bool blank_line = (n == 2 && data[0] == '\r' && data[1] == '\n') || (n == 1 && data[0] == '\n');
  // True means a redirect was taken: the headers are rebuilt for the next hop, without the
  // one-shot ones if the status turns the request into a GET.
  if (blank_line && self->OnHeaderLine()) self->BuildRequestHeaders(!RedirectsWithGet(self->status_code_));
  // Any other count would make libcurl abort the transfer.
  return n;
}

bool HttpClient::OnHeaderLine() {
  std::string block;
  // The swap also empties the buffer, ready for the next block.
  block.swap(header_buffer_);
  std::string first = block.substr(0, block.find('\n'));
  if (!first.empty() && first.back() == '\r') first.pop_back();
  first = Trim(first);
  // A block that opens with a status line starts a new answer and clears what the last one left.
  // Other blocks, such as trailers, add to the headers already held.
  const bool status_block = first.compare(0, 5, "HTTP/") == 0;
  if (status_block) {
    reason_.clear();
    version_.clear();
    declared_charset_.clear();
    status_code_ = 0;
    response_headers_.clear();
  }
  StringPairs pairs = ParsePairs(block, ':', '\n');
  if (pairs.empty()) return false;

  if (status_block) {
    // "HTTP/1.1 200 OK": the version up to the first blank, the code up to
    // the next blank or the line's end, the reason after it.
    std::size_t space = first.find(' ');
    if (space != std::string::npos) {
      version_ = first.substr(0, space);
      std::size_t code = first.find_first_not_of(' ', space);
      if (code != std::string::npos) {
        std::size_t code_end = first.find(' ', code);
        // For "HTTP/1.1 200 OK" code is 9 and code_end 12. For "HTTP/2 204" code_end is npos, the
        // count runs to the line's end and the reason stays empty.
        status_code_ = TextToInt32(first.substr(code, code_end - code));
        if (code_end != std::string::npos) {
          std::size_t reason = first.find_first_not_of(' ', code_end);
          if (reason != std::string::npos) reason_ = first.substr(reason);
        }
      }
    }
  }

  const bool redirect = status_block && follow_redirects_ && status_code_ >= 300 && status_code_ < 400;
  std::string location;
  for (std::size_t i = status_block ? 1 : 0; i < pairs.size(); ++i) {
    const std::string& name = pairs[i].first;
    std::string value = pairs[i].second;
    if (value.empty()) {
      if (name.empty() || name[0] == '\r') break;  // the blank line
      continue;
    }
    if (value.back() == '\r') value = Trim(value.substr(0, value.size() - 1));
    if (SameName(name, "Set-Cookie")) {
      // Judged by the URL this block answers: the URL state moves only
      // after the block.
      if (cookie_jar_ != nullptr) cookie_jar_->ParseSetCookie(url_state_.GetText(), value);
    } else if (SameName(name, "Location")) {
      // The first Location with a value wins; later ones are merely stored.
      if (redirect && location.empty()) location = value;
    } else if (SameName(name, "Content-Type")) {
      std::size_t at = FindCharset(value);
      if (at != std::string::npos) {
        // In "text/html; charset=utf-8" the key is found at 11, so the value starts at 19.
        at += std::strlen("charset=");
        std::size_t end = value.find(';', at);
        declared_charset_ = TrimBlanks2(value.substr(at, end == std::string::npos ? std::string::npos : end - at));
      }
    }
    response_headers_[name].push_back(value);
  }
  if (location.empty()) return false;
  const HopUrl target = ResolveHopUrl(url_state_.GetText(), location);
  // The URL state stays on the current hop and the flag records why the redirect was not taken.
  if (!target.ok) {
    redirect_unreadable_ = true;
    return false;
  }
  redirect_target_ = target.full;
  // Must happen before the return, since BuildRequestHeaders picks cookies and SendsOneShot
  // compares hosts by this URL.
  url_state_.Parse(target.bare);
  return true;
}

}  // namespace oryx
