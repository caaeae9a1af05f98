// VUrlParts: a URL or request path split into scheme, host, path and
// query, with its last path segment and that segment's extension.
//
// The spans index into the kept text (GetUrl); the accessors return
// copies. Thread safety: none; one object is used by one thread at a time.
#ifndef ORYX_CORE_UTIL_URL_PARTS_H_
#define ORYX_CORE_UTIL_URL_PARTS_H_

#include <cstdint>
#include <string>

namespace oryx {

// The trimming step of VUrlParts::Parse, in place: before the first "?"
// every "\" becomes "/" (not a 0x5C that ends a GBK character); then
// spaces and tabs are trimmed at both ends, a run that mixes them only as
// far as the kind that ends first. A text of one kind of blank only
// becomes "".
void TrimUrlBlanks(std::string& text);

class VUrlParts {
 public:
  struct Span {
    int64_t offset = 0;
    int64_t length = 0;
  };

  VUrlParts() = default;
  explicit VUrlParts(const std::string& text) { Parse(text); }

  // Everything cleared: not absolute, no spans, empty text.
  void Reset();

  // Replaces the whole state with the parts of `text`:
  // - "scheme://authority...": scheme and host spans, absolute; a URL with
  //   no path gets "/" at the end of its authority, before any "?" or "#"
  //   ("abc://host?x=1" is kept as "abc://host/?x=1");
  // - "c:/..." (":/" without "//"): the host starts behind ":/", absolute;
  // - "/...": the host span is the first segment, absolute; slashes only
  //   give no spans;
  // - anything else: relative, the host span is the first segment.
  // The query span is the text behind the first "?". A blank text leaves
  // everything reset.
  void Parse(const std::string& text);

  bool IsAbsolute() const { return absolute_; }
  int64_t HostStart() const { return host_start_; }
  int64_t QueryStart() const { return query_start_; }
  Span SchemeSpan() const { return scheme_; }
  Span HostSpan() const { return host_; }
  Span QuerySpan() const { return query_; }

  bool HasScheme() const { return scheme_.length > 0; }
  std::string GetScheme() const { return Cut(scheme_); }
  std::string GetHost() const { return Cut(host_); }
  std::string GetQuery() const { return Cut(query_); }
  // The text as kept after parsing (trimmed, slashes turned, "/" added).
  const std::string& GetUrl() const { return url_; }
  const std::string& GetText() const { return url_; }

  // Without a scheme: from the host start up to the "?" ("/a/b?x" ->
  // "a/b"). With a scheme: from the end of the host up to the "?"
  // ("abc://h/a/b?x" -> "/a/b"), "" when nothing is there.
  std::string GetPath() const;

  // The last path segment before the query, trailing "/" ignored, never
  // reaching before the host start: "/a/b/" -> "b", "abc://host/" -> "host".
  std::string GetLastSegment() const;

  // The text behind the last "." of GetLastSegment; "" when none.
  std::string GetExtension() const;

  // When the text begins with `prefix`: Parse of the rest ("/" when the
  // rest is empty) and true. Otherwise false and nothing changes.
  bool StripPrefix(const std::string& prefix);

 private:
  std::string Cut(Span s) const;

  bool absolute_ = false;
  int64_t host_start_ = 0;
  int64_t query_start_ = 0;
  std::string url_;
  Span scheme_;
  Span host_;
  Span query_;
};

}  // namespace oryx

#endif  // ORYX_CORE_UTIL_URL_PARTS_H_
