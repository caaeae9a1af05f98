/*
 * Splits a URL or path into offset/length spans over one normalised copy of the text. Parse trims
 * and turns slashes first, may insert a "/", and only then measures, so the spans fit the kept
 * text and not the caller's. The getters cut their strings from that copy on demand. StripPrefix
 * starts over with a new Parse, which replaces all spans.
 */
#include "oryxlib/core/util/url_parts.h"

namespace oryx {
namespace {

const std::size_t npos = std::string::npos;

int64_t Signed(std::size_t pos) { return pos == npos ? -1 : static_cast<int64_t>(pos); }

}  // namespace

void TrimUrlBlanks(std::string& text) {
  std::size_t query = text.find('?');
  // Backslashes behind the "?" are data and stay as they are; without a query the whole text is
  // scanned.
  std::size_t limit = query == npos ? text.size() : query;
  for (std::size_t i = 0; i < limit; ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c >= 0x81 && c <= 0xFE && i + 1 < limit) {
      ++i;  // a GBK trail byte may be 0x5C
    } else if (c == '\\') {
      text[i] = '/';
    }
  }
  int64_t a = Signed(text.find_first_not_of(' '));
  int64_t b = Signed(text.find_first_not_of('\t'));
  // Each search skips one kind of blank, and the position further in wins. For " \tx" they give 1
  // and 0, so the text starts at 1 and keeps its tab. An all-blank "  " gives start 0 and end -1
  // and is cleared below.
  int64_t start = a > b ? a : b;
  int64_t c = Signed(text.find_last_not_of(' '));
  int64_t d = Signed(text.find_last_not_of('\t'));
  int64_t end = c < d ? c : d;
  if (start == 0 && end == static_cast<int64_t>(text.size()) - 1) return;
  if (start < 0 || end < start) {
    text.clear();
    return;
  }
  text = text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start + 1));
}

void VUrlParts::Reset() {
  absolute_ = false;
  host_start_ = 0;
  query_start_ = 0;
  url_.clear();
  scheme_ = Span();
  host_ = Span();
  query_ = Span();
}

void VUrlParts::Parse(const std::string& text) {
  // Reset empties url_ before text is copied, so text must not be a reference to url_ itself.
  Reset();
  url_ = text;
  TrimUrlBlanks(url_);
  if (url_.empty()) return;
  std::size_t scheme_end = url_.find("://");
  std::size_t drive = url_.find(":/");
  if (scheme_end != npos) {
    scheme_ = Span{0, static_cast<int64_t>(scheme_end)};
    host_start_ = static_cast<int64_t>(scheme_end + 3);
    absolute_ = true;
    // A URL without a path gets its "/" at the end of the authority.
    std::size_t authority_end = url_.find_first_of("/?#", scheme_end + 3);
    if (authority_end == npos) {
      url_.push_back('/');
    } else if (url_[authority_end] != '/') {
      // Inserting before the "?" or "#" moves the rest one place on, which is why the query is
      // searched for only afterwards.
      url_.insert(authority_end, 1, '/');
    }
  } else if (drive != npos) {
    host_start_ = static_cast<int64_t>(drive + 2);
    absolute_ = true;
  } else if (url_[0] == '/') {
    absolute_ = true;
    std::size_t first = url_.find_first_not_of('/');
    if (first == npos) {
      host_start_ = 0;
      query_start_ = static_cast<int64_t>(url_.size());
      return;
    }
    host_start_ = static_cast<int64_t>(first);
  }
  // Without a query its start is the end of the text, so GetPath and GetLastSegment need no
  // special case.
  query_start_ = static_cast<int64_t>(url_.size());
  std::size_t host_end = url_.find('/', static_cast<std::size_t>(host_start_));
  if (host_end == npos) host_end = url_.size();
  host_ = Span{host_start_, static_cast<int64_t>(host_end) - host_start_};
  std::size_t q = url_.find('?');
  if (q != npos) {
    query_start_ = static_cast<int64_t>(q);
    query_ = Span{static_cast<int64_t>(q + 1), static_cast<int64_t>(url_.size() - q - 1)};
  }
}

std::string VUrlParts::Cut(Span s) const {
  // Callers may compute an empty or negative length; that yields "" here instead of an exception
  // from substr.
  if (s.length <= 0 || s.offset < 0 || s.offset + s.length > static_cast<int64_t>(url_.size()))
    return std::string();
  return url_.substr(static_cast<std::size_t>(s.offset), static_cast<std::size_t>(s.length));
}

std::string VUrlParts::GetPath() const {
  int64_t from = HasScheme() ? host_.offset + host_.length : host_start_;
  return Cut(Span{from, query_start_ - from});
}

std::string VUrlParts::GetLastSegment() const {
  int64_t end = query_start_ - 1;
  if (end < host_start_ || url_.empty()) return std::string();
  if (url_[static_cast<std::size_t>(end)] == '/') {
    std::size_t keep = url_.find_last_not_of('/', static_cast<std::size_t>(end));
    if (keep == npos || static_cast<int64_t>(keep) < host_start_) return std::string();
    end = static_cast<int64_t>(keep);
  }
  // In "/dir/x.tar.gz" end is 12 and the slash is found at 4, so the segment is "x.tar.gz" and
  // GetExtension gives "gz".
  std::size_t slash = url_.rfind('/', static_cast<std::size_t>(end));
  int64_t start = slash == npos ? 0 : static_cast<int64_t>(slash) + 1;
  if (start < host_start_) start = host_start_;
  return Cut(Span{start, end - start + 1});
}

std::string VUrlParts::GetExtension() const {
  std::string segment = GetLastSegment();
  std::size_t dot = segment.rfind('.');
  return dot == npos ? std::string() : segment.substr(dot + 1);
}

bool VUrlParts::StripPrefix(const std::string& prefix) {
  if (url_.compare(0, prefix.size(), prefix) != 0 || url_.size() < prefix.size()) return false;
  std::string rest = url_.substr(prefix.size());
  // The rest is classified afresh: "/app/x/y" without "/app" becomes "/x/y" with "x" as its host
  // span. An empty rest turns into "/" because Parse of "" would leave the object relative.
  Parse(rest.empty() ? "/" : rest);
  return true;
}

}  // namespace oryx
